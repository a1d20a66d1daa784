// The monotonic clock in clock units and channel 0's falling count on it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace {

TEST(MonotonicClock, RunsAtTheClockUnitRate) {
    const auto t0     = std::chrono::steady_clock::now();
    const uint64_t u0 = platform::MonotonicUnits();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t u1     = platform::MonotonicUnits();
    const auto t1         = std::chrono::steady_clock::now();
    const double seconds  = std::chrono::duration<double>(t1 - t0).count();
    const double expected = seconds * platform::kClockUnitsPerSecond;
    EXPECT_GT(u1, u0);
    // The two readings lie inside the steady-clock interval around them.
    EXPECT_LE(static_cast<double>(u1 - u0), expected + 10.0);
    EXPECT_GE(static_cast<double>(u1 - u0), 0.045 * platform::kClockUnitsPerSecond);
}

TEST(MonotonicClock, ChannelZeroIsTheFallingLowWord) {
    for (int i = 0; i < 1000; ++i) {
        const uint64_t before = platform::MonotonicUnits();
        const uint16_t count  = platform::ReadChannel0Monotonic();
        const uint64_t after  = platform::MonotonicUnits();
        // count = 0xFFFF - units (mod 65536) for some units in [before, after].
        const auto elapsed_low = static_cast<uint16_t>(0xFFFFu - count);
        const auto from_before = static_cast<uint16_t>(elapsed_low - static_cast<uint16_t>(before));
        ASSERT_LE(from_before, after - before) << i;
    }
}

}  // namespace
