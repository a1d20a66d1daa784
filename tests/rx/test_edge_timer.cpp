// Edge-timing demodulator: the frequency table, the smoothing filter, samples
// of steady tones, the first edge, the timer tick's filling of silence and the
// count passing through zero between ticks.
#include <gtest/gtest.h>

#include <vector>

#include "rx_fixture.h"

namespace {

using rx::g_demod;

std::vector<uint16_t> g_values;     // FrequencyValue of every sample
std::vector<uint16_t> g_filtered;
std::vector<uint32_t> g_exact;      // exact mean half-period, 1/256 units
void Record() {
    g_values.push_back(g_demod.sample_value);
    g_exact.push_back(g_demod.exact_period);
    g_filtered.push_back(g_demod.FilteredValue);
}

// A demodulator on its own, samples of `interval` units going to Record.
void StartDemod(uint16_t interval) {
    g_demod = rx::DemodState{};
    g_demod.SampleInterval = interval;
    rx::ResetDemodulator();
    rx::g_sample_sink = &Record;
    g_values.clear();
    g_filtered.clear();
    g_exact.clear();
}

struct RestoreSink : ::testing::Test {
    void TearDown() override { rx::g_sample_sink = &rx::DecodeSample; }
};

uint16_t Convert(uint16_t half_period) {
    g_demod.sample_value = half_period;
    rx::ConvertSample();
    return g_demod.sample_value;
}

TEST(FrequencyTable, TellingEntriesAndFixedOnes) {
    struct Case { uint16_t p, v; };
    const Case cases[] = {
        {468, 0},   {469, 1},   {482, 24},  {519, 80},  {520, 80},  {521, 84},  {579, 157},
        {628, 208}, {661, 239}, {793, 335}, {795, 335}, {796, 335}, {797, 339}, {798, 339},
        {918, 401}, {964, 421}, {994, 433}, {996, 434}, {999, 435}, {1085, 465}, {1254, 512},
        {1255, 512},
    };
    for (const Case& c : cases) EXPECT_EQ(rx::FrequencyTable[c.p - 468], c.v) << "p = " << c.p;
    // Lower tones give higher values: the table never falls with the half-period.
    for (size_t i = 1; i < rx::FrequencyTable.size(); ++i)
        EXPECT_GE(rx::FrequencyTable[i], rx::FrequencyTable[i - 1]) << "p = " << i + 468;
}

TEST_F(RestoreSink, ConvertSampleClampsAndSubtractsThePeriodOffset) {
    StartDemod(1100);
    EXPECT_EQ(Convert(994), 433);  // 1200 Hz
    EXPECT_EQ(Convert(795), 335);  // 1500 Hz
    EXPECT_EQ(Convert(628), 208);  // 1900 Hz
    EXPECT_EQ(Convert(519), 80);   // 2300 Hz
    EXPECT_EQ(Convert(2000), 512);
    EXPECT_EQ(Convert(100), 0);
    g_demod.PeriodOffset = 38;
    EXPECT_EQ(Convert(994 + 38), 433);
    EXPECT_EQ(Convert(20), 512);   // a mean below the offset wraps around to the top
}

TEST_F(RestoreSink, FilterFromTheResetState) {
    StartDemod(1100);
    // From the reset state (W1 0, W2 = W3 = W4 = 1335) a steady 433 settles at 434.
    for (int i = 0; i < 200; ++i) Convert(994);
    EXPECT_EQ(g_demod.FilteredValue, 434);
    // A steady 208 settles inside the dead band just below it.
    for (int i = 0; i < 200; ++i) Convert(628);
    const uint16_t settled = g_demod.FilteredValue;
    EXPECT_GE(settled, 205);
    EXPECT_LE(settled, 209);
    for (int i = 0; i < 20; ++i) {
        Convert(628);
        EXPECT_EQ(g_demod.FilteredValue, settled);
    }
    // A step from 208 to 433: the first value above 384 is the sixth sample, then an overshoot.
    std::vector<uint16_t> step;
    for (int i = 0; i < 40; ++i) {
        Convert(994);
        step.push_back(g_demod.FilteredValue);
    }
    int first_above = -1;
    for (int i = 0; i < 40 && first_above < 0; ++i)
        if (step[static_cast<size_t>(i)] > 384) first_above = i;
    EXPECT_EQ(first_above, 5);
    uint16_t peak = 0;
    for (uint16_t v : step) peak = v > peak ? v : peak;
    EXPECT_GT(peak, 434);
    EXPECT_LE(peak, 445);
    EXPECT_EQ(step.back(), 434);
}

TEST_F(RestoreSink, SteadyTonesWithWholeEighths) {
    // With a SampleInterval of 1024 (divisor 16) and half-periods that are whole
    // multiples of 8, every sample's weighted mean is exactly the half-period.
    for (const uint16_t p : {uint16_t{520}, uint16_t{624}, uint16_t{792}, uint16_t{992}, uint16_t{1088}}) {
        StartDemod(1024);
        rxtest::Feeder f;
        f.Tone(p, 400000);
        ASSERT_GT(g_values.size(), 300u);
        for (size_t i = 1; i < g_values.size(); ++i)
            ASSERT_EQ(g_values[i], rx::FrequencyTable[p - 468]) << "p " << p << " sample " << i;
    }
}

TEST_F(RestoreSink, SteadyTonesAtMartinTiming) {
    // At PixelTime 1100 the divisor is 17 and each part of a half-cycle loses up
    // to 7 units to the divisions by 8: at 1200 Hz the values alternate between
    // 432 and 435; the division by 17 instead of 17.19 lifts
    // the means by 1 %, the truncation lowers them most at the highest tones.
    StartDemod(1100);
    rxtest::Feeder f;
    f.Tone(994, 1000000);
    bool seen432 = false, seen435 = false;
    for (size_t i = 1; i < g_values.size(); ++i) {
        ASSERT_TRUE(g_values[i] == 432 || g_values[i] == 435) << g_values[i];
        seen432 = seen432 || g_values[i] == 432;
        seen435 = seen435 || g_values[i] == 435;
    }
    EXPECT_TRUE(seen432 && seen435);
    for (const uint16_t p : {uint16_t{795}, uint16_t{628}, uint16_t{519}}) {
        StartDemod(1100);
        rxtest::Feeder g;
        g.Tone(p, 1000000);
        ASSERT_GT(g_values.size(), 800u);
        const int exact = rx::FrequencyTable[p - 468];
        for (size_t i = 1; i < g_values.size(); ++i) {
            EXPECT_LE(g_values[i], exact + 6) << p;
            EXPECT_GE(g_values[i], exact - 24) << p;
        }
    }
}

TEST_F(RestoreSink, MixedHalfCyclesAreWeightedByTheirTime) {
    // Half-cycles alternating 640 and 896 units against samples of 1024: each
    // sample is the time-weighted mean of the half-periods covering it (all
    // parts whole eighths, so the integer arithmetic is exact).
    StartDemod(1024);
    rxtest::Feeder f;
    for (int i = 0; i < 200; ++i) {
        f.Tone(640, 640);
        f.Tone(896, 896);
    }
    auto period_at = [](uint64_t t) { return (t % 1536) < 640 ? 640u : 896u; };
    ASSERT_GT(g_values.size(), 250u);
    for (size_t k = 0; k < 250; ++k) {
        uint64_t weighted = 0;
        for (uint64_t t = k * 1024; t < (k + 1) * 1024; ++t) weighted += period_at(t);
        const uint16_t mean = static_cast<uint16_t>(weighted / 1024);
        ASSERT_EQ(g_values[k], rx::FrequencyTable[mean - 468]) << "sample " << k << " mean " << mean;
    }
}

TEST_F(RestoreSink, ExactMeanKeepsEveryClockUnit) {
    // Half-cycles of 523 and 781 units (no whole eighths) against samples of
    // 448 (a PD 120 element): beside the 16-bit mean, each sample's exact
    // time-weighted mean half-period, to 1/256 of a unit; a steady tone reads
    // its own half-period in every sample.
    StartDemod(448);
    rxtest::Feeder f;
    for (int i = 0; i < 300; ++i) {
        f.Tone(523, 523);
        f.Tone(781, 781);
    }
    auto period_at = [](uint64_t t) { return (t % 1304) < 523 ? 523u : 781u; };
    ASSERT_GT(g_exact.size(), 700u);
    int off_by_steps = 0;
    for (size_t k = 0; k < 700; ++k) {
        uint64_t weighted = 0;
        for (uint64_t t = k * 448; t < (k + 1) * 448; ++t) weighted += period_at(t);
        ASSERT_EQ(g_exact[k], weighted * 256 / 448) << "sample " << k;
        if (g_values[k] != rx::FrequencyTable[weighted / 448 - 468]) ++off_by_steps;
    }
    EXPECT_GT(off_by_steps, 100);  // where the steps of 8 units tell
    StartDemod(448);
    rxtest::Feeder g;
    g.Tone(523, 400000);
    ASSERT_GT(g_exact.size(), 800u);
    for (size_t i = 1; i < g_exact.size(); ++i) ASSERT_EQ(g_exact[i], 523u * 256u) << "sample " << i;
    // After a silence (the ticks fill the samples before them, the first
    // edge's long span the rest) every exact mean stays within the design's
    // half-periods, and the tone reads its own again.
    StartDemod(448);
    rxtest::Feeder h;
    h.Tone(523, 50000);
    h.Silence(2 * rxtest::kTickUnits - 144 - h.end);
    const std::size_t before = g_exact.size();
    h.Tone(470, 200000);
    ASSERT_GT(g_exact.size(), before + 100);
    for (size_t i = before; i < g_exact.size(); ++i) {
        ASSERT_LE(g_exact[i], 1255u * 256u) << "sample " << i;
        ASSERT_GE(g_exact[i], 470u * 256u) << "sample " << i;
    }
    for (size_t i = g_exact.size() - 100; i < g_exact.size(); ++i) ASSERT_EQ(g_exact[i], 470u * 256u) << "sample " << i;
}

TEST_F(RestoreSink, FirstEdgePeriod) {
    StartDemod(1100);
    rx::EdgeTimer(rxtest::Feeder::CountAt(5000));
    EXPECT_EQ(g_demod.edge_period, 1255);
    StartDemod(1100);
    rx::EdgeTimer(rxtest::Feeder::CountAt(800));
    EXPECT_EQ(g_demod.edge_period, 800);
}

TEST_F(RestoreSink, CountThroughZeroBetweenTicksGivesNoHugePeriod) {
    StartDemod(1100);
    rxtest::Feeder f;
    // Edges every 1000 units over five tick periods: the count passes through 0
    // in the middle of every tick period.
    f.Tone(1000, 5 * rxtest::kTickUnits);
    std::vector<uint16_t> periods;
    StartDemod(1100);
    rxtest::Feeder g;
    for (int i = 0; i < 655; ++i) {
        g.Tone(1000, 1000);
        periods.push_back(g_demod.edge_period);
    }
    for (size_t i = 1; i < periods.size(); ++i) ASSERT_EQ(periods[i], 1000) << "edge " << i;
    EXPECT_GT(g.next_tick, 4 * rxtest::kTickUnits);  // several ticks and wraps were crossed
    for (size_t i = 1; i < g_values.size(); ++i) ASSERT_NEAR(g_values[i], rx::FrequencyTable[1000 - 468], 3);
}

TEST_F(RestoreSink, TickFillsSilenceWithMidGrey) {
    // No edge at all: the first tick finds the first sample long overdue and
    // supplies one 627 sample per interval that lies wholly before the tick.
    StartDemod(1100);
    rx::TickHandler();
    unsigned expected = 0;
    for (unsigned k = 1; (k + 1) * 1100u < rxtest::kTickUnits; ++k) ++expected;
    EXPECT_EQ(g_values.size(), expected);
    for (uint16_t v : g_values) EXPECT_EQ(v, rx::FrequencyTable[627 - 468]);
    // The next tick goes on at the same rate.
    g_values.clear();
    rx::TickHandler();
    EXPECT_NEAR(static_cast<double>(g_values.size()), 131072.0 / 1100.0, 1.0);
}

TEST_F(RestoreSink, TickWaitsUntilASampleIsOverdueByHalfAWrap) {
    struct Case { uint64_t gap; bool fills; };
    for (const Case c : {Case{0x7000, false}, Case{0x9000, true}}) {
        StartDemod(1100);
        rxtest::Feeder f;
        // Edges up to a point such that the tick comes `gap` units after the due sample.
        const uint64_t tick = rxtest::kTickUnits;
        // The running sample is due at the first multiple of 1100 after the last edge.
        const uint64_t last_edge = ((tick - c.gap) / 1100) * 1100 - 500;
        while (f.edge + 700 <= last_edge) f.Tone(700, 700);
        const size_t before = g_values.size();
        const uint64_t due = ((f.edge / 1100) + 1) * 1100;
        ASSERT_LT(due, tick);
        f.TicksUpTo(tick);
        if (tick - due > 0x8000) EXPECT_GT(g_values.size(), before) << c.gap;
        else EXPECT_EQ(g_values.size(), before) << c.gap;
        EXPECT_EQ(tick - due > 0x8000, c.fills);
    }
}

}  // namespace
