// Tone tables and Blend: the table rows against the frequency rule, the
// root table against 100 sqrt(i), Blend's end points, its guard against a
// negative root argument, hand-worked cases, and every tone pair in range.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tx/tone_tables.h"

namespace {

TEST(ToneTables, PixelTonesFollowTheFrequencyRule) {
    for (int v = 0; v < 256; ++v) {
        const double ideal = 1193182.0 / (1500.0 + 3.125 * v);
        EXPECT_LE(std::fabs(tx::PixelToneTable[static_cast<std::size_t>(v)] - std::round(ideal)), 1.0) << v;
        if (v > 0) {
            EXPECT_LE(tx::PixelToneTable[static_cast<std::size_t>(v)], tx::PixelToneTable[static_cast<std::size_t>(v - 1)]) << v;
        }
    }
    const std::pair<int, int> rows[] = {{0, 795}, {1, 793}, {32, 746}, {64, 701}, {96, 663}, {128, 628},
                                        {160, 597}, {192, 568}, {224, 542}, {240, 531}, {248, 524},
                                        {250, 523}, {251, 522}, {252, 522}, {253, 521}, {254, 520}, {255, 519}};
    for (auto [v, d] : rows) EXPECT_EQ(tx::PixelToneTable[static_cast<std::size_t>(v)], d) << v;
}

TEST(ToneTables, RootTableIsHundredTimesTheRootWithFourLowEntries) {
    const std::set<int> low = {13, 35, 55, 58};
    for (int i = 0; i <= 100; ++i) {
        const int want = static_cast<int>(std::lround(100.0 * std::sqrt(i))) - (low.count(i) ? 1 : 0);
        EXPECT_EQ(tx::RootTable[static_cast<std::size_t>(i)], want) << i;
    }
}

TEST(Blend, HandWorkedCases) {
    struct Case { uint16_t a, b; int32_t c; uint16_t want; };
    const Case cases[] = {
        {795, 994, 795, 795},    // c = a: the old tone
        {795, 994, 2000, 795},   // c > a
        {795, 994, 400, 903},    // R = 665664 -> RootTable[66] = 812
        {994, 1084, 500, 1037},  // b > 1000: R = 986400 -> RootTable[98] = 990
        {519, 994, 517, 517},    // R = 1764 -> RootTable[17] / 10 = 41
        {519, 994, 518, 519},    // R = -136: no root, the old tone
        {627, 627, 300, 627},    // an unchanged tone stays exact (the table alone would give 621)
    };
    for (const Case& c : cases) EXPECT_EQ(tx::Blend(c.a, c.b, c.c), c.want) << c.a << " " << c.b << " " << c.c;
    EXPECT_EQ(tx::BlendRootIndex(519, 994, 518), -1);
}

TEST(Blend, EveryToneNearItsTargetAtZeroAndInsideTheTable) {
    std::set<uint16_t> tones = {tx::kTone1200, tx::kTone1500, tx::kTone1900, tx::kTone2300, tx::kTone1100, tx::kTone1300};
    for (uint16_t d : tx::PixelToneTable) tones.insert(d);
    for (uint16_t a : tones) {
        for (uint16_t b : tones) {
            EXPECT_EQ(tx::Blend(a, b, a), a);
            // c = 0: b within the root table's rounding (index truncation at R / 10000).
            EXPECT_LE(std::abs(tx::Blend(a, b, 0) - b), 6) << a << " " << b;
            for (int32_t c = 0; c <= a; ++c) {
                const int idx = tx::BlendRootIndex(a, b, c);
                ASSERT_GE(idx, -1);
                ASSERT_LE(idx, 100) << a << " " << b << " " << c;
                const uint16_t r = tx::Blend(a, b, c);
                ASSERT_GE(r, 1) << a << " " << b << " " << c;
            }
        }
    }
}

}  // namespace
