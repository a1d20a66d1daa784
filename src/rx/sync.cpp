// PulseSync, FlywheelSync and the sync search reset, with the sliding window
// of sync-like values that the flywheel and the line-period search share.
#include "rx/sync.h"

#include "rx/decoder.h"
#include "rx/edge_timer.h"
#include "rx/rx_state.h"
#include "rx/vis.h"

namespace rx {

SyncState g_sync{};

void SetSyncLossCounters() {
    g_sync.last_sync_line = static_cast<uint8_t>(g_decoder.line & 0xFFu);
    g_sync.missed_count = g_sync.last_sync_line;
}

void ResetSyncSearch() {
    DecoderState& d = g_decoder;
    d.position = 0;
    for (uint16_t& w : g_sync.window) w = 0;
    g_sync.window_sum = 0;
    g_sync.window_index = 0;
    g_sync.fly_counter = sub16(d.t.RxLineElements, 100);  // a short first line
    g_sync.pulse_position = kNoPulse;
    d.phase = 1;
    g_vis.leader_state = 1;
    g_sync.line_max = 0;
    g_sync.pulse_sum = 0;
    g_sync.late = 0;
    g_sync.fly_state = 0;
    g_sync.SyncCount = 0;
    g_vis.leader_count = 0;
    g_vis.high_count = 0;
    g_vis.low_count = 0;
    SetSyncLossCounters();
    StartLine();  // the line in progress is abandoned
}

void WindowUpdate(uint16_t x) {
    SyncState& s = g_sync;
    const uint8_t width = g_decoder.t.SyncWidth == 0 ? 1 : g_decoder.t.SyncWidth;
    uint8_t i = s.window_index;
    if (i >= width || i >= kSyncWindowMax) i = 0;
    s.window_sum = add16(sub16(s.window_sum, s.window[i]), x);
    s.window[i] = x;
    ++i;
    s.window_index = static_cast<uint8_t>(i >= width ? 0 : i);
}

namespace {

// Other stations' encoders send shorter line syncs than this station (Robot
// 24 b/w with 7 ms instead of 9 ms and no porch); with a bright tone before
// it such a pulse stays in the sync band for about SyncMinCount samples.
// A pulse of more than half that length is taken as well when it ends one
// line period, within 1/64 of it, after the pulse before it ended.
uint16_t ShortSyncCount() { return static_cast<uint16_t>(g_decoder.t.SyncMinCount / 2u + 1u); }

constexpr uint32_t kLongLine = 0x40000000u;  // far beyond any real line, and no sum below overflows

// One line: the scan's elements (one unit longer from PixelSplit on) and the sync ticks.
uint32_t LineUnits() {
    const RxTiming& t = g_decoder.t;
    const uint64_t split = t.PixelSplit < t.LastPixel ? t.LastPixel - t.PixelSplit : 0u;
    const uint64_t units = static_cast<uint64_t>(t.LastPixel) * t.PixelTime + split +
                           static_cast<uint64_t>(t.SyncTicks) * t.TickTime;
    return static_cast<uint32_t>(units < kLongLine ? units : kLongLine);
}

bool RecursAfterALine(uint32_t units) {
    const uint32_t line = LineUnits();
    const uint32_t tolerance = line / 64u;
    return line > 0 && units + tolerance >= line && units <= line + tolerance;
}

}  // namespace

void TrackPulses(uint16_t f, uint16_t sample_units) {
    SyncState& s = g_sync;
    if (s.since_pulse < 2 * kLongLine) s.since_pulse += sample_units;
    if (f > 384) {
        if (InSyncBand(f) && s.run < 0xFFFF) ++s.run;
        return;
    }
    if (s.run >= ShortSyncCount()) s.since_pulse = 0;
    s.run = 0;
}

bool PulseSync() {
    DecoderState& d = g_decoder;
    SyncState& s = g_sync;
    const uint16_t f = g_demod.FilteredValue;
    d.position = add16(d.position, 1);
    if (d.position >= d.t.LineLength) {
        d.position = 0;
        SetSampleInterval(d.t.PixelTime);
        if (static_cast<unsigned>(s.last_sync_line) + 3u < s.missed_count && LampShows(6) != 2) RequestLamp(6, 2);
        s.missed_count = static_cast<uint8_t>(s.missed_count + 1u);
    }
    if (d.phase == 1) {
        if (InSyncBand(f)) d.phase = 2;
        return false;
    }
    if (f > 384) return false;  // the pulse goes on
    const bool recurring = s.run >= ShortSyncCount() && RecursAfterALine(s.since_pulse + g_vis.sample_units);
    if (s.SyncCount > d.t.SyncMinCount || recurring) {
        // Move the sample grid earlier by the depth the filtered level has already fallen.
        uint32_t correction = static_cast<uint32_t>(384u - f) * d.t.SyncPhaseGain;
        if (correction > g_demod.SampleInterval) correction = g_demod.SampleInterval;
        g_demod.next_sample += correction;
        s.SyncCount = 0;
        SetSyncLossCounters();
        if (LampShows(6) != 1) RequestLamp(6, 1);
        return true;
    }
    d.phase = 1;
    s.SyncCount = 0;
    return false;
}

bool FlywheelSync() {
    DecoderState& d = g_decoder;
    SyncState& s = g_sync;
    const RxTiming& t = d.t;
    const uint16_t x = t.SyncFromFiltered == 1 ? g_demod.FilteredValue : g_demod.sample_value;
    WindowUpdate(x);
    const uint16_t sum = s.window_sum;

    s.fly_counter = add16(s.fly_counter, 1);
    d.position = add16(d.position, 1);
    if (d.position == t.LastPixel && s.fly_counter != t.RxLineElements) {
        d.position = 0;
        SetSampleInterval(t.PixelTime);
    }
    if (s.fly_state == 1) {
        if (sum > s.line_max) {
            s.line_max = sum;
            s.pulse_position = s.fly_counter;
            s.pulse_sum = sum;
            s.late = 0;
        }
        if (static_cast<unsigned>(s.pulse_position) + t.SyncTicks < s.fly_counter &&
            sub16(s.pulse_sum, t.sync_margin) < sum)
            s.late = 1;  // a second strong pulse in the same line
    } else if (s.fly_state == 2) {
        if (t.SyncTicks < s.pulse_position && s.pulse_position < t.RxLineElements &&
            s.pulse_position - t.SyncTicks > s.fly_counter && sub16(s.pulse_sum, t.sync_margin) < sum)
            s.late = 1;  // a strong pulse well before the expected place
        if (s.fly_counter == s.pulse_position) {
            d.position = 0;
            s.fly_counter = 0;
            SetSampleInterval(t.PixelTime);
            s.fly_state = 1;
            const bool again = s.late == 0 && sub16(s.pulse_sum, t.sync_margin) < sum;
            s.pulse_sum = 0;
            s.pulse_position = kNoPulse;
            if (again) {
                if (LampShows(6) != 1) RequestLamp(6, 1);
                return true;
            }
        }
    }
    if (static_cast<unsigned>(s.fly_counter) >= static_cast<unsigned>(t.SyncTicks) + t.RxLineElements) {
        if (s.fly_state < 2) ++s.fly_state;
        SetSampleInterval(t.PixelTime);
        d.position = 0;
        s.fly_counter = 0;
        s.line_max = 0;
        return false;
    }
    if (d.position == t.PixelSplit) SetSampleInterval(g_demod.SampleInterval + 1u);
    else if (s.fly_counter == t.RxLineElements) SetSampleInterval(t.TickTime);
    return false;
}

}  // namespace rx
