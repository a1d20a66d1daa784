// What the receiver tells the front end in noise, where it knows it before
// its own samples get there (the front end's loop runs ahead of them): a
// line's last scan ends in the pulse search where each line waits for its
// sync pulse (the Robot modes), a Robot colour line's colour differences are
// smoothed over longer than their elements, and after a leader a tone in the
// sync band takes the header's long window. Robot 8 b/w at 0 dB in 2500 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

TEST(RobotNoise, FrontEndIsToldWhereTheScanEnds) {
    constexpr uint32_t kNone = 0xFFFFFFFEu;
    struct Case {
        int mode;
        uint8_t phase;
        uint16_t position;  // the sample in progress
        uint8_t free_run;
        double now;         // the element told now, in the mode's elements (-1: at least M1's)
        double after;       // the element after the scan (kNone: no change known)
        uint32_t left;      // samples left after the one in progress
        double ahead;       // clock units the change comes before the scan's end
    };
    const double none = static_cast<double>(kNone);
    // The luminance is smoothed over at least Martin M1's element. Robot 8
    // b/w's scan ends in the next line's pulse search, a quarter of a
    // millisecond early; Robot 36's luminance in its separator and colour
    // difference, smoothed over 1.75 elements, and those (two positions a
    // sample) in the pulse search; Robot 72's B-Y likewise, its R-Y goes on
    // into B-Y; Robot 12 colour's half-width colour differences as they
    // are. Lines that run free, the flywheel modes: nothing ahead.
    const Case cases[] = {
        {16, 4, 150, 0, -1.0, 0.0, 9, 600.0}, {16, 4, 159, 0, -1.0, 0.0, 0, 600.0},
        {22, 4, 300, 0, -1.0, 1.75, 18, 0.0},   {22, 8, 3, 0, 1.75, none, 0, 0.0},
        {22, 3, 300, 0, 1.75, 0.0, 9, 600.0}, {22, 5, 318, 0, 1.75, 0.0, 0, 600.0},
        {23, 3, 100, 0, 1.75, none, 0, 0.0},   {23, 5, 310, 0, 1.75, 0.0, 4, 600.0},
        {20, 3, 100, 0, 1.0, 0.0, 29, 600.0},
        {16, 4, 100, 1, -1.0, none, 0, 0.0},    {0, 3, 100, 0, 1.0, none, 0, 0.0},
        {11, 5, 100, 0, 1.0, none, 0, 0.0},    {10, 5, 100, 0, 1.0, none, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << core::ModeName(c.mode) << " phase " << int{c.phase} << " at " << c.position);
        InScan(c.mode, c.phase, c.position, 300);
        rx::g_decoder.free_run = c.free_run;
        const double pixel = rx::g_decoder.t.PixelTime;
        const auto units = [&](double elements) {
            return elements < 0.0 ? std::max<uint32_t>(rx::g_decoder.t.PixelTime, 1100u)
                                  : static_cast<uint32_t>(std::lround(elements * pixel));
        };
        double until = -1;
        if (c.after == none) {
            EXPECT_EQ(rx::FrontEndElementAhead(1e6, &until), units(c.now));
            EXPECT_EQ(until, 0.0);
            continue;
        }
        const double at = std::max(300.0 + static_cast<double>(c.left) * rx::g_demod.SampleInterval - c.ahead, 0.0);
        if (at > 0.0) {
            // Behind the change the loop keeps what the receiver does, and
            // the feed learns where that changes.
            for (double lead : {0.0, at - 10.0}) {
                EXPECT_EQ(rx::FrontEndElementAhead(lead, &until), units(c.now));
                EXPECT_DOUBLE_EQ(until, at);
            }
        }
        // Past it the loop hears what comes next, before the receiver does
        // (at once when the last sample ends within the change's lead).
        EXPECT_EQ(rx::FrontEndElementAhead(at, &until), units(c.after));
        EXPECT_EQ(until, 0.0);
        EXPECT_EQ(rx::FrontEndElement(), rx::g_decoder.t.PixelTime);
    }
    // A sample end already passed (a tick came after it) counts as now.
    InScan(16, 4, 159, 0);
    rx::g_demod.next_sample = rx::g_demod.current_edge + 500u;
    double until = -1;
    EXPECT_EQ(rx::FrontEndElementAhead(0.0, &until), 0u);
    rx::StopReceiver();
}

// Waiting for a picture: after a leader, a tone in the sync band (a break or
// a header's start bit) is held over the header's long window at once.
TEST(RobotNoise, StartBitTakesTheHeaderWindowAtOnce) {
    InScan(22, 1, 0, 300);
    rx::g_decoder.line = 0;
    rx::g_vis.vis = rx::VisPhase::Idle;
    rx::g_vis.leader_state = 1;
    rx::g_vis.leader_count = 400;
    double until = -1;
    EXPECT_EQ(rx::FrontEndElementAhead(0.0, &until), 0u);  // the leader
    rx::g_vis.leader_state = 3;
    EXPECT_EQ(rx::FrontEndElementAhead(0.0, &until), platform::kHeaderElement);
    EXPECT_EQ(rx::FrontEndElement(), 0u);  // what a clean signal is told
    rx::g_vis.leader_count = 10;  // no leader before it
    EXPECT_EQ(rx::FrontEndElementAhead(0.0, &until), 0u);
    rx::g_vis.leader_count = 400;
    rx::g_decoder.line = 40;  // a line's sync pulse in a picture
    EXPECT_EQ(rx::FrontEndElementAhead(0.0, &until), 0u);
    rx::StopReceiver();
}

// Robot 8 b/w at 0 dB, four noises on the test picture, received from
// Scottie S1: VIS in each and the mean PSNR. Measured 25.7 dB (18.5 without
// the mix of each sample with the same place of the line before, 15.5 also
// with the pulse search told as the feed's pieces end and the scan smoothed
// over its own element; the zero crossings 5.7 and no VIS).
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
    EXPECT_GE(psnr[1], 24.7);
    EXPECT_GE(psnr[1] - psnr[0], 11.0);
}

// The front end mixes each sample with the same place of the line before
// in noise; a header heard in the middle of a picture is no line, and still
// switches the receiver: Martin M1 cut at 60 % by a Robot 36 transmission,
// and Robot 36 (whose lines each wait for their pulse) cut by Martin M1, at
// 5 dB in 2500 Hz, three noises each.
TEST(RobotNoise, HeaderInTheMiddleOfAPictureSwitches) {
    const int rate = 11025;
    const int pairs[2][2] = {{0, 22}, {22, 0}};
    for (const auto& p : pairs) {
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(::testing::Message() << core::ModeName(p[0]) << " then " << core::ModeName(p[1]) << ", noise " << k);
            rx::StopReceiver();
            rt::FreshStation();
            rt::PaintTestPicture();
            std::vector<float> audio = rt::Send(p[0], rate);
            ASSERT_FALSE(audio.empty());
            audio.resize(audio.size() * 6 / 10);
            const std::vector<float> second = rt::Send(p[1], rate);
            audio.insert(audio.end(), second.begin(), second.end());
            rt::AddNoise(audio, rate, 5.0, 0x4ead0000u + static_cast<uint64_t>(p[0] * 100 + k));
            rx::StopReceiver();
            rt::FreshStation();
            EXPECT_TRUE(rt::ReceiveOwnVis(audio, rate, p[1], p[0], true));
            rx::StopReceiver();
        }
    }
}

}  // namespace
