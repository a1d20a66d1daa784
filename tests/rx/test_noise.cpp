// Round trips with white noise at 20, 10 and 5 dB signal-to-noise ratio in
// 2500 Hz for Martin M1, Scottie S1 and Robot 36, with and without the
// comparator's band-pass. The 20 dB case with the band-pass is held to a
// bound; the table gives every figure.
#include <gtest/gtest.h>

#include <cstdio>

#include "round_trip_harness.h"

namespace {

struct NoiseCase {
    int mode;
    double bound_20db;  // mean absolute error per channel at 20 dB, filter on
};

// At 20 dB in 2500 Hz the band-pass leaves noise about 21.2 dB below the
// tones in its 1900 Hz: crossing times jitter by sigma / (2 pi f A), about
// 12 clock units at 1900 Hz, 2 % of a half-period, which the edge timer
// averages over the 1 to 3 half-cycles of a pixel: up to 6 levels more than
// the clean figures (3.6 M1, 3.2 S1, 7.2 Robot 36). Robot's colour
// differences are expanded by 14/10 (R-Y) and 18/10 (B-Y) on receipt, and
// their noise with them: 7.5 + 1.8 x 6.
constexpr NoiseCase kCases[] = {{0, 11.0}, {11, 13.0}, {22, 18.0}};

TEST(Noise, TwentyDecibelsStillGivesThePicture) {
    const int rate = 48000;
    std::printf("mode, SNR dB, filter: VIS switched, mean absolute error R G B\n");
    for (const NoiseCase& c : kCases) {
        rt::FreshStation();
        rt::PaintTestPicture();
        const std::vector<float> clean = rt::Send(c.mode, rate);
        ASSERT_FALSE(clean.empty());
        for (double snr : {20.0, 10.0, 5.0}) {
            for (bool filter : {true, false}) {
                SCOPED_TRACE(::testing::Message() << core::ModeName(c.mode) << " " << snr << " dB filter " << filter);
                std::vector<float> audio = clean;
                rt::AddNoise(audio, rate, snr, 0x5eed0000u + static_cast<uint64_t>(c.mode * 100 + snr));
                rx::StopReceiver();
                rt::FreshStation();
                rt::PaintTestPicture();
                const int start = c.mode == 11 ? 0 : 11;
                rt::Receive(audio, rate, start, filter);
                const bool switched = core::g_config.live.CurrentMode == c.mode;
                const bool ended = !rt::Snapshot().empty();
                // No end seen (the second header lost): judge the window as it stands.
                if (!ended) rt::TakeSnapshot(rx::PictureEnd::Stop, 255);
                const rt::Errors e = rt::CompareWindow(c.mode);
                std::printf("  %s %4.0f %s: VIS %s, %-6s %6.2f %6.2f %6.2f\n", core::ModeName(c.mode), snr,
                            filter ? "on " : "off", switched ? "yes" : "no ", ended ? "ended" : "no end",
                            e.mae[0], e.mae[1], e.mae[2]);
                if (snr == 20.0 && filter) {
                    EXPECT_TRUE(switched);
                    ASSERT_TRUE(ended);
                    for (int ch = 0; ch < 3; ++ch) EXPECT_LE(e.mae[ch], c.bound_20db) << "channel " << ch;
                }
                rx::StopReceiver();
            }
        }
    }
}

// The noise table's 5 dB and 0 dB rows for Martin M1, Scottie S1 and Robot 36 (and its 10 dB row),
// 5 dB for Scottie DX and 0 dB for Martin M2 and Scottie S2 (seeded noise, the test picture, received from
// another start mode), the frequency front end against the zero crossings.
// At 5 dB one noise: VIS
// found and the PSNR (bounds about 1 dB under the measured figures); at 0 dB
// four noises: VIS in at least `vis` of them (the zero crossings find none)
// and the mean PSNR; at -3 dB eight noises, where the header is what counts
// (the picture is mostly noise).
struct RowCase {
    int mode;
    double snr;
    int noises;
    int vis;           // headers the frequency front end finds, at least
    double psnr;       // its mean PSNR at least
    double gain;       // and at least this much above the zero crossings
};
// Measured (48 kHz) at 5 and 0 dB: M1 29.9 and 26.8 dB (VIS 4/4), S1 32.0
// and 27.7 (4/4), Robot 36 26.0 and 22.0 (4/4), DX 33.8 at 5 dB, M2 24.6
// (4/4) and S2 21.8 (3/4) at 0 dB; without the mix of each sample with the
// same place of the line before M1 29.2 and 25.5, S1 30.9 and 26.3, Robot 36
// 25.1 and 18.8, DX 33.3, M2 23.4 and S2 20.6; with the picture's loop
// instead of the window's mean turn M1 21.8 and 18.2, S1 21.9 and 17.7,
// Robot 36 17.4 and 12.4, DX 27.0; the zero crossings 7.5, 14.9, 11.0 (DX
// 18.1) at 5 dB, under 5 dB and no VIS at 0 dB. VIS counts only where the
// picture's own header switched the mode.
// Robot 36 at 10 dB: 27.1 (26.5 without the lines' mix; the zero crossings
// 15.5), its window's halves weighted by their power where an edge lies inside.
// At -3 dB: M1 15.1 dB and VIS 6/8, S1 16.8 and 8/8, Robot 36 11.6 and 7/8
// (the loop 11.8, 12.8, 7.3; the zero crossings 5.4, 4.6, 4.8 and no VIS).
constexpr RowCase kRows[] = {
    {0, 5.0, 1, 1, 28.9, 20.0},  {0, 0.0, 4, 4, 25.8, 18.0},  {0, -3.0, 8, 5, 14.0, 7.0},
    {11, 5.0, 1, 1, 31.0, 14.0}, {11, 0.0, 4, 4, 26.7, 18.0}, {11, -3.0, 8, 6, 15.8, 9.0},
    {22, 10.0, 1, 1, 26.1, 10.0}, {22, 5.0, 1, 1, 25.0, 11.0}, {22, 0.0, 4, 4, 21.0, 12.0}, {22, -3.0, 8, 6, 10.6, 4.5},
    {15, 5.0, 1, 1, 32.8, 13.0}, {1, 0.0, 4, 4, 23.6, 16.0},  {12, 0.0, 4, 3, 20.8, 14.0},
};

TEST(Noise, FrequencyFrontEndInDeepNoise) {
    const int rate = 48000;
    for (const RowCase& c : kRows) {
        SCOPED_TRACE(::testing::Message() << core::ModeName(c.mode) << " " << c.snr << " dB");
        const int noises = c.noises;
        double psnr[2] = {0, 0};
        int vis[2] = {0, 0};
        for (int k = 0; k < noises; ++k) {
            rt::FreshStation();
            rt::PaintTestPicture();
            std::vector<float> audio = rt::Send(c.mode, rate);
            ASSERT_FALSE(audio.empty());
            rt::AddNoise(audio, rate, c.snr, 0x70770000u + static_cast<uint64_t>(c.mode * 100 + (c.snr < 0.0 ? 1000.0 - c.snr * 10 : c.snr * 10) + k));
            for (int front = 0; front < 2; ++front) {
                rx::StopReceiver();
                rt::FreshStation();
                rt::PaintTestPicture();
                if (rt::ReceiveOwnVis(audio, rate, c.mode, c.mode == 11 ? 0 : 11, front == 1)) ++vis[front];
                if (rt::Snapshot().empty()) rt::TakeSnapshot(rx::PictureEnd::Stop, 255);
                psnr[front] += rt::CompareWindow(c.mode).Psnr() / noises;
                rx::StopReceiver();
            }
        }
        std::printf("  %s %3.0f dB: edges %5.1f dB, VIS %d/%d; frequency %5.1f dB, VIS %d/%d\n",
                    core::ModeName(c.mode), c.snr, psnr[0], vis[0], noises, psnr[1], vis[1], noises);
        EXPECT_GE(vis[1], c.vis);
        if (c.psnr > 0.0) {
            EXPECT_GE(psnr[1], c.psnr);
            EXPECT_GE(psnr[1] - psnr[0], c.gain);
        }
    }
}

}  // namespace
