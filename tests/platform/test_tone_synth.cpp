// The channel-2 synthesiser: half periods exact in clock units and visible
// as such in the samples, a divisor taking effect at the next boundary, 0 as
// 65 536, every rate from 8000 to 192000 (resampled below 44 100), silence
// with the timing kept, and samples streamed in blocks as they are made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/sym_fir.h"
#include "platform/tone_synth.h"
#include "platform/block_spectrum.h"

namespace {

struct Capture {
    std::vector<int16_t> samples;
    int calls = 0;
    std::size_t largest = 0;
};

bool Take(void* ctx, const int16_t* s, std::size_t n) {
    auto* c = static_cast<Capture*>(ctx);
    c->samples.insert(c->samples.end(), s, s + n);
    ++c->calls;
    c->largest = std::max(c->largest, n);
    return true;
}

// Zero crossings by linear interpolation, in clock units.
std::vector<double> Crossings(const std::vector<int16_t>& s, int rate) {
    std::vector<double> out;
    for (std::size_t k = 1; k < s.size(); ++k) {
        const double a = s[k - 1], b = s[k];
        if ((a < 0 && b >= 0) || (a >= 0 && b < 0)) {
            const double t = static_cast<double>(k - 1) + a / (a - b);
            out.push_back((t + 0.5) * platform::kClockUnitsPerSecond / rate);
        }
    }
    return out;
}

TEST(ToneSynth, EdgesLandExactlyOnTheBoundaries) {
    platform::ToneSynthSetWave(platform::ToneWave::Square);
    Capture c;
    ASSERT_TRUE(platform::ToneSynthStart(48000, {&c, Take}, true, 627));
    const uint16_t divisors[] = {627, 994, 519, 795, 1084, 917, 600, 0, 700};
    std::vector<uint64_t> boundaries;
    for (int round = 0; round < 40; ++round) {
        for (uint16_t d : divisors) {
            platform::ToneSynthLoad(d);
            boundaries.push_back(platform::ToneSynthWaitBoundary());
        }
    }
    ASSERT_TRUE(platform::ToneSynthFinish());
    // The first half period is the start divisor; a divisor loaded during a
    // half period sets the length of the one after the next boundary.
    EXPECT_EQ(boundaries[0], 627u);
    const std::size_t n = sizeof divisors / sizeof divisors[0];
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const uint16_t d = divisors[i % n];
        EXPECT_EQ(boundaries[i + 1] - boundaries[i], d == 0 ? 65536u : d) << i;
    }
    // Each sample is the wave's mean over its interval: an intermediate value
    // places its edge, which must be the boundary itself.
    const double amp = platform::kToneAmplitude;
    const double unit_per_sample = static_cast<double>(platform::kClockUnitsPerSecond) / 48000;
    std::size_t matched = 0;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const double t = static_cast<double>(boundaries[i]) / unit_per_sample;  // in samples
        const auto k = static_cast<std::size_t>(t);
        const double e = t - static_cast<double>(k);
        if (e < 1e-6) continue;  // an edge on a sample boundary leaves no trace
        const double level_before = (i % 2 == 0) ? 1.0 : -1.0;
        const double expect = level_before * amp * (2.0 * e - 1.0);
        EXPECT_NEAR(c.samples[k], expect, 0.51) << i;
        ++matched;
    }
    EXPECT_GT(matched, 300u);
    platform::ToneSynthSetWave(platform::ToneWave::Sine);
}

// The sine: steady tones cross zero on the half-period boundaries (away from
// the changes, where the low-pass spreads each change over its length), the
// stream keeps the square wave's length, and its level is the sine's.
TEST(ToneSynth, SineCrossesZeroOnTheBoundaries) {
    ASSERT_EQ(platform::ToneSynthWave(), platform::ToneWave::Sine);
    for (int rate : {48000, 44100, 96000}) {
        SCOPED_TRACE(rate);
        Capture c;
        ASSERT_TRUE(platform::ToneSynthStart(rate, {&c, Take}, true, 627));
        const uint16_t tones[] = {627, 994, 519, 795, 1084, 917};
        std::vector<uint64_t> boundaries;
        std::vector<uint16_t> tone_of;
        for (int round = 0; round < 3; ++round)
            for (uint16_t d : tones)
                for (int h = 0; h < 80; ++h) {
                    platform::ToneSynthLoad(d);
                    boundaries.push_back(platform::ToneSynthWaitBoundary());
                    tone_of.push_back(d);
                }
        const uint64_t end = boundaries.back();
        ASSERT_TRUE(platform::ToneSynthFinish());
        EXPECT_NEAR(static_cast<double>(c.samples.size()), static_cast<double>(end) * rate / platform::kClockUnitsPerSecond, 2.0);
        const auto x = Crossings(c.samples, rate);
        std::size_t checked = 0;
        for (std::size_t i = 0; i < boundaries.size(); ++i) {
            const std::size_t in_run = i % 80;
            if (in_run < 40 || in_run > 60) continue;  // the middle of each steady run
            const double b = static_cast<double>(boundaries[i]);
            const auto near = std::min_element(x.begin(), x.end(), [&](double p, double q) {
                return std::fabs(p - b) < std::fabs(q - b);
            });
            ASSERT_NE(near, x.end());
            EXPECT_NEAR(*near, b, 1.0) << i << " tone " << tone_of[i];
            ++checked;
        }
        EXPECT_GT(checked, 300u);
        const int peak = std::abs(*std::max_element(c.samples.begin(), c.samples.end(), [](int16_t a, int16_t b) {
            return std::abs(static_cast<int>(a)) < std::abs(static_cast<int>(b));
        }));
        EXPECT_NEAR(peak, platform::kToneAmplitude, platform::kToneAmplitude * 0.1);
    }
}

// Worst power above 3.2 kHz against the strongest bin, in dB.
double WorstAbove3200Db(const std::vector<int16_t>& s, int rate) {
    constexpr std::size_t n = spectrum::kSpectrumBlock;
    const std::vector<double> power = spectrum::BlockPower(s);
    const auto cut = static_cast<long>(3200.0 * n / rate) + 1;
    const double peak = *std::max_element(power.begin(), power.end());
    return 10 * std::log10(*std::max_element(power.begin() + cut, power.end()) / peak);
}

// The sine is made at a fraction of the render rate and interpolated up, a
// different fraction at each rate: the changes' splatter and the
// interpolation's images stay 50 dB under the tone over the whole band, and a
// steady tone's level is the render rate's mean of the sine (a sine of f
// averaged over samples of 1 / rate is sinc(f / rate) of its peak).
TEST(ToneSynth, SineIsCleanAndTrueInLevelAtEveryRenderRate) {
    ASSERT_EQ(platform::ToneSynthWave(), platform::ToneWave::Sine);
    const double units = platform::kClockUnitsPerSecond;
    for (int rate : {44100, 48000, 50000, 96000, 176400, 192000}) {
        SCOPED_TRACE(rate);
        Capture c;
        ASSERT_TRUE(platform::ToneSynthStart(rate, {&c, Take}, true, 1085));
        // Pixel-like changes between 1100 and 2300 Hz, every one to three
        // half periods, then steady runs of 1100 and 2300 Hz.
        uint32_t seed = 12345;
        while (platform::ToneSynthPosition() < 2ull * platform::kClockUnitsPerSecond) {
            seed = seed * 1103515245u + 12345u;
            const auto d = static_cast<uint16_t>(519 + (seed >> 8) % (1085 - 519));
            for (uint32_t h = 0; h <= (seed >> 20) % 3; ++h) {
                platform::ToneSynthLoad(d);
                platform::ToneSynthWaitBoundary();
            }
        }
        std::vector<uint64_t> steady;  // start and end of each steady run
        for (uint16_t d : {uint16_t{1085}, uint16_t{519}}) {
            platform::ToneSynthLoad(d);
            steady.push_back(platform::ToneSynthWaitBoundary());
            while (platform::ToneSynthPosition() < steady.back() + platform::kClockUnitsPerSecond / 4)
                platform::ToneSynthWaitBoundary();
            steady.push_back(platform::ToneSynthPosition());
        }
        ASSERT_TRUE(platform::ToneSynthFinish());
        EXPECT_LT(WorstAbove3200Db(c.samples, rate), -50.0);
        for (std::size_t run = 0; run < 2; ++run) {
            const double hz = units / (2.0 * (run == 0 ? 1085 : 519));
            const auto from = static_cast<std::size_t>(static_cast<double>(steady[2 * run]) / units * rate) + 2000;
            const auto to = static_cast<std::size_t>(static_cast<double>(steady[2 * run + 1]) / units * rate) - 2000;
            ASSERT_LT(to, c.samples.size());
            double sum = 0;
            for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(c.samples[i]) * c.samples[i];
            const double peak = std::sqrt(2.0 * sum / static_cast<double>(to - from));
            const double x = M_PI * hz / rate;
            EXPECT_NEAR(peak, platform::kToneAmplitude * std::sin(x) / x, 0.002 * platform::kToneAmplitude) << hz;
        }
    }
}

// The output low-pass's two-chain kernel: the symmetric filter's output, and
// the same bits from vectors of four and of eight (every machine the same).
TEST(ToneSynth, TwoChainKernelIsTheFilterAtEitherWidth) {
    for (std::size_t n : {33u, 41u, 97u, 193u}) {
        std::vector<float> x(n), half(n / 2 + 1);
        uint32_t seed = static_cast<uint32_t>(n);
        for (float& v : x) v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
        for (float& v : half) v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
        double want = 0;
        for (std::size_t i = 0; i < n; ++i) want += static_cast<double>(half[std::min(i, n - 1 - i)]) * x[i];
        const float narrow = platform::SymDot2T<platform::V4>(x.data(), half.data(), n);
        const float wide = platform::SymDot2T<platform::V8>(x.data(), half.data(), n);
        EXPECT_NEAR(narrow, want, 1e-5) << n;
        EXPECT_EQ(narrow, wide) << n;
    }
}

TEST(ToneSynth, EveryRateKeepsTheFrequencyAndTheLength) {
    for (int rate : {8000, 11025, 22050, 32000, 44100, 48000, 96000, 192000}) {
        Capture c;
        ASSERT_TRUE(platform::ToneSynthStart(rate, {&c, Take}, true, 795));
        uint64_t end = 0;
        while (end < 2ull * platform::kClockUnitsPerSecond) end = platform::ToneSynthWaitBoundary();
        ASSERT_TRUE(platform::ToneSynthFinish());
        EXPECT_NEAR(static_cast<double>(c.samples.size()), static_cast<double>(end) * rate / platform::kClockUnitsPerSecond, 2.0) << rate;
        const auto x = Crossings(c.samples, rate);
        ASSERT_GT(x.size(), 1000u) << rate;
        const double half = (x[x.size() - 100] - x[100]) / static_cast<double>(x.size() - 200);
        EXPECT_NEAR(platform::kClockUnitsPerSecond / (2.0 * half), 1193182.0 / 795, 0.5) << rate;
        // No sample clips, even through the resampler's ringing.
        for (int16_t v : c.samples) ASSERT_LT(std::abs(static_cast<int>(v)), 32767);
    }
    EXPECT_FALSE(platform::ToneSynthStart(7999, {}, true, 795));
    EXPECT_FALSE(platform::ToneSynthStart(192001, {}, true, 795));
}

// Below 44 100 Hz the resampled output is the same every time it is made
// (no random dither), and silence comes out as zeros.
TEST(ToneSynth, ResampledOutputIsReproducible) {
    for (int rate : {8000, 11025, 22050}) {
        Capture first, second, quiet;
        for (Capture* c : {&first, &second, &quiet}) {
            ASSERT_TRUE(platform::ToneSynthStart(rate, {c, Take}, c != &quiet, 627));
            const uint16_t divisors[] = {627, 994, 519, 795};
            for (int round = 0; round < 400; ++round) {
                platform::ToneSynthLoad(divisors[round % 4]);
                platform::ToneSynthWaitBoundary();
            }
            ASSERT_TRUE(platform::ToneSynthFinish());
        }
        EXPECT_EQ(first.samples, second.samples) << rate;
        ASSERT_FALSE(quiet.samples.empty());
        EXPECT_EQ(*std::max_element(quiet.samples.begin(), quiet.samples.end()), 0) << rate;
        EXPECT_EQ(*std::min_element(quiet.samples.begin(), quiet.samples.end()), 0) << rate;
    }
}

TEST(ToneSynth, SilenceKeepsTheTimingAndSamplesStream) {
    Capture loud, quiet;
    for (Capture* c : {&loud, &quiet}) {
        ASSERT_TRUE(platform::ToneSynthStart(48000, {c, Take}, c == &loud, 627));
        while (platform::ToneSynthPosition() < 10ull * platform::kClockUnitsPerSecond) platform::ToneSynthWaitBoundary();
        EXPECT_GT(c->calls, 50);  // handed on block by block while rendering
        ASSERT_TRUE(platform::ToneSynthFinish());
    }
    EXPECT_EQ(loud.samples.size(), quiet.samples.size());
    EXPECT_LE(loud.largest, 4096u);
    EXPECT_TRUE(std::all_of(quiet.samples.begin(), quiet.samples.end(), [](int16_t v) { return v == 0; }));
    EXPECT_FALSE(std::all_of(loud.samples.begin(), loud.samples.end(), [](int16_t v) { return v == 0; }));
}

bool Refuse(void*, const int16_t*, std::size_t) { return false; }

TEST(ToneSynth, AFailingSinkIsReported) {
    ASSERT_TRUE(platform::ToneSynthStart(48000, {nullptr, Refuse}, true, 627));
    while (platform::ToneSynthPosition() < platform::kClockUnitsPerSecond) platform::ToneSynthWaitBoundary();
    EXPECT_TRUE(platform::ToneSynthFailed());
    EXPECT_FALSE(platform::ToneSynthFinish());
}

}  // namespace
