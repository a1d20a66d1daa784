// Line and pixel decoder driven sample by sample: levels, Robot colour,
// pixel packing, the phase tables of every line structure with their element
// timing, row numbering, picture ends, lamp 7, and lines abandoned mid-way.
#include <gtest/gtest.h>

#include "rx_fixture.h"

namespace {

using rxtest::Station;

// One sample of the given level (v = 336 - level), the filtered value following it.
void Level(uint8_t level) {
    const uint16_t v = level == 0 ? 337 : static_cast<uint16_t>(336 - level);
    rx::g_demod.sample_value = v;
    rx::g_demod.FilteredValue = v;
    rx::DecodeSample();
}
// One sample at the sync frequency.
void SyncSample() {
    rx::g_demod.sample_value = 433;
    rx::g_demod.FilteredValue = 433;
    rx::DecodeSample();
}

uint8_t Distinct(int x, int salt) { return static_cast<uint8_t>(20 + (x * 7 + salt * 53) % 200); }

// The decoder placed at the start of a line's first scan, as after a sync.
void AtLineStart(uint8_t phase, uint16_t line = 0) {
    rx::g_decoder.phase = phase;
    rx::g_decoder.position = 0;
    rx::g_decoder.line = line;
    rx::SetSampleInterval(rx::g_decoder.t.PixelTime);
    rx::StartLine();
}

TEST(PixelLevel, Table) {
    struct Case { uint16_t v; uint8_t level; };
    const Case cases[] = {{0, 128}, {512, 128}, {511, 0}, {337, 0}, {336, 0}, {335, 1},
                          {208, 128}, {82, 254}, {81, 255}, {80, 255}, {1, 255}};
    for (const Case& c : cases) {
        rx::g_demod.sample_value = c.v;
        EXPECT_EQ(rx::PixelLevel(), c.level) << c.v;
    }
}

TEST(RobotColour, Conversions) {
    EXPECT_EQ(rx::RobotRed(100, 134), 100);   // zero colour difference
    EXPECT_EQ(rx::RobotBlue(100, 134), 100);
    EXPECT_EQ(rx::RobotRed(100, 144), 114);   // 100 + 10 x 7 / 5
    EXPECT_EQ(rx::RobotBlue(100, 144), 118);  // 100 + 10 x 9 / 5
    EXPECT_EQ(rx::RobotRed(100, 124), 86);
    EXPECT_EQ(rx::RobotRed(250, 255), 255);   // limited
    EXPECT_EQ(rx::RobotRed(10, 0), 0);        // d = 187 is not below y
    EXPECT_EQ(rx::RobotGreen(0, 0, 0), 0);
    EXPECT_EQ(rx::RobotGreen(0, 200, 200), 0);
    EXPECT_EQ(rx::RobotGreen(100, 90, 100), 100);  // (100 - 30 - 10) x 5 / 3
    EXPECT_EQ(rx::RobotGreen(10, 60, 200), 0);     // b / 10 above y - r / 3
    EXPECT_EQ(rx::RobotGreen(255, 0, 0), 255);
}

TEST(PutLinePixel, EveryFormatWithDistinctChannels) {
    struct Case { uint16_t vesa; uint8_t bpp; std::vector<uint8_t> bytes; };
    // red 0xCC, green 0x66, blue 0x3A
    const Case cases[] = {
        {272, 2, {0x87, 0x65}},  // (0xC8 << 7) | (0x60 << 2) | 7 = 0x6587
        {273, 2, {0x27, 0xCB}},  // (0xC8 << 8) | (0x64 << 3) | 7 = 0xCB27
        {274, 3, {0x3A, 0x66, 0xCC}},
        {274, 4, {0x3A, 0x66, 0xCC, 0x00}},
    };
    for (const Case& c : cases) {
        Station s;
        rxtest::StartReceive(s, 0, c.vesa, c.bpp);
        rx::LineRecord& rec = rx::g_rx_shared.ring.records[0];
        std::memset(rec.pixels, 0xEE, sizeof rec.pixels);
        rx::PutLinePixel(0xCC, 0x66, 0x3A);
        rx::PutLinePixel(1, 2, 3);
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(rec.pixels[i], c.bytes[i]) << c.vesa << " byte " << i;
        EXPECT_EQ(rx::g_rx_shared.ring.write_pos, 2 * c.bytes.size());
        // A row holds 320 pixels and no more.
        for (int i = 0; i < 400; ++i) rx::PutLinePixel(9, 9, 9);
        EXPECT_EQ(rx::g_rx_shared.ring.write_pos, 320 * c.bytes.size());
        EXPECT_EQ(rx::g_rx_shared.ring.records[1].pixels[0], 0);
    }
}

TEST(MartinLine, ScansPixelsAndElementTiming) {
    Station s;
    rxtest::StartReceive(s, 0);
    const rx::RxTiming& t = rx::g_decoder.t;
    AtLineStart(4);
    // Green, blue, red scans of 319 elements; the interval is PixelTime, and
    // PixelTime + 1 once the position has reached PixelSplit (240).
    for (int scan = 0; scan < 3; ++scan) {
        for (int x = 0; x < 319; ++x) {
            Level(Distinct(x, scan));
            if (x == 318) break;
            ASSERT_EQ(rx::g_demod.SampleInterval, x + 1 >= 240 ? 1101 : 1100) << "scan " << scan << " x " << x;
        }
        if (scan < 2) {
            EXPECT_EQ(rx::g_demod.SampleInterval, 1100);
        }
    }
    EXPECT_EQ(rx::g_demod.SampleInterval, t.TickTime);
    EXPECT_EQ(rx::g_decoder.phase, 6);
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(s.rows.empty());
        SyncSample();
        rxtest::Pump(s);
    }
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(s.rows[0].row, 0);
    EXPECT_EQ(rx::g_decoder.line, 1);
    EXPECT_EQ(rx::g_decoder.phase, 4);
    EXPECT_EQ(rx::g_demod.SampleInterval, 1100);
    for (int x = 0; x < 319; ++x) {
        const uint8_t* p = &s.rows[0].pixels[static_cast<size_t>(x) * 3];
        ASSERT_EQ(p[0], Distinct(x, 1)) << x;  // blue
        ASSERT_EQ(p[1], Distinct(x, 0)) << x;  // green
        ASSERT_EQ(p[2], Distinct(x, 2)) << x;  // red
    }
}

// Runs n free-running lines of a mode from the line start: every scan sample
// at `level`, the sync segment at sync level.
void RunLines(Station& s, int n, uint8_t level = 100) {
    for (int line = 0; line < n; ++line) {
        int guard = 0;
        while (rx::g_decoder.phase != 6 && guard++ < 5000) Level(level);
        while (rx::g_decoder.phase == 6 && guard++ < 5000) SyncSample();
        rxtest::Pump(s);
        ASSERT_LT(guard, 5000);
    }
}

TEST(DoubleRows, MartinM3RowsAndPictureEnd) {
    Station s;
    rxtest::StartReceive(s, 2);
    AtLineStart(4);
    RunLines(s, 128);
    ASSERT_EQ(s.rows.size(), 129u);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(s.rows[static_cast<size_t>(i)].row, 2 * i);
    EXPECT_EQ(s.rows[128].row, rx::kPictureStartMarker);
    EXPECT_EQ(rx::g_decoder.phase, 1);  // searching for the next picture
    EXPECT_EQ(rx::g_decoder.line, 0);
}

TEST(Scottie, RowZeroWithoutPixelsLaterRowsFromTheRedScan) {
    Station s;
    rxtest::StartReceive(s, 11);
    AtLineStart(3);
    rx::LineRecord& first = rx::g_rx_shared.ring.records[0];
    std::memset(first.pixels, 0xAB, sizeof first.pixels);
    // Line 0: red, green, blue, sync.
    RunLines(s, 1, 50);
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(s.rows[0].row, 0);
    for (uint8_t b : s.rows[0].pixels) ASSERT_EQ(b, 0xAB);
    // Line 1: its red scan writes the pixels from the green and blue before the sync.
    for (int x = 0; x < 319; ++x) Level(Distinct(x, 5));
    RunLines(s, 1, 60);
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.rows[1].row, 1);
    for (int x = 0; x < 319; ++x) {
        const uint8_t* p = &s.rows[1].pixels[static_cast<size_t>(x) * 3];
        ASSERT_EQ(p[2], Distinct(x, 5));
        ASSERT_EQ(p[1], 50);
        ASSERT_EQ(p[0], 50);
    }
}

TEST(Sc2, HalfChromaWritesPairsFullRateWritesLastPixel) {
    struct Case { uint16_t mode; uint16_t pixels; };
    for (const Case c : {Case{7, 320}, Case{10, 319}}) {
        Station s;
        rxtest::StartReceive(s, c.mode);
        AtLineStart(3);
        RunLines(s, 1);
        ASSERT_EQ(s.rows.size(), 1u);
        // Whole line was written from the record start; count written pixels by
        // watching the pointer on a second line.
        AtLineStart(3);
        int guard = 0;
        while (rx::g_decoder.phase != 6 && guard++ < 5000) Level(100);
        EXPECT_EQ(rx::g_rx_shared.ring.write_pos, c.pixels * 3) << c.mode;
    }
}

TEST(Sc2, DoubleGreenAveragesPairs) {
    Station s;
    rxtest::StartReceive(s, 9);
    AtLineStart(3);
    for (int x = 0; x < 319; ++x) Level(10);
    ASSERT_EQ(rx::g_decoder.phase, 4);
    for (int x = 0; x < 319; ++x) {
        Level(40);
        Level(100);
    }
    ASSERT_EQ(rx::g_decoder.phase, 5);
    EXPECT_EQ(rx::g_decoder.G[0], 70);
    EXPECT_EQ(rx::g_decoder.G[318], 70);
}

// Robot colour, type 6: line L writes the pixels of line L - 2 received lines
// and commits them on the row of that line's place in the transmission.
TEST(RobotAlternating, RowsLagByRowSkipAndLandOnTheirPlace) {
    struct Case { uint16_t mode; uint16_t step; };
    for (const Case c : {Case{22, 1}, Case{20, 2}}) {
        Station s;
        s.lamps[3] = 1;  // free-run on
        rxtest::StartReceive(s, c.mode);
        EXPECT_EQ(rx::g_decoder.t.RowSkip, c.step == 1 ? 2 : 4);
        AtLineStart(4);
        const rx::RxTiming& t = rx::g_decoder.t;
        for (int n = 0; n < 12; ++n) {
            const uint8_t y = static_cast<uint8_t>(30 + 15 * n);  // marker luminance of line n
            for (int x = 0; x < t.LastPixel; ++x) Level(y);
            ASSERT_EQ(rx::g_decoder.phase, 8);
            for (int i = 0; i < t.SeparatorTicks; ++i) Level(n % 2 ? 250 : 5);
            while (rx::g_decoder.phase != 6) Level(134);
            while (rx::g_decoder.phase == 6) SyncSample();
            rxtest::Pump(s);
            const uint16_t line = static_cast<uint16_t>(n * c.step);
            if (line < t.RowSkip) {
                EXPECT_TRUE(s.rows.empty()) << c.mode << " line " << line;
                continue;
            }
            ASSERT_FALSE(s.rows.empty());
            const auto& row = s.rows.back();
            const uint16_t sent_row = static_cast<uint16_t>(line - t.RowSkip);
            EXPECT_EQ(row.row, sent_row) << c.mode;
            // The row carries the luminance of the line received at its place.
            const int source_line = sent_row / c.step;
            const uint8_t expected_y = static_cast<uint8_t>(30 + 15 * source_line);
            EXPECT_EQ(row.pixels[2], expected_y) << c.mode << " row " << sent_row;  // red at zero chroma is y
        }
    }
}

TEST(RobotAlternating, SeparatorDecisionAtExactlyMidLevel) {
    // Robot 36: 22 separator ticks; a sum of exactly 128 x 22 means R-Y follows.
    struct Case { int high_ticks; uint8_t kind; uint8_t phase; };
    for (const Case c : {Case{11, 2, 3}, Case{12, 1, 5}}) {
        Station s;
        s.lamps[3] = 1;
        rxtest::StartReceive(s, 22);
        AtLineStart(4);
        for (int x = 0; x < 319; ++x) Level(100);
        ASSERT_EQ(rx::g_decoder.phase, 8);
        // Levels 0 and 256 are not levels; 11 x 1 + 11 x 255 = 2816 = 128 x 22.
        for (int i = 0; i < 22; ++i) {
            const bool high = i < c.high_ticks;
            Level(high ? 255 : (c.high_ticks == 11 ? 1 : 0));
        }
        // 12 x 255 + 10 x 0 = 3060 > 2816
        EXPECT_EQ(rx::g_decoder.chroma_kind, c.kind);
        EXPECT_EQ(rx::g_decoder.phase, c.phase);
    }
}

TEST(BlackWhite, PulseSearchAfterEveryLineWithoutFreeRun) {
    Station s;
    s.lamps[3] = 0;  // free-run off
    rxtest::StartReceive(s, 19);
    EXPECT_EQ(rx::g_decoder.free_run, 0);
    AtLineStart(4, 5);
    for (int x = 0; x < 319; ++x) Level(Distinct(x, 3));
    EXPECT_EQ(rx::g_decoder.phase, 1);
    EXPECT_EQ(rx::g_demod.SampleInterval, rx::g_decoder.t.TickTime);
    // A pulse of SyncMinCount + 1 sync samples, then the porch: found, line committed.
    for (int i = 0; i < rx::g_decoder.t.SyncMinCount + 1; ++i) SyncSample();
    Level(1);
    EXPECT_EQ(rx::g_decoder.phase, 6);
    int guard = 0;
    while (rx::g_decoder.phase == 6 && guard++ < 100) Level(1);
    rxtest::Pump(s);
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(s.rows[0].row, 5);
    EXPECT_EQ(s.rows[0].pixels[3 * 100], Distinct(100, 3));
    EXPECT_EQ(rx::g_decoder.phase, 4);
}

TEST(Lamps, LampSevenBackToDarkAtLineTen) {
    Station s;
    s.lamps[7] = 3;
    rxtest::StartReceive(s, 0);
    AtLineStart(4);
    RunLines(s, 10);
    EXPECT_EQ(s.lamps[7], 3);
    RunLines(s, 1);
    EXPECT_EQ(s.rows.back().row, 10);
    EXPECT_EQ(s.lamps[7], 0);
}

// A line abandoned part-way (F1 resync, F3, a line-period switch, a VIS
// restart) and then a full line: the full line starts at the record's start.
TEST(AbandonedLines, NextLineStartsAtTheRecordStart) {
    enum Abandon { Resync, FreeRunOff, PeriodSwitch, VisRestart };
    for (const Abandon a : {Resync, FreeRunOff, PeriodSwitch, VisRestart}) {
        Station s;
        s.lamps[3] = 1;
        rxtest::StartReceive(s, 0);
        AtLineStart(4);
        for (int i = 0; i < 319 * 2 + 200; ++i) Level(77);  // 200 pixels into the red scan
        ASSERT_EQ(rx::g_rx_shared.ring.write_pos, 200 * 3);
        switch (a) {
        case Resync: rx::ResetSyncSearch(); break;
        case FreeRunOff: rx::g_decoder.phase = 1; break;
        case PeriodSwitch: rx::SwitchToMode(0); break;
        case VisRestart: rx::MarkPictureStart(); rx::NewPicture(); break;
        }
        // The sync search finds a line start (as the flywheel does), then a full line.
        rx::g_decoder.phase = rx::g_decoder.t.RxStartPhase;
        rx::g_decoder.position = 0;
        if (a == FreeRunOff) rx::StartLine();  // the flywheel's found path
        for (int scan = 0; scan < 3; ++scan)
            for (int x = 0; x < 319; ++x) {
                Level(Distinct(x, scan));
                ASSERT_LE(rx::g_rx_shared.ring.write_pos, 320 * 3);
            }
        while (rx::g_decoder.phase == 6) SyncSample();
        rxtest::Pump(s);
        ASSERT_FALSE(s.rows.empty());
        const auto& row = s.rows.back();
        EXPECT_EQ(row.pixels[0], Distinct(0, 1)) << a;
        EXPECT_EQ(row.pixels[2], Distinct(0, 2)) << a;
        EXPECT_EQ(row.pixels[318 * 3 + 2], Distinct(318, 2)) << a;
    }
}

}  // namespace
