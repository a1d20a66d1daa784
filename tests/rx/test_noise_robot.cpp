// The Robot modes in noise: each line waits for its sync pulse, which the
// front end times by its spectral peak from where the receiver says the
// line's last scan ends. The hint (the front end's loop runs ahead of the
// samples the receiver has finished), and Robot 8 b/w at 0 dB in 2500 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "round_trip_harness.h"

namespace {

// The receiver in mode `mode`, in its scan at `position`, the sample in
// progress ending `to_end` clock units after its last edge.
void InScan(int mode, uint8_t phase, uint16_t position, uint32_t to_end) {
    rx::StopReceiver();
    rt::FreshStation();
    rt::BeginReceive(48000, mode, true, true);
    rx::g_decoder.phase = phase;
    rx::g_decoder.position = position;
    rx::g_decoder.line = 40;
    rx::g_decoder.free_run = 0;
    rx::g_demod.current_edge = 0x80000000u;
    rx::g_demod.next_sample = 0x80000000u - to_end;
}

TEST(RobotNoise, PulseSearchIsToldWhereTheLastScanEnds) {
    constexpr double kAhead = 1200.0;  // the hint comes half a millisecond early
    struct Case {
        int mode;
        uint8_t phase;      // the line's last scan
        uint16_t position;  // the sample in progress
        uint32_t left;      // samples left after it
    };
    // Robot 8 b/w's scan, Robot 36's colour differences (two positions a
    // sample), Robot 72's B-Y.
    const Case cases[] = {{16, 4, 150, 9}, {16, 4, 159, 0}, {22, 3, 300, 9}, {22, 5, 318, 0}, {23, 5, 310, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << core::ModeName(c.mode) << " phase " << int{c.phase} << " at " << c.position);
        InScan(c.mode, c.phase, c.position, 300);
        const uint32_t pixel = rx::g_decoder.t.PixelTime;
        const double end = 300.0 + static_cast<double>(c.left) * rx::g_demod.SampleInterval;
        double until = -1;
        if (end > kAhead) {
            // Behind the scan's end the loop keeps the picture's element, and
            // the feed learns where that changes.
            for (double lead : {0.0, end - kAhead - 10.0}) {
                EXPECT_EQ(rx::FrontEndElementAhead(lead, &until), pixel);
                EXPECT_DOUBLE_EQ(until, end - kAhead);
            }
        }
        // Past it the loop hears the pulse search, before the receiver does
        // (at once when the last sample ends within the half millisecond).
        EXPECT_EQ(rx::FrontEndElementAhead(std::max(end - kAhead, 0.0), &until), 0u);
        EXPECT_EQ(until, 0.0);
        EXPECT_EQ(rx::FrontEndElement(), pixel);
    }
    // Lines that run free, the flywheel modes, scans before the line's last
    // one and PD: the receiver's own word, nothing ahead.
    struct Plain {
        int mode;
        uint8_t phase;
        uint8_t free_run;
    };
    const Plain plain[] = {{16, 4, 1}, {22, 4, 0}, {23, 3, 0}, {0, 3, 0}, {11, 5, 0}, {10, 5, 0}};
    for (const Plain& p : plain) {
        SCOPED_TRACE(::testing::Message() << core::ModeName(p.mode) << " phase " << int{p.phase});
        InScan(p.mode, p.phase, 100, 300);
        rx::g_decoder.free_run = p.free_run;
        double until = -1;
        EXPECT_EQ(rx::FrontEndElementAhead(1e6, &until), rx::FrontEndElement());
        EXPECT_EQ(until, 0.0);
    }
    // A sample end already passed (a tick came after it) counts as now.
    InScan(16, 4, 159, 0);
    rx::g_demod.next_sample = rx::g_demod.current_edge + 500u;
    double until = -1;
    EXPECT_EQ(rx::FrontEndElementAhead(0.0, &until), 0u);
    rx::StopReceiver();
}

// Robot 8 b/w at 0 dB, four noises on the test picture, received from
// Scottie S1: VIS in each and the mean PSNR. Measured 18.4 dB (15.5 with
// the pulse search told as the feed's pieces end; the zero crossings 5.7 and
// no VIS).
TEST(RobotNoise, EightSecondsBlackWhiteAtZeroDecibels) {
    const int rate = 48000, mode = 16, noises = 4;
    double psnr[2] = {0, 0};
    int vis[2] = {0, 0};
    for (int k = 0; k < noises; ++k) {
        rt::FreshStation();
        rt::PaintTestPicture();
        std::vector<float> audio = rt::Send(mode, rate);
        ASSERT_FALSE(audio.empty());
        rt::AddNoise(audio, rate, 0.0, 0x70770000u + static_cast<uint64_t>(mode * 100 + k));
        for (int front = 0; front < 2; ++front) {
            rx::StopReceiver();
            rt::FreshStation();
            rt::PaintTestPicture();
            if (rt::ReceiveOwnVis(audio, rate, mode, 11, front == 1)) ++vis[front];
            if (rt::Snapshot().empty()) rt::TakeSnapshot(rx::PictureEnd::Stop, 255);
            psnr[front] += rt::CompareWindow(mode).Psnr() / noises;
            rx::StopReceiver();
        }
    }
    std::printf("  Robot 8 b/w 0 dB: edges %5.1f dB, VIS %d/%d; frequency %5.1f dB, VIS %d/%d\n", psnr[0], vis[0],
                noises, psnr[1], vis[1], noises);
    EXPECT_EQ(vis[1], noises);
    EXPECT_GE(psnr[1], 17.5);
    EXPECT_GE(psnr[1] - psnr[0], 11.0);
}

}  // namespace
