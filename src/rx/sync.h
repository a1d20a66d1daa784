// Line-sync searches: PulseSync waits for one long enough 1200 Hz pulse and
// re-phases the sample grid to its end; FlywheelSync watches whole line
// periods for the strongest sync-like stretch and locks when it recurs.
// Both run inside DecodeSample in the decoder's phases 1 and 2.
#pragma once

#include <cstdint>

namespace rx {

inline constexpr int kSyncWindowMax = 64;
inline constexpr uint16_t kNoPulse = 0xFF00;

// FilteredValue in the sync band: about 1350 Hz down to about 990 Hz.
constexpr bool InSyncBand(uint16_t f) { return f > 384 && f < 501; }

struct SyncState {
    uint16_t SyncCount = 0;
    uint8_t last_sync_line = 0;
    uint8_t missed_count = 0;
    uint16_t window[kSyncWindowMax] = {};
    uint16_t window_sum = 0;
    uint8_t window_index = 0;
    uint16_t fly_counter = 0;     // samples since the flywheel's line start
    uint8_t fly_state = 0;        // 0 first line, 1 measuring, 2 checking
    uint16_t line_max = 0;
    uint16_t pulse_position = kNoPulse;
    uint16_t pulse_sum = 0;
    uint8_t late = 0;
    uint16_t run = 0;           // sync-band samples since the filtered level last fell to 384
    uint32_t since_pulse = 0;   // clock units since the last pulse of at least ShortSyncCount ended
};

extern SyncState g_sync;

bool PulseSync();
bool FlywheelSync();
void ResetSyncSearch();
void SetSyncLossCounters();        // last-sync line = missed count = line number
void WindowUpdate(uint16_t x);     // the sliding window shared with the line-period search
// Every sample, after the decoder's step: follows the ends of sync-level
// pulses, so a pulse too short for SyncMinCount can still be taken where it
// recurs one line period after the one before.
void TrackPulses(uint16_t f, uint16_t sample_units);

}  // namespace rx
