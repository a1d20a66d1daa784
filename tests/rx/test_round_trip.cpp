// Round trips through the whole receive chain: each of the 24 receivable
// modes sent by the station's transmitter at 48000, 44100 and 11025 Hz, the
// receiver started in another mode and switched by the VIS header, the
// picture in the RX-window and in the received-picture stack.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "round_trip_harness.h"

namespace {

// Bounds on the mean absolute error per channel, from the receive arithmetic
// on the smooth test picture (slopes of at most 2.5 levels per pixel or row),
// compared where the receive algorithm puts rows, columns and levels
// (RowShift, ColumnShift, LevelCurve of the harness), the worst of each part
// added up:
// - A sample straddles two elements when the sample grid is not in phase
//   with the elements (up to one element either way after the header's end
//   or a pulse): up to 2.5 levels. The smoothing filter lags a gradient by
//   under one element: 2.5 levels. FrequencyValue steps of 3.125 Hz and the
//   transmitter's divisors: 1.4 levels. The edge timer's shortfall varies
//   with the phase of the half-cycles against the samples around the steady
//   curve: up to 1.5 levels. So 8 for full-width scans.
// - Half-width pixels catch one more level of the neighbour's response: 9.
// - Robot colour, compared on the plain levels: colour differences go in
//   steps of 14/10 (R-Y) and 18/10 (B-Y) levels (0.9 on average), type 6
//   sends each difference on every second line only (2.5 levels per picture
//   row), and the demodulator's curve goes through the colour conversion
//   uncorrected: 11.
double Bound(int mode) {
    const core::ModeRecord& m = core::g_config.block.ModeTable[mode];
    if (m.ModeType == 6 || m.ModeType == 7) return 11.0;
    return m.HalfWidth ? 9.0 : 8.0;
}

class RoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(RoundTrip, EveryModeLandsInTheWindowAndTheStack) {
    const int rate = GetParam();
    std::printf("rate %d Hz: mode, mean absolute error R G B\n", rate);
    for (int mode = 0; mode < 24; ++mode) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << " " << core::ModeName(mode) << " at " << rate);
        rt::FreshStation();
        rt::PaintTestPicture();
        const std::vector<float> audio = rt::Send(mode, rate);
        ASSERT_FALSE(audio.empty());
        // Another mode of another type to start from, so the VIS must switch.
        const int start = mode == 11 ? 0 : 11;
        rt::Receive(audio, rate, start, true);
        EXPECT_EQ(core::g_config.live.CurrentMode, mode);
        const rt::Errors e = rt::CompareWindow(mode);
        std::printf("  %2d %s %6.2f %6.2f %6.2f\n", mode, core::ModeName(mode), e.mae[0], e.mae[1], e.mae[2]);
        for (int c = 0; c < 3; ++c) EXPECT_LE(e.mae[c], Bound(mode)) << "channel " << c;
        // The picture ended at the second header's start marker: kept, row for row.
        EXPECT_EQ(store::g_stack.stack.count, 1);
        EXPECT_EQ(rt::StackDifferences(mode), 0);
        rx::StopReceiver();
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, RoundTrip, ::testing::Values(48000, 44100, 11025));

// Sharp vertical stripes (red and blue over columns, green over rows) show
// where the receiver puts the columns: the shift that fits the received red
// best is the one the harness derives from the receive algorithm, within one
// element of the sample grid's phase (the first half of the picture, where
// the receiver's line, PixelTime + 1 from position PixelSplit on against the
// sender's from the element after it, has drifted under a column). One mode of each placement: by the
// header's end (Martin, Scottie full and half width, SC-2 with half-rate
// red), by the pulse search (SC-1 b/w, Robot b/w, Robot colour).
TEST(RoundTripColumns, StripesLandWhereTheAlgorithmPutsThem) {
    for (int mode : {0, 7, 11, 12, 14, 4, 17, 20}) {
        SCOPED_TRACE(core::ModeName(mode));
        rt::FreshStation();
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 320; ++x) {
                const auto across = static_cast<uint8_t>(128 + 90 * std::sin(x / 9.0));
                ui::PutPixel(x, 182 + y, across, static_cast<uint8_t>(128 + 90 * std::sin(y / 5.0)), across);
            }
        const std::vector<float> audio = rt::Send(mode, 48000);
        rt::Receive(audio, 48000, mode == 11 ? 0 : 11, true);
        ASSERT_EQ(core::g_config.live.CurrentMode, mode);
        const core::ModeRecord& m = core::g_config.block.ModeTable[mode];
        const int shift = rt::RowShift(mode);
        double best = 1e9;
        int best_dx = 0;
        for (int dx = -20; dx <= 20; ++dx) {
            double sum = 0;
            for (int k = 0; k < 256; k += 2) {
                const int sent = shift + k;
                if (sent < 30 || sent > 140) continue;  // the upper half, before any drift
                for (int x = 24; x < 296; ++x)
                    sum += std::abs(rt::Channel(ui::GetPixel(x, 182 + sent), 0) -
                                    rt::Channel(rt::WindowAtEnd(k, x + dx), 0));
            }
            if (sum < best) {
                best = sum;
                best_dx = dx;
            }
        }
        // One sample covers two columns of red in a scan of under 300 elements
        // and in the half-rate red of SC-2.
        const int element = m.LastPixel < 300 || (m.ModeType == 3 && m.HalfChroma != 0) ? 2 : 1;
        EXPECT_LE(std::abs(best_dx - rt::ColumnShift(mode)), element)
            << "fits " << best_dx << ", derived " << rt::ColumnShift(mode);
        rx::StopReceiver();
    }
}

// Where the received stripes (red and blue across, green down) fit the sent
// ones best: the column and row shifts, over the upper half of the picture.
void BestFit(int mode, int* best_dx, int* best_dy) {
    const int shift = rt::RowShift(mode);
    double best = 1e18;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -30; dx <= 30; ++dx) {
            double sum = 0;
            for (int k = 30; k < 140; k += 2)
                for (int x = 34; x < 286; x += 2) {
                    const uint32_t sent = ui::GetPixel(x, 182 + shift + k), got = rt::WindowAtEnd(k + dy, x + dx);
                    sum += std::abs(rt::Channel(sent, 0) - rt::Channel(got, 0)) + std::abs(rt::Channel(sent, 1) - rt::Channel(got, 1));
                }
            if (sum < best) {
                best = sum;
                *best_dx = dx;
                *best_dy = dy;
            }
        }
}

// Scottie DX and SC-2 180 behind digital silence (zero samples), starting at
// full level with the sine the station sends, land where they land without
// the silence (the same column within the sample grid's phase, the same
// row), for lead-ins at every phase of the timer tick (55 ms) in 10 ms steps
// from 0.45 s.
TEST(RoundTripSilence, ScottieDxAndSc2AfterHalfASecondOfZeros) {
    const int rate = 48000;
    for (int mode : {15, 10}) {
        rt::FreshStation();
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 320; ++x) {
                const auto across = static_cast<uint8_t>(128 + 90 * std::sin(x / 9.0));
                ui::PutPixel(x, 182 + y, across, static_cast<uint8_t>(128 + 90 * std::sin(y / 5.0)), across);
            }
        const std::vector<float> audio = rt::Send(mode, rate);
        ASSERT_FALSE(audio.empty());
        for (int lead_ms = 0; lead_ms <= 560; lead_ms += lead_ms == 0 ? 450 : 10) {
            SCOPED_TRACE(::testing::Message() << core::ModeName(mode) << " after " << lead_ms << " ms of zeros");
            std::vector<float> late(static_cast<std::size_t>(rate) * static_cast<std::size_t>(lead_ms) / 1000, 0.0f);
            late.insert(late.end(), audio.begin(), audio.end());
            rt::Receive(late, rate, 11, true);
            EXPECT_EQ(core::g_config.live.CurrentMode, mode);
            int dx = 99, dy = 99;
            BestFit(mode, &dx, &dy);
            EXPECT_LE(std::abs(dx - rt::ColumnShift(mode)), 2);
            EXPECT_EQ(dy, 0);
            rx::StopReceiver();
        }
    }
}

}  // namespace
