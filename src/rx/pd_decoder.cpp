// The PD receive path: the wait for the first line's sync after a PD header,
// the element grid at the mode's exact times kept on each line's sync, the
// level table, the line pair's conversion into two full-resolution rows, and
// the RX-window's fitted rows.
// Every index is bounded by the buffers' fixed sizes, whatever the table says.
#include "rx/pd_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "core/pd_modes.h"
#include "rx/decoder.h"
#include "platform/comparator.h"
#include "rx/edge_timer.h"
#include "rx/receive_control.h"
#include "rx/rx_state.h"
#include "rx/sync.h"
#include "tx/tone_tables.h"

namespace rx {

PdRxState g_pd_rx{};

namespace {

// The sync's end is measured on the samples' own values (a fraction of
// sync tone each), not the smoothed value, whose fall depends on what follows
// the porch: over a window from inside the sync to past its end, the sync's
// end is the window's start plus the time of sync tone in it.
constexpr uint64_t kSyncLeadUs = 10000;   // window start before the expected end
constexpr uint64_t kSyncTrailUs = 2000;   // window end after it (the porch is 2.08 ms)
constexpr uint64_t kFirstWindowUs = 12000;
constexpr uint8_t kGrey = 128;

struct PdGeometry {
    uint32_t width = 320, height = 256, pixel_us = 286;
    uint32_t blank = 1;  // samples of sync and porch
    uint32_t elements = 1;
};

PdGeometry g_geometry{};  // of the PD mode in force, made as it is taken

PdGeometry Geometry() {
    PdGeometry g;
    const int pd = std::clamp(g_pd_rx.pd, 0, core::kPdModeCount - 1);
    const core::PdMode& m = (g_pd_rx.table != nullptr ? g_pd_rx.table : core::kPdModes)[pd];
    g.width = std::clamp<uint32_t>(m.width, 1, kPdMaxWidth);
    g.height = std::clamp<uint32_t>(m.height & ~1u, 2, kPdMaxHeight);
    g.pixel_us = std::clamp<uint32_t>(m.pixel_us, 50, 5000);
    const uint32_t blank_us = core::kPdSyncUs + core::kPdPorchUs;
    g.blank = (blank_us + g.pixel_us - 1) / g.pixel_us;
    g.elements = g.blank + 4 * g.width;
    return g;
}

// End of element e of the line, microseconds from the line's start.
uint64_t ElementEndUs(const PdGeometry& g, uint32_t e) {
    const uint64_t blank_us = core::kPdSyncUs + core::kPdPorchUs;
    if (e < g.blank) return std::min<uint64_t>(static_cast<uint64_t>(e + 1) * g.pixel_us, blank_us);
    return blank_us + static_cast<uint64_t>(e - g.blank + 1) * g.pixel_us;
}

uint16_t Units16(uint64_t u) { return static_cast<uint16_t>(std::clamp<uint64_t>(u, 1, 0xFFFF)); }

// A sample's mean half-period is its weighted sum divided by length / 64:
// whole multiples of 64 units keep that division exact. Each sample ends on
// the multiple nearest its element's exact end, so nothing drifts.
uint16_t SampleUnits(uint64_t end, uint64_t now) {
    const uint64_t left = end > now ? end - now : 0;
    return Units16(std::max<uint64_t>(64, (left + 32) / 64 * 64));
}

void UseElement(uint32_t units) {
    g_pd_rx.next_units = units;
    g_demod.IntervalDivisor = static_cast<uint16_t>(units / 64u == 0 ? 1u : units / 64u);
}

// The fitted picture in the 319 x 256 window: its size, place and the part
// of the picture it shows (PD 50 and PD 90 row for row).
struct Fit {
    uint32_t w, h, x0, y0, src_w, src_h;
};
Fit WindowFit(const PdGeometry& g) {
    Fit f{};
    if (g.width <= 320 && g.height <= 256) {
        f.w = std::min<uint32_t>(g.width, 319);
        f.h = g.height;
        f.src_w = f.w;
        f.src_h = f.h;
    } else {
        if (319u * g.height <= 256u * g.width) {
            f.w = 319;
            f.h = std::max<uint32_t>(1, (g.height * 319u + g.width / 2) / g.width);
        } else {
            f.h = 256;
            f.w = std::max<uint32_t>(1, (g.width * 256u + g.height / 2) / g.height);
        }
        f.src_w = g.width;
        f.src_h = g.height;
    }
    f.w = std::min<uint32_t>(f.w, 319);
    f.h = std::min<uint32_t>(f.h, 256);
    f.x0 = (319 - f.w) / 2;
    f.y0 = (256 - f.h) / 2;
    return f;
}

// Source rows or columns [first, last) shown by fitted index k of n.
void Span(uint32_t k, uint32_t n, uint32_t src, uint32_t* first, uint32_t* last) {
    *first = k * src / n;
    *last = std::max(*first + 1, (k + 1) * src / n);
    *last = std::min(*last, src);
    *first = std::min(*first, *last - 1);
}

void CommitWindowRow(const PdGeometry& g, const Fit& f, uint32_t j) {
    StartLine();
    const bool inside = j >= f.y0 && j < f.y0 + f.h;
    uint32_t r0 = 0, r1 = 0;
    if (inside) Span(j - f.y0, f.h, f.src_h, &r0, &r1);
    for (uint32_t x = 0; x < 320; ++x) {
        if (!inside || x < f.x0 || x >= f.x0 + f.w) {
            PutLinePixel(kGrey, kGrey, kGrey);
            continue;
        }
        uint32_t c0 = 0, c1 = 0;
        Span(x - f.x0, f.w, f.src_w, &c0, &c1);
        uint32_t sum[3] = {0, 0, 0};
        for (uint32_t r = r0; r < r1; ++r)
            for (uint32_t c = c0; c < c1; ++c) {
                const std::size_t i = (static_cast<std::size_t>(r) * g.width + c) * 3;
                for (int k = 0; k < 3; ++k) sum[k] += g_pd_rx.rgb[i + static_cast<std::size_t>(k)];
            }
        const uint32_t n = (r1 - r0) * (c1 - c0);
        PutLinePixel(static_cast<uint8_t>((sum[0] + n / 2) / n), static_cast<uint8_t>((sum[1] + n / 2) / n),
                     static_cast<uint8_t>((sum[2] + n / 2) / n));
    }
    CommitLine(static_cast<uint16_t>(j));
}

// Commits every window row whose picture rows are all decoded.
void CommitReadyRows(const PdGeometry& g) {
    const Fit f = WindowFit(g);
    while (g_pd_rx.window_rows < 256) {
        const uint32_t j = g_pd_rx.window_rows;
        if (j >= f.y0 && j < f.y0 + f.h) {
            uint32_t r0 = 0, r1 = 0;
            Span(j - f.y0, f.h, f.src_h, &r0, &r1);
            if (g_pd_rx.rows_done < r1) return;
        } else if (j >= f.y0 + f.h && g_pd_rx.rows_done < f.src_h) {
            return;
        }
        CommitWindowRow(g, f, j);
        ++g_pd_rx.window_rows;
    }
}

// Clock units of us microseconds at the main calibration: the factor is
// taken once per picture (exact to far under a unit over the longest one),
// as every sample asks for several.
int64_t Units(uint64_t us) { return static_cast<int64_t>(static_cast<double>(us) * g_pd_rx.units_per_us + 0.5); }

// What a private receive chain heard while the level table was made: the
// levels of a steady tone, or in the step run the clock units heard as sync
// tone and as black.
struct LevelRun {
    long sum = 0, count = 0;
    bool step = false;
    int64_t clock = 0, sync = 0, black = 0;
};
LevelRun g_level_run{};

// Share (0..1024) of the sample's mean half-period between two tones'
// half-periods (which are linear in time where the FrequencyValues are not).
uint32_t Between(uint16_t value, uint32_t lo_value, uint32_t hi_value) {
    const uint32_t v = std::clamp<uint32_t>(value, lo_value, hi_value);
    const uint64_t p = 382720000u / (818u - v);
    const uint64_t p0 = 382720000u / (818u - lo_value), p1 = 382720000u / (818u - hi_value);
    return static_cast<uint32_t>((p - p0) * 1024u / (p1 - p0));
}

constexpr uint32_t kWhiteValue = 80, kBlackValue = 335, kSyncValue = 433;  // 2300, 1500, 1200 Hz

// The exact mean half-period's step in the level table.
std::size_t FineIndex(uint32_t exact_period) {
    const uint32_t q = exact_period >> 6;
    return q <= kPdFineFirst ? 0 : std::min<std::size_t>(q - kPdFineFirst, kPdFineLevels - 1);
}

void CountLevel() {
    if (!g_level_run.step) {
        g_level_run.sum += g_demod.exact_period;
        ++g_level_run.count;
        return;
    }
    const uint16_t v = g_demod.sample_value;
    const int64_t len = g_demod.SampleInterval;
    g_level_run.sync += len * Between(v, kBlackValue, kSyncValue) / 1024;
    g_level_run.black += len * Between(v, kWhiteValue, kBlackValue) / 1024;
    g_level_run.clock += len;
}

void Tone(std::vector<float>& out, double hz, double seconds, int rate,
          double& phase) {
    out.resize(static_cast<std::size_t>(seconds * rate + 0.5));
    for (float& a : out) {
        a = static_cast<float>(0.5 * std::sin(phase));
        phase += 2.0 * 3.141592653589793 * hz / rate;
        if (phase > 6.283185307179586) phase -= 6.283185307179586;
    }
}

// The level the whole receive chain (the front end in use at this rate, the
// demodulator) reads for a steady tone of each sent value at this sample
// length, and its inverse: the PD path corrects every level to the
// transmitter's scale (the design's modes are tuned to their own curves).
// A private front end hears 24 ms of each tone; the last 12 ms count.
// Then where that chain puts a step from black to white against a sync's end:
// the picture's grid is placed by that lead.
void MakeLevelTable(uint16_t units) {
    const int rate = std::clamp(ReceiveAudioRate(), 4000, 192000);
    const platform::FilterSetting filter = ReceiveFilter();
    const DemodState saved = g_demod;
    const SampleSink saved_sink = g_sample_sink;
    g_sample_sink = &CountLevel;
    g_level_run = LevelRun{};
    g_demod = DemodState{};
    g_demod.SampleInterval = units;
    ResetDemodulator();
    g_demod.PeriodOffset = 0;
    platform::ComparatorState cs;
    platform::ComparatorInit(cs, rate, filter);
    platform::ComparatorSetElement(cs, units);
    const platform::ComparatorSink sink{[](void*, uint16_t c) { EdgeTimer(c); }, [](void*) { TickHandler(); },
                                        nullptr};
    std::vector<float> tone;
    double phase = 0;
    std::array<double, 256> read{};  // mean exact half-period, 1/256 units
    for (std::size_t v = 0; v < 256; ++v) {
        const double hz = platform::kUnitsPerSecond / (2.0 * tx::PixelToneTable[v]);
        for (int part = 0; part < 2; ++part) {
            Tone(tone, hz, 0.012, rate, phase);
            g_level_run.sum = g_level_run.count = 0;
            platform::ComparatorFeed(cs, tone.data(), tone.size(), sink);
        }
        read[v] = g_level_run.count ? static_cast<double>(g_level_run.sum) / static_cast<double>(g_level_run.count)
                                    : 256.0 * tx::PixelToneTable[v];
    }
    // Where the chain puts a sync's end against a step from black to white
    // 20 ms later (the same sample grid hears both): sync tone, then black,
    // white, each heard from the middle of the one before.
    const double hz_sync = platform::kUnitsPerSecond / (2.0 * tx::kTone1200);
    const double hz_black = platform::kUnitsPerSecond / (2.0 * tx::PixelToneTable[0]);
    const double hz_white = platform::kUnitsPerSecond / (2.0 * tx::PixelToneTable[255]);
    Tone(tone, hz_sync, 0.030, rate, phase);
    platform::ComparatorFeed(cs, tone.data(), tone.size(), sink);
    g_level_run.step = true;
    Tone(tone, hz_sync, 0.010, rate, phase);
    platform::ComparatorFeed(cs, tone.data(), tone.size(), sink);
    Tone(tone, hz_black, 0.020, rate, phase);
    platform::ComparatorFeed(cs, tone.data(), tone.size(), sink);
    const int64_t sync_heard = g_level_run.sync;
    g_level_run.black = 0;
    const int64_t black_from = g_level_run.clock;
    Tone(tone, hz_white, 0.020, rate, phase);
    platform::ComparatorFeed(cs, tone.data(), tone.size(), sink);
    const int64_t black_heard = g_level_run.black;
    g_level_run.step = false;
    // Sync heard for sync_heard units after the run's start, black for
    // black_heard after black_from: ends 10 ms and 30 ms into the run, less
    // the chain's common delay.
    const int64_t black_end = black_from + black_heard;
    g_pd_rx.pixel_lead = static_cast<int32_t>(
        std::clamp<int64_t>(sync_heard + Units(20000) - black_end, -Units(5000), Units(5000)));
    g_sample_sink = saved_sink;
    g_demod = saved;
    // Each step of half-period to the sent value whose reading is nearest.
    for (std::size_t q = 0; q < static_cast<std::size_t>(kPdFineLevels); ++q) {
        const double p = 64.0 * static_cast<double>(kPdFineFirst + q) + 32.0;
        double gap = 1e300;
        int best = 0;
        for (int v = 0; v < 256; ++v) {
            const double dist = std::fabs(read[static_cast<std::size_t>(v)] - p);
            if (dist < gap) {
                gap = dist;
                best = v;
            }
        }
        g_pd_rx.level[q] = static_cast<uint8_t>(best);
    }
    g_pd_rx.level_units = units;
    g_pd_rx.level_rate = rate;
    g_pd_rx.level_filter = filter;
}

void ToIdle() {
    g_pd_rx.phase = PdPhase::Idle;
    g_decoder.t.PixelTime = g_pd_rx.design_pixel_time;
    g_demod.PeriodOffset = g_decoder.t.PeriodOffset;
    UseElement(g_pd_rx.design_pixel_time);
}

// The transmitter's colour differences undone: steps of 14/10 (R-Y) and
// 18/10 (B-Y) levels, each taken from the middle of the step it truncated to.
int Difference(int y, int k, int num) {
    if (k > 128) return y + ((k - 128) * num + num / 2) / 10;
    if (k < 128) return y - ((128 - k) * num + num / 2) / 10;
    return y;
}

uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The level (of the picture's scale, 1500 to 2300 Hz over 0 to 255, not
// clamped) of an exact mean half-period.
double FrequencyLevel(uint32_t exact_period) {
    const double p = std::max(1.0, static_cast<double>(exact_period) / 256.0);
    return (platform::kUnitsPerSecond / (2.0 * p) - 1500.0) * 255.0 / 800.0;
}

// The middle of each sync (steady 1200 Hz, clear of its edges) tells the
// noise on a sample of the element's length: its spread, from the median
// absolute deviation (the loop's rare slips of a cycle do not count),
// followed over the lines (a quarter of each new line's). A line whose
// window is not mostly sync tone (a sync missing, the grid off) tells
// nothing.
constexpr uint64_t kNoiseFromUs = 4000, kNoiseToUs = 16000;
constexpr double kSyncLevel = (1200.0 - 1500.0) * 255.0 / 800.0;
constexpr double kSyncLevelSlack = 40.0;

void CountSyncNoise(const PdGeometry& g, uint32_t element) {
    PdRxState& s = g_pd_rx;
    const uint64_t mid = static_cast<uint64_t>(element) * g.pixel_us + g.pixel_us / 2;
    if (element >= g.blank || mid < kNoiseFromUs || mid > kNoiseToUs || s.noise_count >= kPdNoiseSamples) return;
    s.noise_levels[s.noise_count++] = static_cast<float>(FrequencyLevel(g_demod.exact_period));
}

void EndSyncNoise() {
    PdRxState& s = g_pd_rx;
    const std::size_t n = s.noise_count;
    s.noise_count = 0;
    if (n < 8) return;
    float* v = s.noise_levels;
    std::nth_element(v, v + n / 2, v + n);
    const float median = v[n / 2];
    if (std::fabs(median - kSyncLevel) > kSyncLevelSlack) return;
    for (std::size_t k = 0; k < n; ++k) v[k] = std::fabs(v[k] - median);
    std::nth_element(v, v + n / 2, v + n);
    const double sigma = 1.4826 * v[n / 2];
    const double var = std::min(sigma * sigma, 65025.0);
    s.noise_variance = s.noise_variance < 0 ? var : s.noise_variance + (var - s.noise_variance) / 4;
}

// In noise each scan is smoothed where the picture is flat and kept where it
// changes (a local-statistics filter over 2 radius + 1 samples): each sample
// is pulled towards its neighbours' mean by the share of their spread the
// syncs' noise explains. A clean signal (no noise measured) is left as it is.
// Chroma (sent at half the rows' resolution already) over five samples,
// luminance over three.
constexpr double kQuietVariance = 1.0;
constexpr int kLumaRadius = 1, kChromaRadius = 2;

void SmoothScan(uint8_t* scan, std::size_t w, int radius, double noise) {
    uint8_t in[kPdMaxWidth];
    std::copy(scan, scan + w, in);
    const int last = static_cast<int>(w) - 1;
    for (int x = 0; x <= last; ++x) {
        const int a = std::max(0, x - radius), b = std::min(last, x + radius);
        double sum = 0, square = 0;
        for (int k = a; k <= b; ++k) {
            sum += in[k];
            square += static_cast<double>(in[k]) * in[k];
        }
        const double n = b - a + 1, mean = sum / n;
        const double spread = std::max(0.0, square / n - mean * mean);
        const double signal = std::max(0.0, spread - noise);
        const double keep = signal / (signal + noise);
        scan[x] = Clamp8(static_cast<int>(std::lround(mean + keep * (in[x] - mean))));
    }
}

void SmoothInNoise(const PdGeometry& g) {
    const double noise = g_pd_rx.noise_variance;
    if (noise < kQuietVariance) return;
    const std::size_t w = g.width;
    uint8_t* scans = g_pd_rx.scans.data();
    SmoothScan(scans, w, kLumaRadius, noise);
    SmoothScan(scans + w, w, kChromaRadius, noise);
    SmoothScan(scans + 2 * w, w, kChromaRadius, noise);
    SmoothScan(scans + 3 * w, w, kLumaRadius, noise);
}

void ConvertPair(const PdGeometry& g) {
    const std::size_t w = g.width;
    SmoothInNoise(g);
    const uint8_t* y0 = g_pd_rx.scans.data();
    const uint8_t* ry = y0 + w;
    const uint8_t* by = ry + w;
    const uint8_t* y1 = by + w;
    for (int half = 0; half < 2; ++half) {
        const uint32_t row = static_cast<uint32_t>(g_pd_rx.line) * 2u + static_cast<uint32_t>(half);
        if (row >= g.height) return;
        uint8_t* out = &g_pd_rx.rgb[static_cast<std::size_t>(row) * w * 3];
        const uint8_t* y = half == 0 ? y0 : y1;
        for (std::size_t x = 0; x < w; ++x) {
            // The inverse of Y = (3 R + 6 G + B) / 10.
            const int r = Difference(y[x], ry[x], 14);
            const int b = Difference(y[x], by[x], 18);
            const int gr = (10 * y[x] - 3 * r - b + 3) / 6;
            out[3 * x] = Clamp8(r);
            out[3 * x + 1] = Clamp8(gr);
            out[3 * x + 2] = Clamp8(b);
        }
    }
    g_pd_rx.rows_done = static_cast<uint16_t>(std::min<uint32_t>(g.height, g_pd_rx.line * 2u + 2u));
}

// How much of the sample was sync tone (1200 Hz) against porch or picture
// (1500 Hz and up), from its mean half-period: 0..kPdSyncFull.
uint16_t SyncShare(uint16_t value) { return static_cast<uint16_t>(Between(value, kBlackValue, kSyncValue)); }

void Mark(uint32_t units) {
    PdSampleMark& m = g_pd_rx.marks[g_pd_rx.mark_next % kPdMarks];
    m.start = g_pd_rx.clock;
    m.units = units;
    m.sync = SyncShare(g_demod.sample_value);
    g_pd_rx.mark_next = static_cast<uint16_t>((g_pd_rx.mark_next + 1) % kPdMarks);
}

// Sync tone within [from, to) of the clock, in clock units; false when the
// kept samples do not reach back to from.
bool SyncWithin(int64_t from, int64_t to, int64_t* units) {
    int64_t sum = 0;
    bool reached = false;
    for (int k = 1; k <= kPdMarks; ++k) {
        const PdSampleMark& m = g_pd_rx.marks[(g_pd_rx.mark_next + kPdMarks - k) % kPdMarks];
        if (m.units == 0) break;
        const int64_t a = std::max<int64_t>(m.start, from);
        const int64_t b = std::min<int64_t>(m.start + m.units, to);
        if (b > a) sum += (b - a) * m.sync / kPdSyncFull;
        if (m.start <= from) {
            reached = true;
            break;
        }
    }
    *units = sum;
    return reached;
}

uint64_t LineUs(const PdGeometry& g) { return core::kPdSyncUs + core::kPdPorchUs + 4ull * g.pixel_us * g.width; }

int64_t ElementEnd(const PdGeometry& g, uint32_t line, uint32_t e) {
    return g_pd_rx.origin - g_pd_rx.pixel_lead + Units(line * LineUs(g) + ElementEndUs(g, e));
}

// The next sample ends at the running element's end; an element already
// over (the grid moved) is skipped within the sync and porch.
void NextSample(const PdGeometry& g) {
    PdRxState& s = g_pd_rx;
    while (s.element + 1 < g.blank && ElementEnd(g, s.line, s.element) <= s.clock + 32) ++s.element;
    const int64_t left = ElementEnd(g, s.line, s.element) - s.clock;
    UseElement(SampleUnits(static_cast<uint64_t>(std::max<int64_t>(left, 0)), 0));
}

// Moves the grid by part of the line's measured error: the whole of it at
// the first line measured, then less and less down to an eighth, so noise on
// a single sync barely moves the picture.
void Track(int64_t error) {
    PdRxState& s = g_pd_rx;
    const int64_t gain = std::min<int64_t>(s.locks + 1, 8);
    s.origin += error / gain;
    if (s.locks < 0xFFFF) ++s.locks;
}

// Line n's sync, once the window past its expected end is over.
void MeasureLineSync(const PdGeometry& g) {
    PdRxState& s = g_pd_rx;
    const int64_t end = s.origin + Units(s.line * LineUs(g) + core::kPdSyncUs);
    const int64_t from = end - Units(kSyncLeadUs), to = end + Units(kSyncTrailUs);
    if (s.clock < to) return;
    s.measured = true;
    int64_t sync = 0;
    // A missing sync (under half its window's share) leaves the grid running free.
    if (!SyncWithin(from, to, &sync) || sync < Units(kSyncLeadUs / 2)) return;
    Track(from + sync - end);
}

// A whole sync anywhere in the line (the smoothed value long in the sync band,
// then out of it). On the grid it is the tracked one; off it (a line cut
// short, a jump in the recording) the grid moves to it once a second sync
// agrees on where the grid should be. True when the grid moved.
bool WatchForSync(const PdGeometry& g) {
    PdRxState& s = g_pd_rx;
    const uint16_t f = g_demod.FilteredValue;
    if (InSyncBand(f)) {
        s.sync_units += g_demod.SampleInterval;
        return false;
    }
    const bool whole = f <= 384 && s.sync_units >= Units(15000);
    s.sync_units = 0;
    if (!whole) return false;
    const int64_t from = s.clock - Units(kFirstWindowUs);
    int64_t sync = 0;
    SyncWithin(from, s.clock, &sync);
    const int64_t end = from + sync;
    const int64_t line = Units(LineUs(g));
    const int64_t after = end - s.origin - Units(core::kPdSyncUs);
    const int64_t m = (after >= 0 ? after + line / 2 : after - line / 2) / line;
    const int64_t origin = end - Units(core::kPdSyncUs) - m * line;
    if (std::abs(origin - s.origin) <= Units(3000)) {
        s.candidate = false;
        return false;
    }
    if (!s.candidate || std::abs(origin - s.candidate_origin) > Units(3000)) {
        s.candidate = true;
        s.candidate_origin = origin;
        return false;
    }
    // Two syncs agree: the grid starts again at this one's line.
    s.candidate = false;
    const int64_t n = std::clamp<int64_t>(m, 0, g.height / 2 - 1);
    s.origin = end - Units(core::kPdSyncUs) - n * line;
    s.locks = 1;
    s.line = static_cast<uint16_t>(n);
    g_decoder.line = s.line;
    s.measured = true;
    s.element = 0;
    while (s.element + 1 < g.elements && ElementEnd(g, s.line, s.element) <= s.clock + 32) ++s.element;
    const int64_t left = ElementEnd(g, s.line, s.element) - s.clock;
    UseElement(SampleUnits(static_cast<uint64_t>(std::max<int64_t>(left, 0)), 0));
    return true;
}

void StartLines(const PdGeometry& g, int64_t sync_end) {
    PdRxState& s = g_pd_rx;
    s.rows_done = 0;
    s.window_rows = 0;
    s.phase = PdPhase::Lines;
    s.origin = sync_end - Units(core::kPdSyncUs);
    s.locks = 1;
    s.line = 0;
    s.measured = true;
    s.candidate = false;
    s.element = 0;
    s.sync_units = 0;
    s.noise_count = 0;
    s.noise_variance = -1;
    g_decoder.line = 0;
    CommitReadyRows(g);
    // Elements of line 0 already over are skipped.
    while (s.element + 1 < g.elements && ElementEnd(g, 0, s.element) <= s.clock + 32) ++s.element;
    const int64_t left = ElementEnd(g, 0, s.element) - s.clock;
    UseElement(SampleUnits(static_cast<uint64_t>(std::max<int64_t>(left, 0)), 0));
}

void EndPicture(const PdGeometry& g) {
    CommitReadyRows(g);
    MarkPictureStart();
    ToIdle();
}

}  // namespace

void ResetPdReceiver() {
    g_pd_rx.phase = PdPhase::Off;
    g_pd_rx.pd = -1;
}

void PdTakeMode(int pd) {
    if (pd < 0 || pd >= core::kPdModeCount) return;
    PdRxState& s = g_pd_rx;
    if (s.rgb.size() != static_cast<std::size_t>(kPdMaxWidth) * kPdMaxHeight * 3)
        s.rgb.assign(static_cast<std::size_t>(kPdMaxWidth) * kPdMaxHeight * 3, 0);
    if (s.scans.size() != 4u * kPdMaxWidth) s.scans.assign(4u * kPdMaxWidth, 0);
    if (s.phase == PdPhase::Off) s.design_pixel_time = g_decoder.t.vis_pixel_time;
    s.pd = pd;
    s.units_per_us = static_cast<double>(core::PdUnits(100000000u)) / 1e8;
    s.phase = PdPhase::WaitSync;
    s.patient = false;
    s.waited = 0;
    s.sync_units = 0;
    s.clock = 0;
    s.mark_next = 0;
    for (PdSampleMark& m : s.marks) m = PdSampleMark{};
    const PdGeometry g = g_geometry = Geometry();
    RxTiming& t = g_decoder.t;
    t.PixelTime = SampleUnits(core::PdUnits(g.pixel_us), 0);
    t.HalfWidth = 0;
    t.DoubleRows = false;
    g_demod.PeriodOffset = 0;  // the design modes' own edge corrections
    PdCheckFrontEnd();
    UseElement(t.PixelTime);
    SetSampleInterval(t.PixelTime);
}

void PdCheckFrontEnd() {
    const PdRxState& s = g_pd_rx;
    if (s.phase == PdPhase::Off || s.phase == PdPhase::Idle) return;
    const uint16_t units = g_decoder.t.PixelTime;
    const platform::FilterSetting& f = s.level_filter;
    const platform::FilterSetting now = ReceiveFilter();
    const bool same_front = f.enabled == now.enabled && f.frequency == now.frequency && f.low_hz == now.low_hz &&
                            f.high_hz == now.high_hz;
    if (s.level_units != units || s.level_rate != std::clamp(ReceiveAudioRate(), 4000, 192000) || !same_front)
        MakeLevelTable(units);
}

void PdStartWithoutHeader(int pd) {
    PdTakeMode(pd);
    g_pd_rx.patient = true;
}

// The last PD picture stays readable (PdPicture) until the next one starts.
void PdLeave() { g_pd_rx.phase = PdPhase::Off; }

void PdNewPicture() {
    if (g_pd_rx.phase != PdPhase::Off) ToIdle();
}

bool PdActive() { return g_pd_rx.phase != PdPhase::Off; }

int PdReceivingMode() { return PdActive() ? g_pd_rx.pd : -1; }

void PdDecodeSample() {
    PdRxState& s = g_pd_rx;
    const uint32_t len = g_demod.SampleInterval;  // the sample just ended
    const PdGeometry& g = g_geometry;
    if (s.phase == PdPhase::WaitSync || s.phase == PdPhase::Lines) {
        Mark(len);
        s.clock += len;
    }
    switch (s.phase) {
    case PdPhase::WaitSync: {
        const uint16_t f = g_demod.FilteredValue;
        if (s.waited < 0x7FFFFFFFu) s.waited += len;  // waits without a header go on for hours
        if (InSyncBand(f)) {
            s.sync_units += len;
        } else if (f <= 384 && s.sync_units >= Units(8000)) {
            // The smoothed value fell a few ms after the sync's end, which
            // lies inside the window.
            const int64_t from = s.clock - Units(kFirstWindowUs);
            int64_t sync = 0;
            SyncWithin(from, s.clock, &sync);
            StartLines(g, from + sync);
            return;
        } else {
            s.sync_units = 0;
        }
        // The stop bit and the first sync last 50 ms: a header cut short.
        if (!s.patient && s.waited > Units(300000)) ToIdle();
        return;
    }
    case PdPhase::Lines: {
        CountSyncNoise(g, s.element);
        if (s.element == g.blank) EndSyncNoise();
        if (s.element >= g.blank && s.element < g.elements) s.scans[s.element - g.blank] = s.level[FineIndex(g_demod.exact_period)];
        ++s.element;
        if (s.element >= g.elements) {
            ConvertPair(g);
            CommitReadyRows(g);
            s.element = 0;
            s.measured = false;
            ++s.line;
            g_decoder.line = s.line;
            if (s.line >= g.height / 2) {
                EndPicture(g);
                return;
            }
        }
        if (!s.measured) MeasureLineSync(g);
        if (WatchForSync(g)) return;
        NextSample(g);
        return;
    }
    case PdPhase::Idle: UseElement(s.design_pixel_time); return;
    default: return;
    }
}

bool PdVisSample(uint32_t units, uint16_t* value, uint32_t* length) {
    PdRxState& s = g_pd_rx;
    const uint32_t len = g_demod.SampleInterval;
    s.vis_units += len;
    s.vis_sum += g_demod.sample_value * len;
    if (s.vis_units < units && s.vis_units < 0x8000u) return false;
    *value = static_cast<uint16_t>(s.vis_sum / s.vis_units);
    *length = s.vis_units;
    s.vis_units = s.vis_sum = 0;
    return true;
}

const uint8_t* PdPicture(int* width, int* height, int* rows_done) {
    if (g_pd_rx.pd < 0 || g_pd_rx.rgb.empty()) {
        *width = *height = *rows_done = 0;
        return nullptr;
    }
    const PdGeometry g = Geometry();
    *width = static_cast<int>(g.width);
    *height = static_cast<int>(g.height);
    *rows_done = g_pd_rx.rows_done;
    return g_pd_rx.rgb.data();
}

}  // namespace rx
