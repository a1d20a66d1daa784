// The element streams of the modes: VIS header and byte of all 27 modes,
// the line structures of the telling modes counted element by element, and
// the line periods of the shipped table against the published figures.
#include <cstdio>
#include <cstring>

#include "tx/tone_tables.h"
#include "tx_fixture.h"

namespace {

using txtest::Element;
using txtest::kVisElements;

// Checks the order, tone and duration of the elements a transmission is made of, without playing
// any audio. StreamOf sets up one mode with a noise picture and captures its elements as a vector.
// ExpectRuns and ExpectScan then walk that vector, each taking a start index and returning the one
// after what it checked, so calls must be chained in sending order. The tests skip the
// kVisElements header elements and compare the line structure with counts written out here or
// taken from the mode table. The last test turns durations into milliseconds and compares line
// periods.
struct ToneRun {
    uint16_t tone;
    std::size_t count;
    uint32_t dur;
};

// Checks that s[at..] holds the runs in order; returns the index after them.
std::size_t ExpectRuns(const std::vector<Element>& s, std::size_t at, const std::vector<ToneRun>& runs) {
    // Tone and duration are checked per element, so a run that is one too short shows up at the
    // exact index where the next run begins early. A short stream ends the walk with a single
    // failure instead of reading past the vector.
    for (const ToneRun& r : runs) {
        for (std::size_t i = 0; i < r.count; ++i, ++at) {
            if (at >= s.size()) {
                ADD_FAILURE() << "stream ends at " << at;
                return at;
            }
            EXPECT_EQ(s[at].tone, r.tone) << "element " << at;
            EXPECT_EQ(s[at].dur, r.dur) << "element " << at;
        }
    }
    return at;
}

// Elements of a scan: count picture elements, of which those after the split
// column last one unit longer; tones not checked.
std::size_t ExpectScan(const std::vector<Element>& s, std::size_t at, std::size_t count, std::size_t bumped,
                       uint32_t pixel_time) {
    for (std::size_t i = 0; i < count; ++i, ++at) {
        if (at >= s.size()) { ADD_FAILURE() << "stream ends"; return at; }
        // The longer elements sit at the end: with count 318 and bumped 28, indexes 290 to 317
        // expect one extra unit. Bumped must not exceed count, because the subtraction is unsigned
        // and would wrap.
        EXPECT_EQ(s[at].dur, pixel_time + (i >= count - bumped ? 1u : 0u)) << "element " << at;
        // Tone values fall as the frequency in their name rises, so the 2300 constant is the lower
        // bound and the 1500 constant the upper one.
        EXPECT_GE(s[at].tone, tx::kTone2300) << "element " << at;
        EXPECT_LE(s[at].tone, tx::kTone1500) << "element " << at;
    }
    return at;
}

std::vector<Element> StreamOf(int mode) {
    txtest::ResetStation(mode);
    // The seed differs per mode but is fixed, so a failing element index can be reproduced.
    txtest::FillWindowNoise(static_cast<uint32_t>(1000 + mode));
    return txtest::ElementStream();
}

TEST(ElementStream, EveryModeSendsItsVisHeader) {
    for (int mode = 0; mode < core::kModeCount; ++mode) {
        const auto s = StreamOf(mode);
        ASSERT_GE(s.size(), kVisElements) << mode;
        // The header is timed by the pixel time of record 0, whichever mode is being sent.
        const uint32_t unit = core::g_config.block.ModeTable[0].PixelTime;
        std::size_t at = ExpectRuns(s, 0, {{tx::kTone1900, 650, unit}, {tx::kTone1200, 25, unit},
                                           {tx::kTone1900, 650, unit}, {tx::kTone1200, 65, unit}});
        uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const uint16_t tone = s[at].tone;
            // A tone that is neither bit value stops the test here; otherwise it would pass
            // silently as a zero bit.
            ASSERT_TRUE(tone == tx::kTone1100 || tone == tx::kTone1300) << mode;
            for (int i = 0; i < 65; ++i) EXPECT_EQ(s[at + static_cast<std::size_t>(i)].tone, tone);
            // Bits arrive lowest first and the 1100 tone means one: 1100 in the first and third
            // groups only would give 1 + 4 = 5.
            if (tone == tx::kTone1100) byte = static_cast<uint8_t>(byte | (1u << bit));
            at += 65;
        }
        EXPECT_EQ(byte, core::kVisCodeTable[mode][0]) << mode;
        ExpectRuns(s, at, {{tx::kTone1200, 65, unit}});
        if (mode >= 24) {
            EXPECT_EQ(s.size(), kVisElements) << "SC-1 colour sends only the header";
        }
    }
}

TEST(ElementStream, MartinM1Line) {
    const auto s = StreamOf(0);
    const core::ModeRecord& m = core::g_config.block.ModeTable[0];
    ASSERT_EQ(m.PixelSplit, 290);  // the corrected default
    // With the split at 290 this is 28, so columns 291 to 318 of each scan last 1101 units instead
    // of 1100.
    const std::size_t bumped = 318 - m.PixelSplit;
    // The first scan is counted as 1 + 318 because its opening element has a fixed tone and is
    // checked as a run; a line is 969 elements.
    const std::size_t line = 12 + 1 + 318 + 319 + 319;
    ASSERT_EQ(s.size(), kVisElements + 256 * line);
    uint64_t first_line = 0;
    for (std::size_t row = 0; row < 256; ++row) {
        std::size_t at = kVisElements + row * line;
        const std::size_t start = at;
        at = ExpectRuns(s, at, {{tx::kTone1200, 12, 1050}, {tx::kTone2300, 1, 1100}});
        at = ExpectScan(s, at, 318, bumped, 1100);
        at = ExpectScan(s, at, 319, bumped, 1100);
        at = ExpectScan(s, at, 319, bumped, 1100);
        uint64_t sum = 0;
        for (std::size_t i = start; i < at; ++i) sum += s[i].dur;
        if (row == 0) first_line = sum;
        EXPECT_EQ(sum, first_line);
        // Stops after the first bad row, since a shifted index would make every later row fail as
        // well.
        if (testing::Test::HasFailure()) return;
    }
    // 12600 for the sync, 1052700 for the three scans and 84 for the longer elements make 1065384
    // units per line.
    EXPECT_EQ(first_line, 12u * 1050 + 3u * 319 * 1100 + 3 * bumped);
}

TEST(ElementStream, ScottieS1StartsWithGreenAndFlatFirstRed) {
    const auto s = StreamOf(11);
    const core::ModeRecord& m = core::g_config.block.ModeTable[11];
    const std::size_t bumped = 318 - m.PixelSplit;
    const std::size_t line = 319 * 3 + 22;
    ASSERT_EQ(s.size(), kVisElements + 255 * line);
    std::size_t at = kVisElements;
    EXPECT_NE(s[at].tone, tx::kTone1200);  // no sync before the first green scan
    at = ExpectScan(s, at, 319, bumped, m.PixelTime);
    at = ExpectScan(s, at, 319, bumped, m.PixelTime);
    at = ExpectRuns(s, at, {{tx::kTone1200, 21, 1040}, {tx::kTone1900, 1, 1040}});
    // In the first row, at now stands on the red scan, which must hold the one tone of level 128
    // throughout despite the noise picture.
    for (std::size_t i = 0; i < 319; ++i) EXPECT_EQ(s[at + i].tone, tx::PixelToneTable[128]);
    // The second row's red scan carries the picture again.
    bool varied = false;
    // Adding one line length, 979 elements, moves from the first red scan to the same place in the
    // second row.
    for (std::size_t i = 0; i < 319; ++i) varied |= s[at + line + i].tone != tx::PixelToneTable[128];
    EXPECT_TRUE(varied);
}

TEST(ElementStream, Sc2ScanLengths) {
    struct Case { int mode; std::size_t red, green, blue; };
    const Case cases[] = {{7, 160, 319, 160}, {8, 160, 319, 160}, {9, 319, 638, 319}, {10, 319, 319, 319}};
    for (const Case& c : cases) {
        const auto s = StreamOf(c.mode);
        const core::ModeRecord& m = core::g_config.block.ModeTable[c.mode];
        const std::size_t sync = m.SyncTicks;
        // Half-chroma modes repeat the sync one tick shorter than the opening one, so only the
        // first sync uses the full SyncTicks.
        const std::size_t later_sync = m.HalfChroma ? sync - 1 : sync;
        const std::size_t lines = m.LineCount <= 128 ? 127 : 254;
        // The opening sync is counted separately, because each line is taken as its three scans
        // followed by the next sync.
        EXPECT_EQ(s.size(), kVisElements + sync + lines * (c.red + c.green + c.blue + later_sync)) << c.mode;
        std::size_t at = ExpectRuns(s, kVisElements, {{tx::kTone1200, sync, m.TickTime}});
        EXPECT_EQ(s[at].tone, tx::kTone2300) << "red scan starts white";
        at += c.red + c.green + c.blue;
        ExpectRuns(s, at, {{tx::kTone1200, later_sync, m.TickTime}});
        for (std::size_t i = kVisElements + sync; i < kVisElements + sync + c.red + c.green + c.blue; ++i)
            EXPECT_NE(s[i].tone, tx::kTone1200) << c.mode << " " << i;
    }
}

TEST(ElementStream, Robot36SyncSeparatorsAndAlternatingChroma) {
    const auto s = StreamOf(22);
    const core::ModeRecord& m = core::g_config.block.ModeTable[22];
    std::size_t at = ExpectRuns(s, kVisElements, {{tx::kTone1200, 33, m.TickTime}, {tx::kTone1500, 11, m.TickTime}});
    for (int line = 0; line < 4; ++line) {
        // The subtraction steps back to the start of the Y scan so that the loop below can read
        // the same elements again by column.
        at = ExpectScan(s, at, 319, 318 - m.PixelSplit, m.PixelTime) - 319;
        // Y scan: the elements after the split column last one unit longer.
        const std::size_t split = m.PixelSplit;
        for (std::size_t i = 0; i < 319; ++i) EXPECT_EQ(s[at + i].dur, m.PixelTime + (i > split ? 1u : 0u));
        at += 319;
        const uint16_t sep = (line % 2 == 0) ? tx::kTone1500 : tx::kTone2300;  // rows 14, 15, ...
        at = ExpectRuns(s, at, {{sep, 17, m.TickTime}, {tx::PixelToneTable[128], 5, m.TickTime}});
        // Each chroma element covers two columns, so element i is compared as column 2 * i. With a
        // split of 290, elements 146 to 159 would be the longer ones.
        for (std::size_t i = 0; i < 160; ++i) EXPECT_EQ(s[at + i].dur, m.PixelTime + (2 * i > (split & ~1u) ? 1u : 0u));
        at += 160;
        at = ExpectRuns(s, at, {{tx::kTone1200, 32, m.TickTime}, {tx::kTone1500, 11, m.TickTime}});
    }
    // 44 is the opening 33 + 11; each of the 241 lines then has 319 + 22 + 160 + 43 = 544
    // elements.
    EXPECT_EQ(s.size(), kVisElements + 44 + 241 * (319 + 22 + 160 + 43));
}

TEST(ElementStream, BlackAndWhiteSyncPhases) {
    struct Case { int mode; std::vector<ToneRun> sync; };
    const Case cases[] = {
        {4, {{795, 2, 823}, {994, 19, 823}, {627, 2, 823}, {795, 2, 823}}},
        {5, {{795, 4, 836}, {994, 19, 836}, {627, 4, 836}, {795, 2, 836}}},
        {16, {{994, 16, 863}, {795, 6, 863}}},
    };
    for (const Case& c : cases) {
        const auto s = StreamOf(c.mode);
        std::size_t at = ExpectRuns(s, kVisElements, c.sync);
        const core::ModeRecord& m = core::g_config.block.ModeTable[c.mode];
        const std::size_t scan = m.LastPixel < 300 ? 160 : 319;
        at += scan;
        // The scan itself is skipped, but finding the same sync phases right behind it confirms
        // its length.
        ExpectRuns(s, at, c.sync);
    }
}

TEST(ElementStream, HostileModeRecordsEndAndStayInside) {
    txtest::Noise noise{77};
    for (int trial = 0; trial < 40; ++trial) {
        txtest::ResetStation(trial % 27);
        auto* bytes = reinterpret_cast<uint8_t*>(&core::g_config.block.ModeTable[trial % 27]);
        for (std::size_t i = 0; i < sizeof(core::ModeRecord); ++i) bytes[i] = static_cast<uint8_t>(noise.Next());
        // Set after the noise so that the type cycles through 0 to 8; the memset below clears
        // bytes 0 to 9 only and leaves it in place.
        bytes[10] = static_cast<uint8_t>(trial % 9);  // every ModeType, known or not
        if (trial % 5 == 0) std::memset(bytes, 0, 10); // zero times and counts
        // Caps the stream at 60 seconds of clock units, since random counts and times could
        // otherwise ask for a very long one.
        tx::g_enc.max_units = 60ull * platform::kClockUnitsPerSecond;
        const auto s = txtest::ElementStream();
        EXPECT_GE(s.size(), kVisElements);
        for (const Element& e : s) ASSERT_GE(e.dur, 1u);
    }
}

double LinePeriodMs(const std::vector<Element>& s) {
    const auto starts = txtest::RunStarts(s, tx::kTone1200, 5, kVisElements);
    if (starts.size() < 3) return 0.0;
    const auto t = txtest::ElementTimes(s);
    // Averages from the second sync to the last, because some modes open with a longer sync than
    // they repeat. Three starts leave one interval, hence size minus 2; fewer give 0.0, which the
    // caller's greater-than-zero check reports.
    const double units = static_cast<double>(t[starts.back()] - t[starts[1]]) / static_cast<double>(starts.size() - 2);
    return units * 1000.0 / platform::kClockUnitsPerSecond;
}

TEST(ElementStream, ShippedLinePeriodsMatchThePublishedTimes) {
    std::printf("mode  name             measured-table ms  shipped ms\n");
    double shipped[24] = {};
    for (int mode = 0; mode < 24; ++mode) {
        txtest::ResetStation(mode);
        // Replaces the table after the reset, for the printed comparison only; StreamOf resets the
        // station again before the shipped period is measured.
        std::memcpy(core::g_config.block.ModeTable, core::MeasuredModeTable(), sizeof(core::ModeRecord) * 27);
        const double before = LinePeriodMs(txtest::ElementStream());
        shipped[mode] = LinePeriodMs(StreamOf(mode));
        std::printf("%4d  %s  %17.4f  %10.4f\n", mode, core::ModeName(mode), before, shipped[mode]);
        EXPECT_GT(shipped[mode], 0.0) << mode;
    }
    const std::pair<int, double> published[] = {{0, 446.446}, {11, 428.220}, {15, 1050.300}, {22, 150.000}, {23, 300.000}};
    // The tolerance is relative, ten parts per million: about 0.0045 ms on 446.446 ms.
    for (auto [mode, ms] : published) EXPECT_NEAR(shipped[mode] / ms, 1.0, 10e-6) << mode << ": " << shipped[mode];
}

}  // namespace
