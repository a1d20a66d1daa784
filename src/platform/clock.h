// The clock unit of the whole station: 1/2 386 364 s, one count of timer
// channel 0 in square-wave mode. Outside a transmission or a reception time is
// a monotonic clock in these units.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t kClockUnitsPerSecond = 2386364;
inline constexpr uint32_t kToneClockHz = 1193182;  // channel 2 input clock

uint64_t MonotonicUnits();  // clock units since an arbitrary start
// Channel 0's count on the monotonic clock: the low 16 bits of a counter that
// falls by one per clock unit.
uint16_t ReadChannel0Monotonic();

}  // namespace platform
