// Pictures in and out of the whole station, headless: a received picture
// saved with the save browser under a typed name, loaded back with the load
// browser into the TX-window and sent again decodes as the first decode did;
// FIFOs under listed or expected names never hang the station; function keys
// inside a browser leave the station's files in the start-up directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/imaging.h"
#include "whole/whole_support.h"

namespace {

namespace fs = std::filesystem;

using whole::kGolden;
using whole::kRxTool;
using whole::kStation;
using whole::Pixels;
using whole::Result;
using whole::Slurp;

class Pictures : public whole::ProgramTest {
protected:
    Pictures() : ProgramTest("zumir_pictures_") {}
};

// PSNR of b against a over the inner area, at the best placement within a few
// columns and rows (each pass through the air may place a picture a column or
// so differently).
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h) {
    double best = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            double sum = 0;
            std::size_t n = 0;
            for (int y = 4; y < h - 4; ++y)
                for (int x = 8; x < w - 8; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const double d = double(a[std::size_t(3 * (w * y + x) + c)]) -
                                         double(b[std::size_t(3 * (w * (y + dy) + x + dx) + c)]);
                        sum += d * d;
                        ++n;
                    }
            const double mse = sum / double(n);
            best = std::max(best, mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
        }
    }
    return best;
}

// A picture sent, then received, S, save the RX-window as TYPED.BMP (format cycled from JPG MEDIUM-Q to BMP),
// L, load it into the TX-window, T: zumir-rx decodes what the first decode gave.
TEST_F(Pictures, SavedAndLoadedPictureIsSentAgainAsReceived) {
    // A smooth picture: what one more pass through the air changes is small.
    auto smooth = [](void*, uint8_t* bgr, int first, int rows, int stride, int width) {
        for (int i = 0; i < rows; ++i)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = bgr + i * stride + 3 * x;
                const int y = first + i;
                p[0] = static_cast<uint8_t>(60 + 120 * (x + y) / 575);
                p[1] = static_cast<uint8_t>(40 + 160 * y / 255);
                p[2] = static_cast<uint8_t>(200 - 150 * x / 318);
            }
        return 0;
    };
    platform::InitImagingKit();
    ASSERT_EQ(platform::KitSaveAs((dir_ / "orig.png").c_str(), "PNG", 319, 256, 16, smooth, nullptr),
              platform::kKitOk);
    Result card = Run(kStation, "--headless --tx-picture=orig.png --tx-file=card.wav "
                                "'--keys=d l 1 a b c Enter T wait-tx-end/300s Alt-X Enter'",
                      300);
    ASSERT_EQ(card.status, 0) << card.err;
    ASSERT_EQ(Run(kRxTool, "card.wav -o first").status, 0);
    Result station = Run(kStation,
                         "--headless --rx-file=card.wav --rx-fast --tx-file=again.wav "
                         "'--keys=R wait-rx-end/200s H S End Left Left Left t y p e d Enter "
                         "L End Enter T wait-tx-end/300s Alt-X Enter'",
                         300);
    ASSERT_EQ(station.status, 0) << station.err;
    ASSERT_EQ(fs::file_size(dir_ / "TYPED.BMP"), 245814u);
    ASSERT_EQ(Run(kRxTool, "again.wav -o second").status, 0);
    uint32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    const std::vector<uint8_t> first  = Pixels(dir_ / "first" / "PIC_0001.png", &w1, &h1);
    const std::vector<uint8_t> second = Pixels(dir_ / "second" / "PIC_0001.png", &w2, &h2);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), second.size());
    const double psnr = Psnr(first, second, int(w1), int(h1));
    RecordProperty("psnr_db", std::to_string(psnr));
    EXPECT_GT(psnr, 30.0);
}

// A FIFO named like a picture and like an icon file: the strip, the load
// browser and the icon actions refuse them at once.
TEST_F(Pictures, FifosUnderListedOrExpectedNamesDoNotHang) {
    ASSERT_EQ(mkfifo((dir_ / "X.BMP").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir_ / "ICON_00.IMG").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir_ / "ICON_TMP.IMG").c_str(), 0644), 0);
    const Result r = Run(kStation,
                         "--headless '--keys=d l 1 a b c Enter L Esc Ctrl-Enter Esc Ctrl-l Esc Ctrl-w Esc "
                         "Ctrl-v Esc Alt-X Enter'",
                         60);
    EXPECT_EQ(r.status, 0) << r.err;
}

// F5 (FastSave) and Alt-F1 (SCREEN.BMP) pressed inside the browsers: the
// station's own files stay in the start-up directory, and each browser
// returns there.
TEST_F(Pictures, FunctionKeysInsideABrowserKeepTheStationsFilesAtHome) {
    fs::create_directories(dir_ / "PICS");
    const Result r = Run(kStation,
                         "--headless '--keys=d l 1 a b c Enter Ctrl-w L Down Down Enter Alt-F1 Esc "
                         "S Down Down Enter Alt-F1 Esc Alt-X Enter'",
                         60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "SCREEN.BMP"));
    EXPECT_TRUE(fs::exists(dir_ / "mode_def.cfg"));
    EXPECT_TRUE(fs::exists(dir_ / "ICON_00.IMG"));
    EXPECT_FALSE(fs::exists(dir_ / "PICS" / "SCREEN.BMP"));
    EXPECT_FALSE(fs::exists(dir_ / "PICS" / "mode_def.cfg"));
    // The browsers remember the directory they were left in.
    const std::string cfg = Slurp(dir_ / "mode_def.cfg");
    ASSERT_EQ(cfg.size(), 1382u);
    EXPECT_EQ(std::string(cfg.c_str() + 1126), (dir_ / "PICS").string());
    EXPECT_EQ(std::string(cfg.c_str() + 870), (dir_ / "PICS").string());
}

// F2 and Ctrl-D (the configuration dialog's defaults, stored) and F5 pressed
// inside the load browser in another directory (F5 with FAST SAVE off shows
// its note): mode_def.cfg is written at home.
TEST_F(Pictures, DefaultsStoredFromInsideABrowserGoHome) {
    fs::create_directories(dir_ / "PICS");
    const Result r = Run(kStation,
                         "--headless '--keys=d l 1 a b c Enter Ctrl-w L Down Down Enter F2 Ctrl-d F5 Space Alt-F1 Esc "
                         "Alt-X Enter'",
                         60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::file_size(dir_ / "mode_def.cfg"), 1382u);
    EXPECT_TRUE(fs::exists(dir_ / "ICON_00.IMG"));
    EXPECT_TRUE(fs::exists(dir_ / "SCREEN.BMP"));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir_ / "PICS"), fs::directory_iterator()).size(), 0u);
}

}  // namespace
