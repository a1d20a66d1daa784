// Whole pictures through the edge timer: a header and lines of Martin M1,
// SC-2 180 and Scottie DX synthesised edge by edge, received from the start
// in that mode: every line on its row, its colours and a bar in their place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "rx_fixture.h"

namespace {

using rxtest::Rgb;

// Row colours distinct per channel and row; a white bar at columns 100..139.
Rgb Picture(int row, int column) {
    if (column >= 100 && column < 140) return {250, 250, 250};
    return {static_cast<uint8_t>(40 + (row * 9) % 160), static_cast<uint8_t>(200 - (row * 5) % 150),
            static_cast<uint8_t>(60 + (row * 13) % 120)};
}

struct Case {
    uint16_t mode;
    int row_offset;  // received row of sent row 0
};

TEST(PictureEdges, HeaderAndLinesLandOnTheirRows) {
    for (const Case c : {Case{0, 0}, Case{10, -1}, Case{15, 1}}) {
        rxtest::Station s;
        rxtest::StartReceive(s, c.mode);
        rxtest::Feeder f;
        f.station = &s;
        const core::ModeRecord m = s.modes[c.mode];
        f.Tone(rxtest::kBlack, 100000);
        rxtest::Header(f, s.vis[c.mode][0]);
        const int lines = 60;  // long enough for a slant of a unit per line to show
        rxtest::SendLines(f, m, lines, &Picture);
        f.Silence(4 * rxtest::kTickUnits);
        rxtest::Pump(s);
        EXPECT_EQ(s.current_mode, c.mode);
        int checked = 0;
        double total_error = 0;
        int samples = 0;
        for (const auto& rec : s.rows) {
            if (rec.row == rx::kPictureStartMarker) continue;
            const int sent = rec.row - c.row_offset;
            if (sent < 1 || sent >= lines - 1 || (c.mode == 15 && sent == 0)) continue;
            ++checked;
            // The bar's left edge: the first column of the line above 230 in green.
            int edge = -1;
            for (int x = 5; x < 319 && edge < 0; ++x)
                if (rec.pixels[static_cast<size_t>(x) * 3 + 1] > 230) edge = x;
            EXPECT_NEAR(edge, 100, 2) << "mode " << c.mode << " row " << rec.row;
            for (int x = 10; x < 300; ++x) {
                if (x >= 96 && x < 144) continue;
                const Rgb want = Picture(sent, x);
                const uint8_t* p = &rec.pixels[static_cast<size_t>(x) * 3];
                total_error += std::abs(p[2] - want.r) + std::abs(p[1] - want.g) + std::abs(p[0] - want.b);
                samples += 3;
            }
        }
        EXPECT_GE(checked, lines - 4) << "mode " << c.mode;
        ASSERT_GT(samples, 0);
        const double mae = total_error / samples;
        // IntervalDivisor = PixelTime / 64 rounds down (1.1 % for M1, 1.8 % for
        // SC-2 180), which lifts the mean half-periods and so darkens mid tones by
        // up to about 8 levels; the divisions by 8 before multiplying pull the
        // other way by a few. A misplaced scan or a slip gives errors of tens.
        EXPECT_LT(mae, 6.0) << "mode " << c.mode;
        std::printf("mode %2u: %d rows checked, mean absolute error %.2f\n", c.mode, checked, mae);
    }
}

}  // namespace

namespace {

// Grey rows whose levels differ from their neighbours' by 37 or more.
uint8_t RowLevel(int row) { return static_cast<uint8_t>(20 + (row * 37) % 200); }
rxtest::Rgb GreyRows(int row, int) { return {RowLevel(row), RowLevel(row), RowLevel(row)}; }

TEST(PictureEdges, RobotColourRowsOnTheirPlaceInTheTransmission) {
    // Robot 36 (one row per line, RowSkip 2) and Robot 12 (two rows per line,
    // RowSkip 4); each sender starts at row 13 + LSTEP.
    for (const uint16_t mode : {uint16_t{22}, uint16_t{20}}) {
        rxtest::Station s;
        s.lamps[3] = 1;  // free-run
        rxtest::StartReceive(s, mode);
        rxtest::Feeder f;
        f.station = &s;
        const core::ModeRecord m = s.modes[mode];
        const int lstep = m.LineCount <= 128 ? 2 : 1;
        f.Tone(rxtest::kBlack, 100000);
        rxtest::Header(f, s.vis[mode][0]);
        const int lines = 14;
        rxtest::SendLines(f, m, lines, &GreyRows, mode);
        f.Silence(2 * rxtest::kTickUnits);
        rxtest::Pump(s);
        ASSERT_EQ(s.current_mode, mode);
        int checked = 0;
        uint16_t first_row = 0xFFFF;
        bool in_picture = false;  // rows before the header's picture start are not this picture's
        const int columns = m.LastPixel < 300 ? 160 : 319;
        for (const auto& rec : s.rows) {
            if (rec.row == rx::kPictureStartMarker) {
                in_picture = true;
                continue;
            }
            if (!in_picture) continue;
            if (first_row == 0xFFFF) first_row = rec.row;
            const int line = rec.row / lstep;  // the line's place in the transmission
            // Row 0 pairs its luminance with a colour difference from before the picture.
            if (line == 0 || line >= lines - 2) continue;
            const int sent = 13 + lstep + line * lstep;
            int got = 0;
            for (int x = columns / 8; x < columns * 7 / 8; ++x) got += rec.pixels[static_cast<size_t>(x) * 3 + 1];
            got /= columns * 7 / 8 - columns / 8;
            for (const int other : {sent - 2 * lstep, sent - lstep, sent + lstep, sent + 2 * lstep}) {
                if (other < 13 + lstep) continue;
                EXPECT_LT(std::abs(got - RowLevel(sent)), std::abs(got - RowLevel(other)))
                    << "mode " << mode << " row " << rec.row << " level " << got;
            }
            ++checked;
        }
        EXPECT_EQ(first_row, 0) << mode;  // the first RowSkip line numbers commit nothing before row 0
        EXPECT_GE(checked, lines - 4) << mode;
    }
}

}  // namespace

namespace {

TEST(PictureEdges, BlackWhiteLinesEachWaitForTheirSyncPulse) {
    // Robot 36 b/w without free-run: every line is committed after the pulse
    // search has found the next sync; rows from 13 + LSTEP on, each on its place.
    rxtest::Station s;
    s.lamps[3] = 0;
    rxtest::StartReceive(s, 19);
    ASSERT_EQ(rx::g_decoder.free_run, 0);
    rxtest::Feeder f;
    f.station = &s;
    f.Tone(rxtest::kBlack, 100000);
    rxtest::Header(f, s.vis[19][0]);
    const int lines = 30;
    rxtest::SendLines(f, s.modes[19], lines, &GreyRows, 19);
    f.Tone(rxtest::kSync, 30000);  // the sync that ends the last line
    f.Silence(2 * rxtest::kTickUnits);
    rxtest::Pump(s);
    bool in_picture = false;
    int checked = 0;
    for (const auto& rec : s.rows) {
        if (rec.row == rx::kPictureStartMarker) {
            in_picture = true;
            continue;
        }
        if (!in_picture || rec.row >= lines) continue;
        const int sent = 14 + rec.row;
        int got = 0;
        for (int x = 20; x < 300; ++x) got += rec.pixels[static_cast<size_t>(x) * 3 + 1];
        got /= 280;
        // Neighbouring rows differ by 37 or more; the level itself is off by a few
        // where the half-period beats against the element time (divisions by 8).
        EXPECT_NEAR(got, RowLevel(sent), 12) << "row " << rec.row;
        ++checked;
    }
    EXPECT_GE(checked, lines - 2);
    EXPECT_EQ(s.lamps[6], 1);  // locked on the pulses
}

}  // namespace
