// The slant measurement on pulse trains made by hand: the clock error found
// from line syncs drifting against a steady line clock, and nothing found
// (never more than 1000 ppm) from noise, a steady tone, too few lines or
// non-numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "core/config.h"
#include "rx/slant.h"
#include "tx/encoder.h"
#include "tx/transmit.h"
#include "ui/video.h"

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

// A receiver that re-phases each line on its pulse has lines of every
// length: its syncs are measured against the mode's own line period.
TEST(Slant, PulsesOfAReceiverThatFollowsThemAgainstTheModesPeriod) {
    const double period = rx::SentLinePeriod(22);  // Robot 36
    for (double ppm : {-300.0, 0.0, 300.0}) {
        SCOPED_TRACE(ppm);
        rx::SlantBegin(0, period);
        const double true_period = period / (1.0 + ppm * 1e-6);
        for (int k = 0; k < 240; ++k) {
            rx::SlantLine(true_period + (k % 3) * 700.0);
            rx::SlantAddPulse(1000.0 + k * true_period, 9.0);
        }
        EXPECT_NEAR(rx::SlantPpm(), ppm, 1.0);
        EXPECT_NEAR(rx::SlantClockError(rx::SlantPpm()), rx::SlantPpm(), 1e-9);
    }
    // Against a free-running line 3 units longer than the one sent, the
    // clock's own error is told apart from what straightens the picture.
    Train(300.0, 256);
    rx::g_slant.sent_period = kPeriod - 3.0;
    const double ppm = rx::SlantPpm();
    EXPECT_NEAR(ppm, 300.0, 3.0);
    EXPECT_NEAR(rx::SlantClockError(ppm), ppm - 3.0 / kPeriod * 1e6, 0.1);
    rx::SlantReset();
}

// The sent line periods the measurement uses are the transmitter's: the
// spacing of the line syncs in its elements, mode by mode.
TEST(Slant, SentLinePeriodsAreTheTransmittersOwn) {
    static std::vector<std::pair<uint16_t, uint32_t>> elements;
    for (uint16_t m = 0; m < 24; ++m) {
        SCOPED_TRACE(m);
        core::ResetConfigState();
        core::g_config.block = core::DefaultImage();
        core::TakeLiveCopies();
        ui::UseVideoMode(274, 4);
        core::g_config.live.CurrentMode = m;
        elements.clear();
        tx::g_enc.element_hook = [](uint16_t tone, uint32_t dur) { elements.push_back({tone, dur}); };
        std::vector<int16_t> samples;
        tx::RenderToSamples(8000, samples);
        tx::g_enc.element_hook = nullptr;
        ASSERT_GT(elements.size(), 700u);
        const uint16_t sync = elements[650].first;  // the header's 1200 Hz break
        std::vector<uint64_t> starts;
        uint64_t t = 0;
        uint16_t previous = 0;
        for (const auto& [tone, dur] : elements) {
            if (tone == sync && previous != sync) starts.push_back(t);
            previous = tone;
            t += dur;
        }
        const std::size_t n = starts.size();
        ASSERT_GT(n, 100u);
        const double spacing = static_cast<double>(starts[n - 2] - starts[n / 2]) / static_cast<double>(n - 2 - n / 2);
        EXPECT_NEAR(rx::SentLinePeriod(m), spacing, 1.0);
    }
    EXPECT_EQ(rx::SentLinePeriod(200), 0.0);
    core::ResetConfigState();
}

}  // namespace
