// The monotonic clock in clock units (1/2 386 364 s) and channel 0's count
// on it: the low 16 bits of a counter falling by one per unit.
// Takes the system's steady clock; hands on units since the first call.
#include "platform/clock.h"

#include <chrono>

namespace platform {

uint64_t MonotonicUnits() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    const auto ns =
        static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now() - start).count());
    // Split to keep ns x rate inside 64 bits for centuries of uptime.
    const uint64_t seconds = ns / 1000000000u;
    const uint64_t rest_ns = ns % 1000000000u;
    return seconds * kClockUnitsPerSecond + rest_ns * kClockUnitsPerSecond / 1000000000u;
}

uint16_t ReadChannel0Monotonic() {
    // Starts at 0xFFFF and falls by one per unit; 16-bit wrap-around is expected.
    return static_cast<uint16_t>(0xFFFFu - static_cast<uint32_t>(MonotonicUnits() & 0xFFFFu));
}

}  // namespace platform
