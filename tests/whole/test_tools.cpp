// The picture tools in the headless station, driven by key scripts: a test
// card sent and decoded by zumir-rx against an approved picture, painting
// with scripted mouse moves, and the camera's test source.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config.h"
#include "platform/imaging.h"
#include "tx/transmit.h"
#include "ui/video.h"
#include "whole/whole_support.h"

namespace {

namespace fs = std::filesystem;

using whole::kGolden;
using whole::kRxTool;
using whole::kStation;
using whole::Pixels;
using whole::Result;
using whole::Slurp;

class Tools : public whole::ProgramTest {
protected:
    Tools() : ProgramTest("zumir_tools_") {}
    // mode_def.cfg with a callsign (no login window) in the given mode.
    void WriteConfig(int mode) {
        core::ConfigBlock b = core::DefaultImage();
        std::memcpy(b.StoredCallsign, "N0CALL", 6);
        b.CurrentMode = static_cast<uint16_t>(mode);
        std::ofstream(dir_ / "mode_def.cfg", std::ios::binary)
            .write(reinterpret_cast<const char*>(&b), sizeof b);
    }
    // A recording of the station's own transmission of a smooth picture.
    void WriteRecording(int mode, const fs::path& path) {
        core::ResetConfigState();
        core::g_config.block = core::DefaultImage();
        core::TakeLiveCopies();
        ui::UseVideoMode(274, 4);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 320; ++x)
                ui::PutPixel(x, 182 + y, static_cast<uint8_t>(128 + 100 * std::sin(x / 20.0 + y / 30.0)),
                             static_cast<uint8_t>(128 + 100 * std::cos(y / 25.0)),
                             static_cast<uint8_t>(128 + 100 * std::sin((x - y) / 15.0)));
        core::g_config.live.CurrentMode = static_cast<uint16_t>(mode);
        std::vector<int16_t> samples;
        ASSERT_TRUE(tx::RenderToSamples(22050, samples));
        std::string data(reinterpret_cast<const char*>(samples.data()), 2 * samples.size());
        auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
        std::ofstream(path, std::ios::binary)
            << "RIFF" + u32(static_cast<uint32_t>(36 + data.size())) + "WAVEfmt " + u32(16) + u16(1) +
                   u16(1) + u32(22050) + u32(44100) + u16(2) + u16(16) + "data" +
                   u32(static_cast<uint32_t>(data.size())) + data;
    }
};

double ChildCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// F, Down, Right: TEST_CARD; Return draws it; T sends it into a file, which
// zumir-rx decodes into the approved picture (the card with its header strip).
TEST_F(Tools, TestCardSentAndDecodedIsTheApprovedPicture) {
    const Result station = Run(kStation, "--headless --tx-file=out.wav "
                                         "'--keys=d l 1 a b c Enter F Down Right Return T "
                                         "wait-tx-end/300s Alt-X Enter'");
    ASSERT_EQ(station.status, 0) << station.err;
    const Result rx = Run(kRxTool, "out.wav -o pics");
    ASSERT_EQ(rx.status, 0) << rx.err;
    // The receive path may be tuned (filters, tones): the approved picture is
    // held within a small error, not byte for byte.
    uint32_t gw = 0, gh = 0, w = 0, h = 0;
    const std::vector<uint8_t> golden = Pixels(kGolden / "test_card_m1.png", &gw, &gh);
    const std::vector<uint8_t> got    = Pixels(dir_ / "pics" / "PIC_0001.png", &w, &h);
    ASSERT_FALSE(golden.empty());
    ASSERT_EQ(w, gw);
    ASSERT_EQ(h, gh);
    ASSERT_EQ(got.size(), golden.size());
    // Compared at the best placement within a few columns and rows, so a
    // receiver that places its picture a little differently still matches.
    double best_mean    = 1e9;
    std::size_t best_far = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -8; dx <= 8; ++dx) {
            double sum      = 0;
            std::size_t far = 0, n = 0;
            for (int y = 4; y < int(h) - 4; ++y) {
                for (int x = 10; x < int(w) - 10; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        const int a = got[std::size_t(3 * (int(w) * y + x) + c)];
                        const int b = golden[std::size_t(3 * (int(w) * (y + dy) + x + dx) + c)];
                        sum += std::abs(a - b);
                        far += std::abs(a - b) > 64;
                        ++n;
                    }
                }
            }
            if (sum / double(n) < best_mean) {
                best_mean = sum / double(n);
                best_far  = far;
            }
        }
    }
    EXPECT_LT(best_mean, 4.0) << "see " << (dir_ / "pics");
    EXPECT_LT(best_far, got.size() / 100) << "see " << (dir_ / "pics");
}

// Paint open for 2 s costs little CPU: each pass sleeps on keys and events.
TEST_F(Tools, PaintOpenIdlesWithoutBurningACore) {
    WriteConfig(0);
    double t0 = ChildCpuSeconds();
    ASSERT_EQ(Run(kStation, "--headless '--keys=Alt-X Enter'").status, 0);
    const double bare = ChildCpuSeconds() - t0;
    t0 = ChildCpuSeconds();
    const Result r = Run(kStation, "--headless '--keys=P mouse:100,300 wait:2s Escape Alt-X Enter'");
    ASSERT_EQ(r.status, 0) << r.err;
    const double painting = ChildCpuSeconds() - t0 - bare;
    EXPECT_LT(painting, 0.3) << "CPU seconds while painting " << painting;
}

// T while the arrow is drawn sends the picture without it: the same samples
// as T from the main loop.
TEST_F(Tools, TransmissionFromPaintSendsNoArrow) {
    WriteConfig(16);  // Robot 8 s b/w
    ASSERT_EQ(Run(kStation, "--headless --tx-file=plain.wav '--keys=T wait-tx-end/60s Alt-X Enter'").status, 0);
    const Result r = Run(kStation, "--headless --tx-file=paint.wav "
                                   "'--keys=P mouse:100,300 T wait-tx-end/60s Escape Alt-X Enter'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string plain = Slurp(dir_ / "plain.wav");
    EXPECT_GT(plain.size(), 100000u);
    EXPECT_TRUE(Slurp(dir_ / "paint.wav") == plain);
}

// The arrow at the TX-window's right edge while the picture's rows under it
// are received, then at its bottom edge: the RX-window's first columns, the
// line marker and the panel below are as in the same reception without paint.
TEST_F(Tools, ArrowAtTheEdgeLeavesTheRxWindowAlone) {
    WriteConfig(16);
    WriteRecording(16, dir_ / "rec.wav");
    const Result a = Run(kStation, "--headless --rx-file=rec.wav "
                                   "'--keys=R wait-rx-end/60s wait:200ms shot:ref.png Alt-X Enter'");
    ASSERT_EQ(a.status, 0) << a.err;
    const Result b = Run(kStation, "--headless --rx-file=rec.wav "
                                   "'--keys=R P mouse:318,300 wait-rx-end/60s wait:200ms mouse:200,479 "
                                   "wait:100ms mouse:100,300 shot:paint.png Escape Alt-X Enter'");
    ASSERT_EQ(b.status, 0) << b.err;
    uint32_t w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<uint8_t> ref   = Pixels(dir_ / "ref.png", &w, &h);
    const std::vector<uint8_t> paint = Pixels(dir_ / "paint.png", &w2, &h2);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    ASSERT_EQ(paint.size(), ref.size());
    auto same = [&](int x, int y) {
        const std::size_t i = 3 * (std::size_t(y) * 640 + std::size_t(x));
        return std::equal(ref.begin() + long(i), ref.begin() + long(i) + 3, paint.begin() + long(i));
    };
    int differ = 0;
    for (int y = 182; y <= 460; ++y)
        for (int x = 319; x <= 330; ++x) differ += !same(x, y);
    for (int y = 438; y <= 460; ++y)
        for (int x = 0; x <= 318; ++x) differ += !same(x, y);
    EXPECT_EQ(differ, 0);
}

// Live view during a reception: the received picture is the same as without
// the camera (the capture never holds up the receiver).
TEST_F(Tools, ReceptionDuringLiveViewLosesNoLine) {
    WriteConfig(16);
    WriteRecording(16, dir_ / "rec.wav");
    const Result a = Run(kStation, "--headless --rx-file=rec.wav "
                                   "'--keys=R wait-rx-end/60s wait:200ms shot:ref.png Alt-X Enter'");
    ASSERT_EQ(a.status, 0) << a.err;
    const Result b = Run(kStation, "--headless --camera=test --rx-file=rec.wav "
                                   "'--keys=R Ctrl-F8 wait-rx-end/60s wait:200ms x shot:cam.png "
                                   "Alt-X Enter'");
    ASSERT_EQ(b.status, 0) << b.err;
    uint32_t w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<uint8_t> ref = Pixels(dir_ / "ref.png", &w, &h);
    const std::vector<uint8_t> cam = Pixels(dir_ / "cam.png", &w2, &h2);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(cam.size(), ref.size());
    int differ = 0;
    for (int y = 182; y <= 437; ++y)
        for (int x = 321; x < 640; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = 3 * (std::size_t(y) * 640 + std::size_t(x)) + std::size_t(c);
                differ += ref[i] != cam[i];
            }
    EXPECT_EQ(differ, 0);
    // The frozen test pattern is in the TX-window: its white first bar.
    const std::size_t p = 3 * (std::size_t(182 + 10) * 640 + 5);
    EXPECT_GT(cam[p], 240);
    EXPECT_GT(cam[p + 2], 240);
}

// A break during live view ends the station the orderly way: the changed
// setting (VIS detection switched off with F4) is stored.
TEST_F(Tools, BreakDuringLiveViewStoresTheSettings) {
    WriteConfig(0);
    const std::string before = Slurp(dir_ / "mode_def.cfg");
    const Result r = Run(kStation, "--headless --camera=test '--keys=F4 Ctrl-F8 wait:300ms Ctrl-C'");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string after = Slurp(dir_ / "mode_def.cfg");
    ASSERT_EQ(after.size(), 1382u);
    EXPECT_NE(after, before);
    uint16_t flags = 0;
    std::memcpy(&flags, after.data() + 793, 2);
    EXPECT_EQ(flags & core::opt::VisDetect, 0);
}

}  // namespace
