// LinePeriodSearch (the decoder step of ModeType 2), the LinePeriodModes
// table, the vote over the last twenty measurements and the switch to the
// mode found; the operator's start and stop of the search.
#include "rx/line_period.h"

#include "rx/decoder.h"
#include "rx/edge_timer.h"
#include "rx/rx_state.h"
#include "rx/sync.h"

namespace rx {

// LinePeriodSearch takes one sample per call and times the gap between peaks of the sync window's
// sum. Each accepted gap goes into history as a mode number, and Vote calls SwitchToMode once one
// mode has three entries. StartLinePeriodSearch must run first, since it clears this state and
// sets the sample length the period table is counted in.
LinePeriodState g_line_period{};

namespace {

struct PeriodRange {
    uint16_t first, last;
    uint8_t mode;
};
// Bounds are inclusive and no two ranges overlap, so order does not matter: 142 gives mode 4 and
// 143 gives mode 16.
constexpr PeriodRange kLinePeriodModes[] = {
    {958, 977, 0},   {481, 499, 1},   {131, 142, 4},  {253, 261, 6},  {511, 529, 8},
    {1011, 1049, 9}, {1521, 1559, 10}, {916, 937, 11}, {588, 610, 12}, {143, 154, 16},
    {212, 225, 18},  {315, 334, 19},  {423, 442, 21}, {637, 660, 23},
};

// At least 1, as the width is a divisor, and at most the sync window's size.
uint8_t ClampWidth(uint8_t w) { return w == 0 ? 1 : (w > kSyncWindowMax ? kSyncWindowMax : w); }

void ClearMeasurement() {
    g_line_period.period_count = 0;
    g_line_period.reference = 0;
    g_line_period.pulse_max = 0;
}

void CountPeriod() {
    LinePeriodState& s = g_line_period;
    s.period_count = add16(s.period_count, 1);
    // The longest listed period is 1559, so a count past 2500 means the pulse was lost and the
    // hunt starts again. The history is kept.
    if (s.period_count > 2500) ClearMeasurement();
}

void Vote() {
    LinePeriodState& s = g_line_period;
    for (uint8_t& v : s.votes) v = 0;
    for (uint8_t entry : s.history) {
        // Empty slots and unmatched periods hold kNoMode, which must not index votes.
        if (entry >= core::kModeCount) continue;
        if (++s.votes[entry] >= 3) {
            SwitchToMode(entry);
            return;
        }
    }
}

}  // namespace

uint8_t LinePeriodModes(uint16_t n) {
    for (const PeriodRange& r : kLinePeriodModes)
        if (n >= r.first && n <= r.last) return r.mode;
    return kNoMode;
}

void SwitchToMode(uint16_t m) {
    if (g_rx_bind.modes == nullptr || m >= core::kModeCount) return;
    // Decided before the setup, while the lamp still shows the old state; free_run is cleared
    // after SetupReceiveMode so that the setup cannot leave it on.
    const bool free_run_off = g_rx_bind.modes[m].ForceFreeRun == 0 && LampShows(3) != 0;
    if (free_run_off) {
        RequestLamp(3, 0);
        SetLiveOptionFlags(static_cast<uint16_t>(LiveOptionFlags() & ~core::opt::FreeRun));
    }
    SetupReceiveMode(m);
    if (free_run_off) g_decoder.free_run = 0;
    g_rx_shared.requests.mode_name_changed = true;
    g_demod.IntervalDivisor = static_cast<uint16_t>(g_demod.SampleInterval / 64u == 0 ? 1u : g_demod.SampleInterval / 64u);
    ResetSyncSearch();
    RequestLamp(6, 2);
}

void LinePeriodSearch() {
    LinePeriodState& s = g_line_period;
    DecoderState& d = g_decoder;
    const uint16_t width = d.t.SyncWidth == 0 ? 1 : d.t.SyncWidth;
    WindowUpdate(g_demod.sample_value);
    d.position = add16(d.position, 1);
    if (d.position >= d.t.LastPixel) d.position = 0;
    const uint16_t sum = g_sync.window_sum;

    // Any larger sum restarts the count, so the reference is settled only after 25 samples without
    // a higher one.
    if (s.period_count < 25) {
        if (sum > s.reference) {
            s.reference = sum;
            s.period_count = 0;
            return;
        }
        CountPeriod();
        return;
    }
    // The next pulse must come within 25 levels of the reference on average. With width 10 and
    // reference 4330, the sum must exceed 4080.
    const uint16_t floor = sub16(s.reference, mul16(25, width));
    if (sum <= floor) {
        CountPeriod();
        return;
    }
    if (sum > s.pulse_max) {
        s.pulse_max = sum;
        CountPeriod();
        return;
    }
    // Small dips are ignored: the peak is over once the sum is more than one level per sample
    // below it, under 4320 for a peak of 4330 at width 10.
    if (sum >= sub16(s.pulse_max, width)) {
        CountPeriod();
        return;
    }
    // The pulse is past its peak.
    const uint16_t mean = static_cast<uint16_t>(s.pulse_max / width);
    // Only a mean of 371 to 489 counts as sync tone; anything else drops the reference too.
    if (mean >= 490 || mean <= 370) {
        ClearMeasurement();
        return;
    }
    // Stored before the vote so that it counts at once. An unmatched period also takes a slot and
    // pushes out the oldest entry.
    s.history[s.history_index % kHistoryLength] = LinePeriodModes(s.period_count);
    Vote();
    s.history_index = static_cast<uint8_t>((s.history_index + 1u) % kHistoryLength);
    s.reference = mean;  // the next sample's far larger sum becomes the new reference
    s.period_count = 0;
    s.pulse_max = 0;
}

void StartLinePeriodSearch() {
    LinePeriodState& s = g_line_period;
    s = LinePeriodState{};
    // The window and its sum are cleared together, since the sum has to match the contents.
    for (uint16_t& w : g_sync.window) w = 0;
    g_sync.window_sum = 0;
    g_sync.window_index = 0;
    g_sync.line_max = 0;
    if (g_rx_bind.modes != nullptr) {
        const core::ModeRecord& r0 = g_rx_bind.modes[0];
        // Mode 0's element time is the unit of kLinePeriodModes; at another sample length the
        // counts would miss their ranges.
        SetSampleInterval(r0.PixelTime);
        g_demod.IntervalDivisor = static_cast<uint16_t>(r0.PixelTime / 64u == 0 ? 1u : r0.PixelTime / 64u);
        g_decoder.t.SyncWidth = ClampWidth(r0.SyncWidth);
        g_decoder.t.vis_pixel_time = r0.PixelTime == 0 ? 1 : r0.PixelTime;
    }
    LoadVisParameters(0);
    g_decoder.t.ModeType = 2;
    RequestLamp(6, 3);
}

void StopLinePeriodSearch() {
    // An out-of-range current mode falls back to mode 0, which keeps the table index valid.
    const uint16_t m = LiveCurrentMode() < core::kModeCount ? LiveCurrentMode() : 0;
    if (g_rx_bind.modes != nullptr) {
        const core::ModeRecord& r = g_rx_bind.modes[m];
        SetSampleInterval(r.PixelTime);
        g_demod.IntervalDivisor = static_cast<uint16_t>(r.PixelTime / 64u == 0 ? 1u : r.PixelTime / 64u);
        g_decoder.t.SyncWidth = ClampWidth(r.SyncWidth);
        g_decoder.t.ModeType = r.ModeType;
        g_decoder.t.vis_pixel_time = r.PixelTime == 0 ? 1 : r.PixelTime;
    }
    LoadVisParameters(m);
    RequestLamp(6, 2);
    ResetSyncSearch();
}

}  // namespace rx
