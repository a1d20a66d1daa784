// The transmission as audio, measured from the samples by our own
// zero-crossing analysis: fixed tones, the VIS bits in order, and the line
// periods of Martin M1, Scottie S1 and Robot 36 against the element sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tx/tone_tables.h"
#include "tx/transmit.h"
#include "tx_fixture.h"

namespace {

constexpr int kRate = 48000;

// Every measurement holds for the sine (the default) and the square wave.
class TransmitAudio : public ::testing::TestWithParam<platform::ToneWave> {
protected:
    void SetUp() override { platform::ToneSynthSetWave(GetParam()); }
    void TearDown() override { platform::ToneSynthSetWave(platform::ToneWave::Sine); }
};

struct Rendered {
    std::vector<txtest::Element> elements;
    std::vector<double> edges;
    std::vector<double> deadline;  // time (units) of each call's deadline
};

Rendered Render(int mode, uint8_t level) {
    Rendered out;
    txtest::ResetStation(mode);
    ui::FillRect(0, 182, 319, 437, level, level, level);
    out.elements = txtest::ElementStream();
    txtest::ResetStation(mode);
    ui::FillRect(0, 182, 319, 437, level, level, level);
    std::vector<int16_t> samples;
    EXPECT_TRUE(tx::RenderToSamples(kRate, samples));
    out.edges = txtest::EdgeTimes(samples, kRate, platform::kToneAmplitude);
    // The pipeline starts primed: call k's deadline lies k - 2 header elements
    // after the start, then moves on by each DUR.
    double t = -2.0 * core::g_config.block.ModeTable[0].PixelTime;
    for (const auto& e : out.elements) {
        out.deadline.push_back(t);
        t += e.dur;
    }
    return out;
}

// Mean half period of the edges between two times.
double MeanHalf(const std::vector<double>& edges, double from, double to) {
    double first = -1, last = -1;
    int n = 0;
    for (double e : edges) {
        if (e < from || e > to) continue;
        if (first < 0) first = e;
        last = e;
        ++n;
    }
    return n < 2 ? 0.0 : (last - first) / (n - 1);
}

// The span in which the tone requested by calls [a, b) is heard (three calls
// later), trimmed by two calls on each side for the transitions.
double HeardFrom(const Rendered& r, std::size_t a) { return r.deadline[a + 4]; }
double HeardTo(const Rendered& r, std::size_t b) { return r.deadline[b]; }

TEST_P(TransmitAudio, FixedTonesWithinHalfAHertz) {
    const Rendered white = Render(16, 255);
    const Rendered black = Render(16, 0);
    auto hz = [](double half) { return platform::kClockUnitsPerSecond / (2.0 * half); };
    struct Case { const Rendered* r; std::size_t a, b; uint16_t d; };
    const std::size_t pic = txtest::kVisElements + 9 * (22 + 160) + 22;  // a scan below the header strip
    const Case cases[] = {
        {&white, 0, 650, tx::kTone1900},
        {&white, 650, 675, tx::kTone1200},
        {&white, txtest::kVisElements, txtest::kVisElements + 16, tx::kTone1200},
        {&white, pic, pic + 160, tx::kTone2300},
        {&black, pic, pic + 160, tx::kTone1500},
    };
    for (const Case& c : cases) {
        const double f = hz(MeanHalf(c.r->edges, HeardFrom(*c.r, c.a), HeardTo(*c.r, c.b)));
        EXPECT_NEAR(f, 1193182.0 / c.d, 0.5) << c.d;
    }
    // VIS bit tones: 1100 and 1300 Hz in the byte of Robot 8 b/w (0x82).
    const std::size_t bits = 1325 + 65;
    const double f0 = hz(MeanHalf(white.edges, HeardFrom(white, bits), HeardTo(white, bits + 65)));
    const double f1 = hz(MeanHalf(white.edges, HeardFrom(white, bits + 65), HeardTo(white, bits + 130)));
    EXPECT_NEAR(f0, 1193182.0 / tx::kTone1300, 0.5);
    EXPECT_NEAR(f1, 1193182.0 / tx::kTone1100, 0.5);
}

TEST_P(TransmitAudio, VisBitsInOrder) {
    for (int mode : {0, 11, 22, 4}) {
        const Rendered r = Render(mode, 128);
        uint8_t byte = 0;
        for (int bit = 0; bit < 10; ++bit) {
            const std::size_t a = 1325 + 65 * static_cast<std::size_t>(bit);
            const double half = MeanHalf(r.edges, HeardFrom(r, a), HeardTo(r, a + 65));
            if (bit == 0 || bit == 9) {
                EXPECT_NEAR(half, tx::kTone1200, 2.0) << mode << " bit " << bit;
            } else if (std::fabs(half - tx::kTone1100) < 5.0) {
                byte = static_cast<uint8_t>(byte | (1u << (bit - 1)));
            } else {
                EXPECT_NEAR(half, tx::kTone1300, 5.0) << mode << " bit " << bit;
            }
        }
        EXPECT_EQ(byte, core::kVisCodeTable[mode][0]) << mode;
    }
}

TEST_P(TransmitAudio, LinePeriodsWithinOneUnitOfTheElementSum) {
    for (int mode : {0, 11, 22}) {
        const Rendered r = Render(mode, 100);
        // Element-stream line period: the spacing of the sync starts.
        const auto starts = txtest::RunStarts(r.elements, tx::kTone1200, 5, txtest::kVisElements);
        ASSERT_GT(starts.size(), 200u);
        const auto t = txtest::ElementTimes(r.elements);
        const double want = static_cast<double>(t[starts.back()] - t[starts[1]]) / static_cast<double>(starts.size() - 2);
        // Audio: onsets of the 1200 Hz runs after the VIS header.
        const double vis_end = r.deadline[txtest::kVisElements + 3];
        std::vector<double> onsets;
        int run = 0;
        for (std::size_t i = 1; i < r.edges.size(); ++i) {
            if (r.edges[i - 1] < vis_end) continue;
            const double half = r.edges[i] - r.edges[i - 1];
            if (std::fabs(half - tx::kTone1200) < 30) {
                if (++run == 4) onsets.push_back(r.edges[i - 4]);
            } else {
                run = 0;
            }
        }
        ASSERT_EQ(onsets.size(), starts.size()) << mode;
        onsets.erase(onsets.begin());  // the first sync is longer in Robot 36
        EXPECT_NEAR(txtest::Slope(onsets), want, 1.0) << mode;
    }
}

TEST_P(TransmitAudio, FifteenBitWhiteSendsTableEntry248) {
    txtest::ResetStation(16, 0, 272, 2);
    ui::FillRect(0, 182, 319, 437, 255, 255, 255);
    EXPECT_EQ(ui::GetPixel(10, 300), 0xF8F8F8u);
    const auto s = txtest::ElementStream();
    // Row 33, the ninth line, lies below the header strip.
    const std::size_t pic = txtest::kVisElements + 9 * (22 + 160) + 22;
    for (std::size_t i = pic; i < pic + 160; ++i) EXPECT_EQ(s[i].tone, 524) << i;
    EXPECT_EQ(tx::PixelToneTable[248], 524);
}

// The header as a receiver hears it, timed from the first sample: runs of
// half periods near each tone, in order, with their lengths in milliseconds.
TEST_P(TransmitAudio, HeaderAsHeardFromTheFirstSample) {
    for (int mode : {0, 10, 22}) {
        SCOPED_TRACE(mode);
        txtest::ResetStation(mode);
        ui::FillRect(0, 182, 319, 437, 128, 128, 128);
        std::vector<int16_t> samples;
        ASSERT_TRUE(tx::RenderToSamples(kRate, samples));
        const auto edges = txtest::EdgeTimes(samples, kRate, platform::kToneAmplitude);
        ASSERT_GT(edges.size(), 2000u);
        const double ms = 1000.0 / platform::kClockUnitsPerSecond;
        // The first sample already belongs to the leader's first half period.
        // The leader's first half period starts at the first sample: its end is
        // the first crossing (the output filter's onset moves it a few units),
        // and its crest comes within the first quarter period.
        ASSERT_NEAR(edges[0], tx::kTone1900, 20.0);
        const std::size_t quarter = kRate / 1900 / 4 + 2;
        EXPECT_GT(*std::max_element(samples.begin(), samples.begin() + static_cast<long>(quarter)),
                  platform::kToneAmplitude * 0.8);
        // Segment boundaries: where the half period leaves the segment's tone.
        // A run ends with the last half period nearer its own tone than the next.
        const auto run_end = [&](std::size_t from, double half, double next) {
            std::size_t i = from;
            while (i + 1 < edges.size() &&
                   std::fabs(edges[i + 1] - edges[i] - half) < std::fabs(edges[i + 1] - edges[i] - next))
                ++i;
            return i;
        };
        const std::size_t leader1 = run_end(0, tx::kTone1900, tx::kTone1200);
        const std::size_t brk = run_end(leader1 + 1, tx::kTone1200, tx::kTone1900);
        const std::size_t leader2 = run_end(brk + 1, tx::kTone1900, tx::kTone1200);
        const double element = core::g_config.block.ModeTable[0].PixelTime * ms;
        // 650, 25 and 650 elements (299.6, 11.5 and 299.6 ms with the default
        // unit), each within one element; the leaders are the nominal 300 ms.
        EXPECT_NEAR(edges[leader1] * ms, 650 * element, element);
        EXPECT_NEAR((edges[brk] - edges[leader1]) * ms, 25 * element, element);
        EXPECT_NEAR((edges[leader2] - edges[brk]) * ms, 650 * element, element);
        EXPECT_NEAR(edges[leader1] * ms, 300.0, 2 * element);
        // Then ten bits of 65 elements from the leader's end: start, the VIS
        // byte lowest bit first, stop, each tone held over its middle.
        const uint8_t vis = core::kVisCodeTable[mode][0];
        for (int bit = 0; bit < 10; ++bit) {
            const double from = edges[leader2] + (65.0 * bit + 8) * element / ms;
            const double to = edges[leader2] + (65.0 * (bit + 1) - 8) * element / ms;
            const bool one = bit >= 1 && bit <= 8 && ((vis >> (bit - 1)) & 1) != 0;
            const uint16_t want = bit == 0 || bit == 9 ? tx::kTone1200 : one ? tx::kTone1100 : tx::kTone1300;
            EXPECT_NEAR(MeanHalf(edges, from, to), want, 2.0) << "bit " << bit;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Waves, TransmitAudio,
                         ::testing::Values(platform::ToneWave::Sine, platform::ToneWave::Square));

}  // namespace
