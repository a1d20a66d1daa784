// The slant measurement on pulse trains made by hand: the clock error found
// from line syncs drifting against a steady line clock, and nothing found
// (never more than 1000 ppm) from noise, a steady tone, too few lines or
// non-numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "rx/slant.h"

namespace {

constexpr double kPeriod = 1065387.0;  // Martin M1's line in clock units
constexpr double kSample = 1092.0;

// Lines of the receiver's clock with one sync pulse each, the audio's clock
// off by ppm; samples on a grid of kSample, in the band when inside a pulse
// 11580 units long.
void Train(double ppm, int lines, double start_phase = 0.3) {
    rx::SlantBegin(0);
    const double true_period = kPeriod / (1.0 + ppm * 1e-6);
    for (int k = 0; k < lines; ++k) rx::SlantLine(kPeriod);
    const double end = lines * kPeriod;
    for (double t = 0; t < end; t += kSample) {
        const double into = std::fmod(t - start_phase * kPeriod + 10 * true_period, true_period);
        rx::SlantSample(t, into < 11580.0 ? 40.0 : 0.0);
    }
}

TEST(Slant, FindsTheClockErrorOfADriftingSyncTrain) {
    for (double ppm : {-900.0, -300.0, -10.0, 0.0, 10.0, 300.0, 900.0}) {
        SCOPED_TRACE(ppm);
        Train(ppm, 256);
        EXPECT_NEAR(rx::SlantPpm(), ppm, 3.0);
    }
    // The phase wrapping past the line's end in the middle of the picture.
    Train(300.0, 256, 0.97);
    EXPECT_NEAR(rx::SlantPpm(), 300.0, 3.0);
}

TEST(Slant, NothingFoundIsZeroAndNeverOutsideTheLimit) {
    Train(5000.0, 256);  // far beyond any sound card
    EXPECT_EQ(rx::SlantPpm(), 0.0);
    Train(300.0, 10);  // too few lines
    EXPECT_EQ(rx::SlantPpm(), 0.0);

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (double fraction : {0.02, 0.2, 0.5, 1.0}) {  // noise in the band, up to a steady tone
        SCOPED_TRACE(fraction);
        rx::SlantBegin(0);
        for (int k = 0; k < 256; ++k) rx::SlantLine(kPeriod);
        for (double t = 0; t < 256 * kPeriod; t += kSample) rx::SlantSample(t, u(rng) < fraction ? 40.0 * u(rng) : 0.0);
        const double ppm = rx::SlantPpm();
        EXPECT_LE(std::fabs(ppm), rx::kMaxSlantPpm);
        EXPECT_EQ(ppm, 0.0);
    }

    // Lines of different lengths: a line clock that re-phases on its pulses.
    rx::SlantBegin(0);
    for (int k = 0; k < 256; ++k) rx::SlantLine(kPeriod + (k % 3) * 500.0);
    EXPECT_EQ(rx::SlantPpm(), 0.0);

    // Non-numbers and a measurement stopped take nothing in.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Train(300.0, 256);
    rx::SlantSample(nan, 40.0);
    rx::SlantSample(1000.0, nan);
    rx::SlantLine(nan);
    EXPECT_NEAR(rx::SlantPpm(), 300.0, 3.0);
    rx::SlantBegin(nan);
    EXPECT_EQ(rx::SlantPpm(), 0.0);
    rx::SlantStop();
    rx::SlantSample(1000.0, 40.0);
    EXPECT_EQ(rx::SlantPpm(), 0.0);
    rx::SlantReset();
}

}  // namespace
