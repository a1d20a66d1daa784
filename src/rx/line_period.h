// Line-period search, the decoder of ModeType 2: measures the spacing of sync
// pulses in samples of M1's element time, maps it to a mode and switches to
// it after three agreeing measurements among the last twenty.
#pragma once

#include <cstdint>

namespace rx {

inline constexpr int kHistoryLength = 20;
inline constexpr uint8_t kNoMode = 255;

struct LinePeriodState {
    uint16_t reference = 0;
    uint16_t pulse_max = 0;
    uint16_t period_count = 0;
    uint8_t history[kHistoryLength] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                       255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    uint8_t history_index = 0;
    uint8_t votes[27] = {};
};

extern LinePeriodState g_line_period;

uint8_t LinePeriodModes(uint16_t n);   // mode for a line period, kNoMode when none
void LinePeriodSearch();
void StartLinePeriodSearch();
void StopLinePeriodSearch();
void SwitchToMode(uint16_t m);         // the line-period search's switch

}  // namespace rx
