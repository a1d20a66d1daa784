// Receive control: bringing the receiver up and down, the three receive
// commands of F1 to F3, the key wait, and the two ways of driving the
// receiver (the station's receive thread, or a caller's own feed).
#include "rx/receive_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/config.h"
#include "core/pd_modes.h"
#include "core/state.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/options.h"
#include "platform/rx_lock.h"
#include "platform/rx_thread.h"
#include "rx/decoder.h"
#include "rx/edge_timer.h"
#include "rx/line_period.h"
#include "rx/pd_decoder.h"
#include "rx/rx_state.h"
#include "rx/scope.h"
#include "rx/slant.h"
#include "rx/station_slant.h"
#include "rx/sync.h"
#include "rx/vis.h"
#include "store/picture_stack.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace rx {

ReceiveControlState g_rxc{};

namespace {

// The thread's handlers; the thread holds the receive lock around each.
void ThreadEdge(uint16_t count) { EdgeTimer(count); }
void ThreadTick() { TickHandler(); }
uint8_t ThreadPending() { return g_rx_shared.ring.pending; }

bool SourceEnded() { return platform::RxSourceEnded(); }
double AudioSeconds() {
    return g_rxc.ReceiveActive ? (g_rxc.drive == RxDrive::Thread ? platform::RxAudioSeconds()
                                                                 : FeedSeconds())
                               : -1.0;
}

platform::RxSource StationSource() {
    const platform::Options& o = platform::g_options;
    platform::RxSource s;
    s.file = o.rx_file;
    s.device = o.rx_audio;
    s.dsr = o.rx_dsr;
    s.fast = o.rx_fast;
    s.filter.enabled = o.rx_filter;
    s.filter.low_hz = o.rx_filter_lo_hz;
    s.filter.high_hz = o.rx_filter_hi_hz;
    s.filter.frequency = o.rx_frequency;
    return s;
}

const core::ModeRecord& ModeOf(uint16_t m) {
    if (m >= core::kModeCount) m = 0;
    return g_rx_bind.modes ? g_rx_bind.modes[m] : core::g_config.block.ModeTable[m];
}

// Feed sink of the manual drive. The caller's one thread is both sides: it
// holds the lock over a whole block of handler runs and pumps between blocks.
void FeedEdge(void*, uint16_t count) { EdgeTimer(count); }
void FeedTick(void*) { TickHandler(); }
const platform::ComparatorSink kFeedSink{&FeedEdge, &FeedTick, nullptr};

void PumpIfPending() {
    bool any;
    {
        platform::InterruptsOff off;
        any = g_rx_shared.ring.pending != 0;
    }
    if (any) DisplayPump();
}

}  // namespace

void ResetReceiveControl() {
    platform::StopRxThread();
    if (g_rxc.ring_block) platform::Free(g_rxc.ring_block);
    g_rxc = ReceiveControlState{};
}

void SetReceiveDrive(RxDrive drive) { g_rxc.drive = drive; }

// PD's lines: the PD path smooths the samples over several elements itself.
bool FrontEndOwnSmoothing() { return PdActive() && g_pd_rx.phase == PdPhase::Lines; }

// What the comparator's front end smooths over: the receive mode's element
// in a picture, 0 while the decoder still searches for a picture's first
// line (a header may come, whatever the receive mode).
// Clean signals keep the plain loop whatever the element.
constexpr uint32_t kPdLoopElements = 4;
constexpr uint16_t kHeaderLongBits = 9;

uint32_t FrontEndElement() {
    const DecoderState& d = g_decoder;
    // PD's elements (190 to 532 us) are finer than the audio band resolves
    // in noise: the loop narrows over four of them (at 10 dB, before the PD
    // path's own smoothing: PD 120 19.5 dB PSNR at two, 23.0 at four; PD 180
    // 24.4 at three, 25.1 at four, 21.1 at five, where its columns move).
    if (FrontEndOwnSmoothing()) return kPdLoopElements * d.t.PixelTime;
    // Between a line's scans and its sync pulse, where each line waits for
    // its pulse (no flywheel), the front end times the pulse as it does the
    // first one.
    if (d.line != 0 && (d.phase == 1 || d.phase == 2) && d.free_run == 0) return 0u;
    if (d.phase != 1 || d.line != 0) return d.t.PixelTime;
    // A header's start and data bits: the front end may hold their tones over
    // a longer window; from the stop bit on it is short again, for the fall
    // that places the picture.
    return g_vis.vis == VisPhase::Collecting && g_vis.bit_index < kHeaderLongBits ? platform::kHeaderElement : 0u;
}

namespace {

// In noise the front end smooths a Robot colour line's separator and colour
// differences over 1.75 of their elements: a photograph's colour is smooth,
// and the receiver's colour conversion expands its noise 1.4 (R-Y) and 1.8
// (B-Y) times. Robot 36 at 10 dB in 2500 Hz: 20.7 dB PSNR at one element,
// 21.2 at 1.25, 21.5 at 1.75 and at 2, 21.3 at 2.5, 20.4 at 4 (the colour
// bars' edges blur); a quarter element sooner or later makes no difference.
constexpr double kChromaElements = 1.75;
constexpr double kChromaAhead = 0.0;
// The luminance of the Robot and b/w modes is smoothed in noise over no less
// than Martin M1's element (as the loop holds the short elements to M1's):
// at 10 and 5 dB Robot 36 +0.7 and +0.5 dB PSNR, Robot 8 b/w +0.4 and +0.2,
// Robot 12 and 24 b/w +1.1 to +1.8 and +1.0 to +1.2 (a fine texture loses
// up to 0.4 dB in Robot 8 b/w at 5 dB, the smooth pictures gain more).
constexpr uint32_t kLumaLeastUnits = 1100;

// The Robot colour and the b/w modes, whose noisy pictures the front end
// smooths by the receiver's hints.
bool RobotOrBlackWhite(const DecoderState& d) {
    const uint8_t type = d.t.ModeType;
    return type == 1 || type == 6 || type == 7;
}

// The luminance scan of the Robot and b/w modes.
bool LumaScan(const DecoderState& d) { return RobotOrBlackWhite(d) && d.phase == 4; }

// The scan that ends a Robot colour line (a 4:2:0 line's one colour
// difference, a 4:2:2 line's second).
bool LastChromaScan(const DecoderState& d) {
    return (d.t.ModeType == 6 && (d.phase == 3 || d.phase == 5)) || (d.t.ModeType == 7 && d.phase == 5);
}

bool ChromaPhase(const DecoderState& d) {
    const uint8_t p = d.phase;
    return (d.t.ModeType == 6 && (p == 8 || p == 3 || p == 5)) ||
           (d.t.ModeType == 7 && (p == 8 || p == 9 || p == 3 || p == 5));
}

// Not in the half-width modes, whose colour elements already span two
// columns (Robot 12 colour at 5 dB: 18.3 dB PSNR plain, 17.9 smoothed).
uint32_t ChromaElement(const DecoderState& d) {
    return static_cast<uint32_t>(std::lround((d.t.HalfWidth != 0 ? 1.0 : kChromaElements) * d.t.PixelTime));
}

// A header's start bit may be beginning: after a leader, the VIS watcher
// counts the samples of a tone in the sync band (a break or the start bit).
bool StartBitMayBegin() {
    const DecoderState& d = g_decoder;
    return d.phase == 1 && d.line == 0 && g_vis.vis != VisPhase::Collecting && g_vis.leader_state == 3 &&
           g_vis.leader_count > d.t.LastPixel / 2u;
}

// What the receiver tells the front end in noise: the luminance and colour
// smoothing above; and where a header's start bit may begin, the front end
// holds the tone over the header's long window at once: the watcher starts
// its bit grid once that tone has lasted a few samples, and a noise dip in
// them had put the grid late by a quarter bit (at -3 dB in 2500 Hz, headers
// found of 16: Robot 36 11 -> 13, Robot 8 b/w 13 -> 14, M2 12 -> 14, S1
// 13 -> 15, S2 11 -> 13, DX 13 -> 14, SC-2 180 12 -> 13).
uint32_t NoisyElement() {
    const DecoderState& d = g_decoder;
    const uint32_t e = FrontEndElement();
    if (PdActive()) return e;
    if (e == 0 && StartBitMayBegin()) return platform::kHeaderElement;
    if (LumaScan(d)) return std::max<uint32_t>(e, kLumaLeastUnits);
    return ChromaPhase(d) ? ChromaElement(d) : e;
}

// A scan whose end the receiver knows before it gets there: the clock units
// from its last edge or tick to the end, and what the front end hears after
// it (a line's last scan ends in the search for the next line's sync pulse
// where the line waits for it, no flywheel; a Robot colour line's luminance
// in its separator and colour differences).
struct ScanAhead {
    int64_t to_end = -1;  // -1: no such scan in progress
    uint32_t after = 0;
};

ScanAhead NextScanEnd() {
    const DecoderState& d = g_decoder;
    ScanAhead a;
    if (PdActive() || d.position >= d.t.LastPixel) return a;
    const bool chroma = LastChromaScan(d);
    if (!LumaScan(d) && !chroma) return a;
    if (d.t.ModeType == 1 || chroma) {
        if (d.free_run != 0) return a;  // after = 0: the search for the sync pulse
    } else {
        a.after = ChromaElement(d);
    }
    const uint32_t step = chroma ? 2u : 1u;  // the colour differences take two positions a sample
    const uint32_t left = (d.t.LastPixel - d.position + step - 1u) / step;  // the sample in progress too
    const uint32_t interval = g_demod.SampleInterval ? g_demod.SampleInterval : 1u;
    // The demodulator's clock falls: the sample in progress ends next_sample.
    const int64_t to_end = static_cast<int64_t>(g_demod.current_edge) - static_cast<int64_t>(g_demod.next_sample);
    a.to_end = std::max<int64_t>(to_end, 0) + static_cast<int64_t>(left - 1u) * interval;
    return a;
}

}  // namespace

// What the front end hears `lead` clock units past the receiver's last edge
// or tick (ComparatorLoopLead), in noise: the receiver's element, and from
// where its scan ends what comes after it, though the receiver has not
// finished that scan's last sample yet. The search for a line's sync pulse
// starts a quarter of a millisecond before the line's last scan ends: told
// late, as the feed's 2.5 ms pieces end, the loop ran on into the pulse and
// the pulse search took noise for pulses. Robot 8 b/w at 0 dB in 2500 Hz,
// eight pictures: 14.1 dB PSNR told late, 16.8 told at the scan's end, 17.0
// a quarter and half a millisecond before it (Robot 36 12.4, 14.4, 14.6 and
// 14.6); half a millisecond cost Robot 12 colour 0.5 dB at 10 dB. *until is
// how far on (from the receiver's last event) that changes, 0 for not known.
constexpr double kPulseSearchAhead = 600.0;

uint32_t FrontEndElementAhead(double lead, double* until) {
    *until = 0;
    const uint32_t now = NoisyElement();
    const ScanAhead a = NextScanEnd();
    if (a.to_end < 0 || a.after == now) return now;
    const double at = static_cast<double>(a.to_end) - (a.after == 0 ? kPulseSearchAhead : kChromaAhead);
    if (lead >= at) return a.after;
    *until = at;
    return now;
}

// The picture's lines, for the front end: the line period of the mode as
// sent (the recording's clock follows it once the slant correction has
// measured it), and in *lag_lines how many lines back the same place lies:
// two in a Robot 4:2:0 line's separator and colour difference, which
// alternate from line to line. 0 while no picture runs, and in PD (its own
// smoothing).
double FrontEndLines(unsigned* lag_lines) {
    const DecoderState& d = g_decoder;
    *lag_lines = 1;
    if (PdActive() || (d.line == 0 && d.phase == 1)) return 0.0;
    const double sent = SentLinePeriod(d.t.mode);
    if (d.t.ModeType == 6 && ChromaPhase(d)) *lag_lines = 2;
    return sent > 0.0 ? sent : static_cast<double>(LinePeriodUnits());
}

// The Robot and b/w modes' pictures keep their edges in the front end's
// window in noise (Martin and Scottie lose by it).
bool FrontEndKeepsEdges() { return !PdActive() && RobotOrBlackWhite(g_decoder); }

// A front end hint taken under the receive lock, for the station's thread.
template <auto Hint, class... Args>
auto Locked(Args... args) {
    platform::InterruptsOff off;
    return Hint(args...);
}

uint32_t LinePeriodUnits() {
    // A hostile mode record may ask for hours; no real line lasts 5 seconds.
    constexpr uint64_t kLongest = 5ull * 2386364ull;
    const RxTiming& t = g_decoder.t;
    const uint64_t units = static_cast<uint64_t>(t.LastPixel) * t.PixelTime +
                           static_cast<uint64_t>(t.SyncTicks) * t.TickTime;
    return static_cast<uint32_t>(units < kLongest ? units : kLongest);
}

void StartReceiver() {
    core::g_program.run_state = core::RunState::Receive;
    ui::DrawLamp(2, 32, 255, 32);
    ui::LampState[2].store(1);
    // The sound-card comparator needs no modem control register; the DSR
    // source opens its own device.
    for (int n = 0; n < ui::kLampCount; ++n)
        g_rx_shared.lamp_states[n] = ui::LampState[static_cast<std::size_t>(n)].load();
    BindStationTables(g_rx_shared.lamp_states, ui::g_video.SelectedVesaMode,
                      ui::g_video.BytesPerPixel);
    const uint16_t chosen = core::g_config.live.CurrentMode;
    SetupReceiveMode(core::CurrentModeIndex());
    // A PD mode stays the station's mode; the design's decoder is set up in
    // mode 0 beside it and watches for headers.
    if (core::PdOfMode(chosen) >= 0) SetLiveCurrentMode(chosen);
    ResetVisState();
    ScopeFromOptions();
    {
        platform::InterruptsOff off;
        RingRequests& q = g_rx_shared.requests;
        q.lamp6 = LampShows(6);
        q.lamp7 = LampShows(7);
        q.lamp3 = LampShows(3);
    }
    g_rxc.ring_block = platform::Allocate(sizeof(LineRing));
    if (!g_rxc.ring_block) return;  // nothing armed, nothing received
    g_rxc.ReceiveActive = true;
    g_rxc.displayed_row = 0;
    g_rxc.last_row = 0xFFFF;
    g_rxc.source_end_seen = false;
    g_decoder.line = 0;
    ui::MoveLineMarker(0);
    {
        platform::InterruptsOff off;
        LineRing& r = g_rx_shared.ring;
        r.pending = 0;
        r.read_index = 0;
        r.write_index = 0;
        r.write_pos = 0;
        r.records[0].row = 0;
    }
    ArmReceiveHardware();
    // A PD mode chosen as the station's: its path waits for a line's sync.
    if (const int pd = core::PdOfMode(chosen); pd >= 0) PdStartWithoutHeader(pd);
    g_rxc.armed = true;
    platform::g_script_probe.rx_source_ended = &SourceEnded;
    platform::g_script_probe.audio_seconds = &AudioSeconds;
    if (g_rxc.drive == RxDrive::Thread) {
        platform::RxHandlers h;
        h.edge = &ThreadEdge;
        h.tick = &ThreadTick;
        h.pending = &ThreadPending;
        h.line_period_units = &LinePeriodUnits;
        h.front = {&Locked<FrontEndElement>, &Locked<FrontEndElementAhead, double, double*>, &Locked<FrontEndOwnSmoothing>,
                   &Locked<FrontEndKeepsEdges>, &Locked<FrontEndLines, unsigned*>};
        StationSlantStart(&h, platform::g_options.auto_slant);
        platform::StartRxThread(StationSource(), h);
    }
}

void StopReceiver() {
    if (g_rxc.armed) {
        platform::StopRxThread();  // no more edges or ticks
        if (g_rxc.drive == RxDrive::Thread) StationSlantStop();
        DisarmReceiveHardware();
    }
    if (g_rxc.ring_block) {
        // The picture broken off here ends now.
        const uint16_t last = g_rxc.last_row;
        if (last != 0xFFFF) {
            if (g_picture_hooks.ended) g_picture_hooks.ended(PictureEnd::Stop, last);
            else AutoSaveIfDue(last);
        }
        {
            platform::InterruptsOff off;
            const LineRing& r = g_rx_shared.ring;
            std::memcpy(&g_rxc.copy, &r.records[r.read_index & (kRingRecords - 1)], sizeof(LineRecord));
        }
        store::StoreReceivedRow(g_rxc.copy.pixels, 0);
    }
    g_rxc.armed = false;
    g_rxc.ReceiveActive = false;
    g_rxc.last_row = 0xFFFF;
    {
        platform::InterruptsOff off;
        g_rx_shared.scope.kind = ScopeKind::None;
    }
    if (core::g_config.live.OptionFlags & (core::opt::ScopeA | core::opt::ScopeB)) GreyScopeArea();
    if (g_rxc.ring_block) {
        platform::Free(g_rxc.ring_block);
        g_rxc.ring_block = nullptr;
    }
}

int WaitWholeKey(int* scan) {
    const int key  = WaitKey();
    const int code = key == 0 && platform::BreakFlag.load() == 0 ? WaitKey() : 0;
    if (scan != nullptr) *scan = code;
    return key;
}

int WaitKey() {
    for (;;) {
        if (platform::KeyAvailable()) return platform::ReadKey();
        if (!g_rxc.ReceiveActive) return platform::ReadKey();
        DisplayPump();
        if (platform::KeyAvailable()) return platform::ReadKey();
        bool pending;
        {
            platform::InterruptsOff off;
            pending = g_rx_shared.ring.pending != 0;
        }
        // Sleeps on window and key events; lines are drawn within 5 ms.
        if (!pending) platform::WaitForKey(5);
    }
}

void ResyncLine() {
    platform::InterruptsOff off;
    if (g_decoder.free_run && LampShows(6) == 1) {
        ResetSyncSearch();
        if (LampShows(6) != 2) RequestLamp(6, 2);
        SetSyncLossCounters();
    } else if (LampShows(6) != 3) {
        StartLinePeriodSearch();
    } else {
        StopLinePeriodSearch();
    }
}

void RestartPicture() {
    platform::InterruptsOff off;
    g_decoder.line = 0;
    g_rxc.displayed_row = 0;
    NewPicture();
    StationSlantForget();  // the operator ends this picture: it stays as it came in
    MarkPictureStart();
    RequestLamp(7, 0);
    if (LampShows(6) == 3) StopLinePeriodSearch();
}

void ToggleFreeRunReceiving() {
    platform::InterruptsOff off;
    DecoderState& d = g_decoder;
    if (d.t.ForceFreeRun) {
        if (d.line == 0) {
            d.position = d.t.LineLength >= 2 ? static_cast<uint16_t>(d.t.LineLength - 2u) : 0;
            d.phase = 6;
            RequestLamp(6, 1);
        }
        return;
    }
    if (d.free_run) {
        d.free_run = 0;
        RequestLamp(3, 0);
        SetLiveOptionFlags(static_cast<uint16_t>(LiveOptionFlags() & ~core::opt::FreeRun));
        d.phase = 1;
        const core::ModeRecord& m = ModeOf(LiveCurrentMode());
        d.t.PixelTime = m.PixelTime ? m.PixelTime : 1;
        d.t.PixelSplit = m.PixelSplit;
    } else {
        d.free_run = 1;
        RequestLamp(3, 1);
        SetLiveOptionFlags(static_cast<uint16_t>(LiveOptionFlags() | core::opt::FreeRun));
        ResetSyncSearch();
    }
    if (LampShows(6) != 2) RequestLamp(6, 2);
    SetSyncLossCounters();
}

int ReceiveAudioRate() { return g_rxc.drive == RxDrive::Thread ? platform::RxAudioRate() : g_rxc.rate_hz; }

platform::FilterSetting ReceiveFilter() {
    return g_rxc.drive == RxDrive::Thread ? StationSource().filter : g_rxc.filter;
}

void BeginFeed(int rate_hz, const platform::FilterSetting& filter) {
    g_rxc.rate_hz = rate_hz;
    g_rxc.filter = filter;
    platform::ComparatorInit(g_rxc.comparator, rate_hz, filter);
    PdCheckFrontEnd();
}

// The file feed tells the front end under the lock it already holds.
const platform::ComparatorHints kFeedHints{&FrontEndElement, &FrontEndElementAhead, &FrontEndOwnSmoothing,
                                           &FrontEndKeepsEdges, &FrontEndLines};

void FeedReceiver(const float* samples, std::size_t n) {
    if (!g_rxc.armed) return;
    // Blocks small enough that the ring (16 records) never overruns: the
    // fastest modes commit a record in no less than about 60 ms of audio.
    const std::size_t block = static_cast<std::size_t>(g_rxc.rate_hz / 50 + 1);
    while (n) {
        platform::ComparatorState& c = g_rxc.comparator;
        std::size_t k = std::min(n, platform::ComparatorFeedPiece(c, block));
        {
            platform::InterruptsOff off;
            k = platform::ComparatorHearReceiver(c, k, kFeedHints);
            platform::ComparatorFeed(c, samples, k, kFeedSink);
        }
        PumpIfPending();
        samples += k;
        n -= k;
    }
}

void EndFeed() {
    if (!g_rxc.armed) return;
    {
        platform::InterruptsOff off;
        platform::ComparatorFlush(g_rxc.comparator, kFeedSink);
    }
    PumpIfPending();
    uint32_t line;
    {
        platform::InterruptsOff off;
        line = LinePeriodUnits();
    }
    const double end = platform::ComparatorTimeUnits(g_rxc.comparator) + 2.0 * line;
    double now = platform::ComparatorTimeUnits(g_rxc.comparator);
    while (now < end) {
        now += platform::kUnitsPerSecond / 50.0;
        {
            platform::InterruptsOff off;
            platform::ComparatorTicksUntil(g_rxc.comparator, now < end ? now : end, kFeedSink);
        }
        PumpIfPending();
    }
    DisplayPump();
}

void ReplayKeptEdges(const double* index, std::size_t n, double from_index, double scale) {
    if (!g_rxc.armed) return;
    platform::ComparatorState& c = g_rxc.comparator;
    double until;
    {
        platform::InterruptsOff off;
        platform::ComparatorRetimeFrom(c, from_index, scale);
        until = platform::ComparatorUnitsAt(c, from_index);
    }
    // Slices of 20 ms of audio, as FeedReceiver's blocks: the ring never overruns.
    std::size_t i = 0;
    while (i < n) {
        until += platform::kUnitsPerSecond / 50.0;
        {
            platform::InterruptsOff off;
            for (; i < n && platform::ComparatorUnitsAt(c, index[i]) < until; ++i) {
                g_rxc.replay_at = index[i];
                platform::ComparatorReplayEdge(c, index[i], kFeedSink);
            }
            if (i < n) platform::ComparatorTicksUntil(c, until, kFeedSink);
        }
        PumpIfPending();
    }
    g_rxc.replay_at = -1;
}

double FeedSeconds() {
    return platform::ComparatorTimeUnits(g_rxc.comparator) / platform::kUnitsPerSecond;
}

}  // namespace rx
