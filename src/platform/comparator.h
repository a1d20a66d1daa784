// The comparator: squares receive audio into DSR edges. A linear-phase band-pass
// (on by default), then either the noise-robust front end (the default: a
// phase-locked loop on the analytic signal whose oscillator is the square
// wave handed on, its phase error weighted by power in a picture in deep
// noise; in a picture in noise the oscillator's frequency is the mean turn
// of the analytic signal over a few elements; while the receiver waits for a picture the oscillator's
// frequency is a short window's spectral peak, a longer one's while it reads
// a header's bits) or zero crossings with hysteresis, each crossing timed at
// zero by interpolation in clock units; hands the channel-0 count of every
// edge and every timer tick (131072 units apart) to its sink, in time order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

inline constexpr double kUnitsPerSecond = 2386364.0;
inline constexpr uint64_t kTickUnits = 131072;

// Where the edges and ticks go (the receive side's EdgeTimer and TickHandler).
struct ComparatorSink {
    void (*edge)(void* ctx, uint16_t count) = nullptr;
    void (*tick)(void* ctx) = nullptr;
    void* ctx = nullptr;
};

struct FilterSetting {
    bool enabled = true;
    double low_hz = 1000.0;
    double high_hz = 2500.0;
    // The noise-robust front end: edges regenerated from a frequency estimate
    // instead of the audio's own zero crossings (needs the band-pass).
    bool frequency = true;
};
// "off", "on" or "LO,HI" (Hz, 100 <= LO < HI <= 5000); false on anything else.
bool ParseFilterSetting(const std::string& text, FilterSetting& out);

// Input samples the comparator filters in one pass.
inline constexpr std::size_t kComparatorBlock = 1024;

// Where a comparator takes its analytic samples from when its frequency
// front end's filters run apart (on another thread, ahead of the loop):
// take copies those of input index below `end` that have not been taken,
// at most room of them, and returns how many.
struct ComparatorSource {
    std::size_t (*take)(void* ctx, uint64_t end, float* re, float* im, uint64_t* index, std::size_t room) = nullptr;
    void* ctx = nullptr;
};

struct ComparatorState {
    int rate_hz = 48000;
    int decimation = 1;           // input samples per working sample
    double units_per_input = 0;   // clock units per input sample
    double nominal_units_per_input = 0;  // the same at the rate the audio says it has
    // Time of input sample i: units_origin + (i - index_origin) * units_per_input
    // (the origin moves when the clock's scale changes, so time never jumps).
    double units_origin = 0, index_origin = 0;
    double delay_input = 0;       // filter delay in input samples
    bool filtered = false;

    std::vector<float> lp_taps, bp_taps;  // first halves of symmetric designs
    std::vector<float> bp_taps8;          // the band-pass half, each tap eight times (vector lanes)
    bool wide = false;                    // the machine has vectors of eight
    std::size_t lp_len = 0, bp_len = 0;   // odd tap counts
    // Lines, oldest first: the last few samples of history, then room for
    // one block (the filters' inputs; the working samples the crossing
    // search reads); the input index of each working sample of the block.
    std::vector<float> lp_line, bp_line, y_line;
    std::vector<uint64_t> block_index;
    std::vector<int32_t> events;  // a block's edges (counts) and ticks (-1), not yet handed on
    std::size_t event_count = 0;
    uint64_t input_count = 0;     // input samples taken in
    std::size_t phase_count = 0;  // input samples until the next working sample

    int y_fill = 0;               // working samples seen, up to the twelve the search needs
    double lag_input = 0;         // input samples from the newest working sample back to a crossing pair, delay included

    float mean_square = 0;
    float rms_alpha = 0;
    int level = 0;                // -1 low, +1 high, 0 not yet known
    bool have_pending = false;
    double pending_units = 0;     // last zero crossing towards the other level

    // The frequency front end: the analytic band-pass (real part symmetric,
    // imaginary part antisymmetric; first halves), the block's analytic
    // samples (one of history in front), the phase-locked loop (its
    // oscillator's phase within the half period, which half, its frequency in
    // radians per working sample, its gains) and the running means of |z|^2
    // and |z|^4 behind the noise estimate.
    bool frequency = false;
    std::vector<float> an_re, an_im;
    std::size_t an_len = 0;
    std::vector<float> re_line, im_line;
    std::vector<uint64_t> an_index;  // input index of each analytic sample of the block
    std::size_t an_stride = 1, an_skip = 0;  // analytic samples every an_stride working samples
    uint32_t element_units = 1100;
    double loop_theta = 0, loop_omega = 0, loop_kp = 0, loop_ki = 0;
    bool loop_odd_half = false;
    bool wave_started = false;
    double m2 = 0, m4 = 0, moment_weight = 0, moment_alpha = 0;
    uint64_t work_count = 0;
    bool in_picture = false;           // the receiver is in a picture (it said its element)
    bool own_smoothing = false;        // the receiver smooths its picture's samples itself
    bool keep_edges = false;           // the receiver's picture keeps its edges in noise
    double fll_re = 0, fll_im = 0, fll_gain = 0;  // the last error phasor; the frequency detector's gain
    // While no picture runs, the square wave's frequency comes from a
    // spectral peak: a sliding DFT over a window of the ring of analytic
    // samples (with their input indexes), Hann-weighted by neighbouring
    // bins. The short window serves the leader, the break and the syncs;
    // while the receiver reads a header's bits, the long one (the whole
    // ring). Both are centred on the sample peak_delay back, where the loop
    // works too, so their edges fall at the same time and no hand-over jumps.
    struct PeakWindow {
        std::size_t len = 0;           // samples (the ring's length is a multiple)
        std::size_t newest = 0;        // samples from the ring's newest to the window's
        int first = 0, bins = 0;       // bins first .. first + bins - 1, in cycles per window
        std::vector<double> tw;        // re, im pairs, bin-major, one per ring slot
        std::vector<double> sum;       // re, im pairs, per bin
        bool valid = false;            // the sums match the ring
    };
    PeakWindow peak_short, peak_long;
    std::size_t peak_len = 0, peak_delay = 0, peak_pos = 0;  // the ring
    std::size_t short_delay = 0;       // the short window's centre, samples back
    std::size_t loop_lag = 0;          // the loop's next sample, in samples back from the newest
    std::vector<float> ring_re, ring_im;
    std::vector<uint64_t> ring_index;
    bool peak_on = false;              // the spectral peak turns the oscillator (else the loop)
    bool header = false;               // the receiver reads a header's bits: the long window
    bool noisy = false;                // the signal is in noise (the spectral peak would be on while waiting)
    bool click_guard = false;          // in a picture in deep noise: the loop's error weighted by power
    double peak_kp = 0;                // the estimator's phase pull (radians per radian of error)
    // In a picture in noise (below the clean SNR) the square wave's frequency
    // is the analytic signal's mean turn over a window of a few elements
    // behind the loop's sample: pairs about half a millisecond apart, then
    // pairs 2 and 4 times as far, each resolved by the one before.
    std::size_t smooth_half = 0;       // samples each side; 0: the loop alone
    std::size_t smooth_lag = 1;        // samples between the two of a pair
    std::size_t smooth_delay = 0;      // the window's centre, samples behind the loop's
    std::size_t smooth_levels = 1;     // pairs d, 2 d, ... apart
    std::size_t smooth_reach = 1;      // the widest pair's reach either side of its centre
    std::vector<double> boxes;         // per pair width: the box sums ending at each ring slot
    double win_tri[8] = {};            // per pair width: the window's sum (re, im)
    bool win_valid = false;            // the sums belong to loop sample win_next - 1 and the window below
    uint64_t win_next = 0;
    std::size_t win_half = 0, win_delay = 0, win_levels = 0;
    // A picture's lines in noise: the square wave's frequency at each loop
    // sample, a ring, mixed into the same place of a later line.
    double snr = 1e6;                  // the noise estimate's SNR in the analytic band
    double line_units = 0;             // the receiver's line period; 0: no picture
    unsigned line_lag = 1;             // lines back to the same place
    uint64_t line_from = 0;            // the first loop sample of the receiver's picture
    uint64_t search_from = 0;          // where the receiver's last pulse search began (loop samples)
    uint64_t search_before = 0;        // and where the one before it began
    std::vector<float> line_freq;      // radians per loop sample, by loop sample number

    uint64_t next_tick = 1;       // number of the next tick to hand on
    double next_tick_units = static_cast<double>(kTickUnits);
    uint64_t edges = 0;           // edges handed on so far
    double last_edge_units = 0;   // time of the last edge handed on
    // When set, the input index (input samples, fractional) of every edge
    // handed on is appended: edges kept to be timed again at another scale.
    std::vector<double>* kept_edges = nullptr;
    // When set, ComparatorFeed reads no samples: the analytic samples of the
    // input it is told of come from here (see ComparatorFilterBlock).
    const ComparatorSource* source = nullptr;
};

inline constexpr float kHysteresisFraction = 0.2f;   // of the running RMS
inline constexpr float kHysteresisFloor = 0.001f;    // full scale is 1.0

void ComparatorInit(ComparatorState& s, int rate_hz, const FilterSetting& filter);
// Samples in -1..1.
void ComparatorFeed(ComparatorState& s, const float* samples, std::size_t n,
                    const ComparatorSink& sink);
// The frequency front end's filters run apart from its loop: a copy of a
// state (taken before a source is set) filters the input, block by block,
// as ComparatorFeed would (at most kComparatorBlock samples a call, room for
// n / (decimation x an_stride) + 1 in re, im and index), and the original, its source set, runs the
// loop on the results; the events are the same. ComparatorTakeFilters hands
// the copy's filters back (both at the same input count; false otherwise),
// so that the original goes on filtering by itself (a flush).
bool ComparatorFiltersApart(const ComparatorState& s);
std::size_t ComparatorFilterBlock(ComparatorState& filters, const float* samples, std::size_t n, float* re,
                                  float* im, uint64_t* index);
bool ComparatorTakeFilters(ComparatorState& s, const ComparatorState& filters);
// End of input: pushes the filter's tail through, so every crossing comes out.
void ComparatorFlush(ComparatorState& s, const ComparatorSink& sink);
// Ticks without edges up to the given time (a source that has ended or has no signal).
void ComparatorTicksUntil(ComparatorState& s, double units, const ComparatorSink& sink);
// Time of the input consumed so far, in clock units.
double ComparatorTimeUnits(const ComparatorState& s);
// The frequency front end's loop bandwidth is set in picture elements: the
// receiver says how long its element is (clock units) while it is in a
// picture, and 0 while it waits for one (a header, a first sync): the loop
// then follows the default element, without the picture's narrower setting.
// kHeaderElement instead says that the receiver reads a header's bits: a
// longer window holds their tones through deeper noise. In noise a new
// element within a picture (one scan smoothed more than another) takes
// effect at once.
inline constexpr uint32_t kHeaderElement = 0xFFFFFFFFu;
void ComparatorSetElement(ComparatorState& s, uint32_t element_units);
// A receiver that smooths a picture's samples itself (over several
// elements) says so: the loop then keeps its plain frequency pull in noise.
void ComparatorSetOwnSmoothing(ComparatorState& s, bool own);
// A receiver whose picture's edges blur in the window (the Robot and b/w
// modes) asks for the window's halves weighted by their power, so the half
// across an edge counts for little.
void ComparatorSetKeepEdges(ComparatorState& s, bool keep);
// A receiver in a picture says its line period (clock units) and how many
// lines back the same place of an earlier line lies (two where lines
// alternate); a period of 0 while no picture runs (a new picture's lines
// then count from where it says so).
void ComparatorSetLines(ComparatorState& s, double line_units, unsigned lag_lines);
// How many samples to feed before the receiver says again what it does:
// `clean` on a clean signal, 2.5 ms in noise, where a line's sync pulse must
// be timed from its start.
inline std::size_t ComparatorFeedPiece(const ComparatorState& s, std::size_t clean) {
    return s.noisy ? static_cast<std::size_t>(s.rate_hz / 400 + 1) : clean;
}
// How far the frequency front end has worked the audio past what the
// receiver has heard: clock units from the last edge or tick handed on to the
// loop's last sample (0 for the zero crossings). A receiver that knows when
// its next scan ends can say what it will do there before its own samples
// get there; ComparatorSamplesFor gives the input samples that take the loop
// on by a number of clock units, so a piece can end where the hint changes.
double ComparatorLoopLead(const ComparatorState& s);
std::size_t ComparatorSamplesFor(const ComparatorState& s, double units);
// What the receiver tells the front end before each piece (any may be
// null): the element it smooths over, or in noise (element_ahead) what it
// will do where the loop already is, lead clock units past its last event,
// *until saying how far on that changes (0: not known); whether it smooths
// its picture's samples itself; whether its picture keeps its edges; its
// picture's line period (0: none) and how many lines back the same place lies.
struct ComparatorHints {
    uint32_t (*element)() = nullptr;
    uint32_t (*element_ahead)(double lead, double* until) = nullptr;
    bool (*own_smoothing)() = nullptr;
    bool (*keep_edges)() = nullptr;
    double (*picture_lines)(unsigned* lag_lines) = nullptr;
};
// Before a piece of k samples the front end hears what the receiver does, the
// piece ending where the element ahead changes. Returns the piece's length.
std::size_t ComparatorHearReceiver(ComparatorState& s, std::size_t k, const ComparatorHints& hints);
// The audio clock's scale: clock units per input sample are the nominal ones
// times scale from the input taken in next (a sound card whose clock runs off
// by e has scale 1 + e). Kept within 1 +- kMaxClockScaleOffset; 1 outside it.
inline constexpr double kMaxClockScaleOffset = 1000e-6;
void ComparatorSetClockScale(ComparatorState& s, double scale);
double ComparatorClockScale(const ComparatorState& s);
// Kept edges timed again: the input from from_index on is taken as coming in
// from the present time at the given scale (time jumps ahead by that input's
// length at it); ComparatorReplayEdge then hands on one kept edge (input
// index, ascending, all before the input taken in) with the ticks before it,
// and the input still to come carries on at that scale.
void ComparatorRetimeFrom(ComparatorState& s, double from_index, double scale);
void ComparatorReplayEdge(ComparatorState& s, double index, const ComparatorSink& sink);
double ComparatorUnitsAt(const ComparatorState& s, double index);
// Channel 0's count at a time: the low 16 bits of a counter falling from 0xFFFF.
uint16_t Channel0CountAt(double units);

}  // namespace platform
