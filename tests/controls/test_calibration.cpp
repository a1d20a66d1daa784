// Clock calibration arithmetic: hand-computed main and single-mode cases,
// the exact change of the mean element time, round trips, the split never 0,
// hostile records, and the line periods of the shipped default table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "controls/calibration.h"
#include "core/config.h"

namespace {

using controls::Direction;

struct Table {
    core::ModeRecord m[core::kModeCount];
};

Table Measured() {
    Table t;
    std::memcpy(t.m, core::MeasuredModeTable(), sizeof t.m);
    return t;
}

// Our own seeded generator, so every run sees the same cases.
struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Scan length when the transmitter walks columns x0, x0 + step, ... below 319
// and every element after the one at column bump lasts one unit more.
uint64_t Scan(const core::ModeRecord& r, int x0, int step, int bump, int per_column = 1) {
    uint64_t sum = 0;
    uint64_t dur = r.PixelTime;
    for (int x = x0; x < 319; x += step) {
        sum += dur * static_cast<uint64_t>(per_column);
        if (x == bump) dur = r.PixelTime + 1u;
    }
    return sum;
}

// One line in steady state (not the first), element by element as the
// transmitter sends it: the sync or separator phases in ticks, the scans in
// elements with the split rule, and the overshoot that shortens a sync.
uint64_t LineUnits(const core::ModeRecord& r, int mode) {
    const int xstep       = r.LastPixel < 300 ? 2 : 1;
    const int bump        = r.PixelSplit * xstep;
    const int chroma_bump = bump & ~1;
    const uint64_t tick   = r.TickTime;
    switch (r.ModeType) {
        case 1:
            return r.SyncTicks * tick + Scan(r, 0, xstep, bump);
        case 3: {
            const int cstep     = r.HalfChroma ? 2 : 1;
            const uint64_t sync = (r.SyncTicks - (r.HalfChroma ? 1u : 0u)) * tick;
            return sync + Scan(r, 0, cstep, chroma_bump) +
                   Scan(r, 0, 1, bump, r.DoubleGreen ? 2 : 1) + Scan(r, 0, cstep, chroma_bump);
        }
        case 4:
            return r.SyncTicks * tick + r.PixelTime + Scan(r, xstep, xstep, bump) +
                   2 * Scan(r, 0, xstep, bump);
        case 5:
            return 3 * Scan(r, 0, xstep, bump) + r.SyncTicks * tick;
        case 6: {
            const uint64_t overshoot = mode == 20 ? 0 : 1;
            return (r.SyncTicks - overshoot) * tick + Scan(r, 0, xstep, bump) +
                   r.SeparatorTicks * tick + Scan(r, 0, 2 * xstep, chroma_bump);
        }
        case 7:
            return (r.SyncTicks - 1u) * tick + Scan(r, 0, xstep, bump) +
                   2 * (r.SeparatorTicks * tick + Scan(r, 0, 2 * xstep, chroma_bump));
        default:
            return 0;
    }
}

double LineMs(const core::ModeRecord& r, int mode) {
    return static_cast<double>(LineUnits(r, mode)) * 1000.0 / 2386364.0;
}

TEST(Calibration, MainCalibrationOfMartinM1ByHand) {
    // n = 35, shorter: P = 2406, Q = 66596, M1 gets V = 50: split 240 -> 290.
    Table t = Measured();
    EXPECT_TRUE(controls::CorrectTiming(t.m, 0, 50, 15));
    EXPECT_EQ(+t.m[0].PixelTime, 1100);
    EXPECT_EQ(+t.m[0].PixelSplit, 290);
    EXPECT_EQ(+t.m[11].PixelTime, 1043);  // S1: V = 48 carries into the whole units
    EXPECT_EQ(+t.m[11].PixelSplit, 32);
    EXPECT_EQ(+t.m[22].PixelSplit, 155);  // Robot 36: V = 33 by the half-scan rule
    // The same slant the other way lengthens: M1 split 240 -> 190.
    Table u = Measured();
    EXPECT_TRUE(controls::CorrectTiming(u.m, 0, 15, 50));
    EXPECT_EQ(+u.m[0].PixelTime, 1100);
    EXPECT_EQ(+u.m[0].PixelSplit, 190);
    EXPECT_EQ(+u.m[11].PixelTime, 1044);
    EXPECT_EQ(+u.m[11].PixelSplit, 255);
}

TEST(Calibration, MainCalibrationChangesModes0To23InItsDirectionOnly) {
    const Table before = Measured();
    for (Direction dir : {Direction::Longer, Direction::Shorter}) {
        Table t = before;
        controls::MainCalibration(t.m, 11, 20, dir);
        for (int i = 0; i < core::kModeCount; ++i) {
            SCOPED_TRACE(i);
            const core::ModeRecord& a = before.m[i];
            const core::ModeRecord& b = t.m[i];
            // Mean element time in units of 1/D: p * D + (D - s).
            const int64_t d         = a.LastPixel;
            const int64_t old_total = a.PixelTime * d + d - a.PixelSplit;
            const int64_t new_total = b.PixelTime * d + d - b.PixelSplit;
            if (i >= 24) {
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
            } else if (dir == Direction::Longer) {
                EXPECT_GT(new_total, old_total);
            } else {
                EXPECT_LT(new_total, old_total);
            }
            EXPECT_GE(+b.PixelSplit, 1);
            EXPECT_LE(+b.PixelSplit, +b.LastPixel);
            // Nothing but the element timing moves.
            core::ModeRecord c = b;
            c.PixelTime        = a.PixelTime;
            c.PixelSplit       = a.PixelSplit;
            EXPECT_EQ(std::memcmp(&a, &c, sizeof a), 0);
        }
    }
}

TEST(Calibration, SingleModeCalibrationChangesOnlyItsMode) {
    // Mode 5 (N = 128), n = 10 longer: V = 8300 / 128 = 64; 13 <= 64 so
    // p 830 -> 831 and s = 13 + 319 - 64 = 268.
    const Table before = Measured();
    Table t            = before;
    EXPECT_TRUE(controls::CorrectTiming(t.m, 5, 100, 110));
    EXPECT_EQ(+t.m[5].PixelTime, 831);
    EXPECT_EQ(+t.m[5].PixelSplit, 268);
    for (int i = 0; i < core::kModeCount; ++i) {
        if (i != 5) {
            EXPECT_EQ(std::memcmp(&before.m[i], &t.m[i], sizeof t.m[i]), 0) << i;
        }
    }
    // Every mode but 0 and 11 has its divisor; a = b changes nothing.
    for (uint16_t m = 0; m < core::kModeCount; ++m) {
        EXPECT_EQ(controls::SingleModeDivisor(m) == 0, m == 0 || m == 11) << m;
    }
    Table same = before;
    EXPECT_FALSE(controls::CorrectTiming(same.m, 5, 40, 40));
    EXPECT_EQ(std::memcmp(&same, &before, sizeof same), 0);
}

TEST(Calibration, ElementTimingChangesByExactlyVOverD) {
    Lcg rng{12345};
    for (int i = 0; i < 20000; ++i) {
        core::ModeRecord r;
        r.LastPixel             = (rng.Next() & 1) ? 319 : 160;
        r.PixelTime             = static_cast<uint16_t>(600 + rng.Next() % 2000);
        r.PixelSplit            = static_cast<uint16_t>(1 + rng.Next() % r.LastPixel);
        const uint32_t v        = rng.Next() % 3000;
        const int64_t d         = r.LastPixel;
        const int64_t total     = r.PixelTime * d + d - r.PixelSplit;
        core::ModeRecord longer = r;
        controls::ChangeElementTiming(longer, v, Direction::Longer);
        core::ModeRecord back = longer;
        controls::ChangeElementTiming(back, v, Direction::Shorter);
        ASSERT_GE(+longer.PixelSplit, 1);
        ASSERT_LE(+longer.PixelSplit, +r.LastPixel);
        ASSERT_EQ(+longer.PixelTime * d + d - longer.PixelSplit, total + v);
        // The shorter step undoes the longer one exactly.
        ASSERT_EQ(+back.PixelTime, +r.PixelTime) << r.PixelSplit << " " << v;
        ASSERT_EQ(+back.PixelSplit, +r.PixelSplit) << r.PixelSplit << " " << v;
    }
}

TEST(Calibration, SplitNeverBecomesZero) {
    struct Case {
        uint16_t p, s, d;
        uint32_t v;
        Direction dir;
        uint16_t want_p, want_s;
    };
    const Case cases[] = {
        {1000,   0, 319, 319,  Direction::Longer, 1001,   1}, // 0 + 319 - 319 = 0 -> 1
        {1000,   0, 319,   0, Direction::Shorter, 1000,   1}, // 0 + 0 stays 0 -> 1
        {1000, 319, 319, 319, Direction::Shorter,  999, 319},
        {1000,   5, 160,   5,  Direction::Longer, 1001, 160},
        {1000, 160, 160, 160,  Direction::Longer, 1001, 160}, // not s > V: p + 1, s = D
    };
    for (const Case& c : cases) {
        core::ModeRecord r;
        r.PixelTime  = c.p;
        r.PixelSplit = c.s;
        r.LastPixel  = c.d;
        controls::ChangeElementTiming(r, c.v, c.dir);
        EXPECT_EQ(+r.PixelTime, c.want_p) << c.s << " " << c.v;
        EXPECT_EQ(+r.PixelSplit, c.want_s) << c.s << " " << c.v;
    }
}

TEST(Calibration, HostileRecordsNeitherHangNorDivideByZero) {
    Table t            = Measured();
    t.m[3].LastPixel   = 0;  // no modulus: left alone
    t.m[4].ModeType    = 9;  // no scan count: left alone
    t.m[8].ModeType    = 3;
    t.m[12].ModeType   = 3;  // an SC-2 type outside modes 7-10: left alone
    t.m[6].LastPixel   = 1;  // the largest number of carries per unit
    t.m[6].PixelTime   = 65535;
    t.m[6].PixelSplit  = 1;
    const Table before = t;
    controls::MainCalibration(t.m, 0, 317, Direction::Longer);
    EXPECT_EQ(std::memcmp(&t.m[3], &before.m[3], sizeof t.m[3]), 0);
    EXPECT_EQ(std::memcmp(&t.m[4], &before.m[4], sizeof t.m[4]), 0);
    EXPECT_EQ(std::memcmp(&t.m[12], &before.m[12], sizeof t.m[12]), 0);
    EXPECT_EQ(+t.m[6].PixelSplit, 1);
    // A reference record of zeros still returns with every split in range.
    Table z = Measured();
    z.m[0]  = core::ModeRecord{};
    controls::MainCalibration(z.m, 0, 317, Direction::Shorter);
    controls::SingleModeCalibration(z.m, 30, 5, Direction::Shorter);  // no such mode
    for (int i = 1; i < 24; ++i) EXPECT_GE(+z.m[i].PixelSplit, 1) << i;
}

TEST(Calibration, ShippedDefaultMeetsThePublishedLinePeriods) {
    struct Published {
        int mode;
        double ms;
    };
    const Published published[] = {
        { 0,  446.446},
        {11,  428.220},
        {15, 1050.300},
        {22,  150.000},
        {23,  300.000}
    };
    const core::ConfigBlock& d = core::DefaultImage();
    for (const Published& p : published) {
        const double ms = LineMs(d.ModeTable[p.mode], p.mode);
        EXPECT_LT(std::fabs(ms - p.ms) / p.ms, 10e-6) << "mode " << p.mode << ": " << ms << " ms";
    }
    // The measured table was about 140 ppm long: M1 446.509 ms.
    EXPECT_NEAR(LineMs(core::MeasuredModeTable()[0], 0), 446.509, 0.0005);
}

}  // namespace
