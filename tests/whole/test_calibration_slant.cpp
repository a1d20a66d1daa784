// The clock calibration as an operator uses it: a Martin M1 picture whose
// sender's clock runs about 100 ppm fast comes in slanted; F1, the red line
// laid along the slant with the cursor keys, Ctrl-Return; mode_def.cfg then
// holds the corrected table and the same recording comes in straight.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config.h"

namespace {

const std::string kStation = std::string(ZUMIR_BINARY_DIR) + "/zumir";
const std::string kTx      = std::string(ZUMIR_BINARY_DIR) + "/zumir-tx";

int RunIn(const std::string& dir, const std::string& command) {
    const std::string full = "cd '" + dir + "' && " + command + " < /dev/null > out.log 2> err.log";
    const int status       = std::system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const void* data, std::size_t n) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

void PutU32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// 320 x 256, black with a white stripe from column 140 to 179.
void WriteStripeBmp(const std::string& path) {
    const int w = 320, h = 256, row = w * 3;
    std::vector<uint8_t> f(54 + static_cast<std::size_t>(row * h), 0);
    f[0] = 'B', f[1] = 'M';
    PutU32(f, 2, static_cast<uint32_t>(f.size()));
    PutU32(f, 10, 54);
    PutU32(f, 14, 40);
    PutU32(f, 18, w);
    PutU32(f, 22, h);
    f[26] = 1, f[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 140; x < 180; ++x)
            for (int c = 0; c < 3; ++c) f[54 + static_cast<std::size_t>(y * row + x * 3 + c)] = 255;
    WriteBytes(path, f.data(), f.size());
}

// The same samples declared at a higher rate: the sender's clock runs fast.
bool DeclareRate(const std::string& path, uint32_t rate) {
    std::vector<uint8_t> wav = ReadBytes(path);
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t size = U32(wav, at + 4);
        if (std::memcmp(&wav[at], "fmt ", 4) == 0 && at + 24 <= wav.size()) {
            const uint32_t align = uint32_t{wav[at + 20]} | uint32_t{wav[at + 21]} << 8;
            PutU32(wav, at + 12, rate);
            PutU32(wav, at + 16, rate * align);
            WriteBytes(path, wav.data(), wav.size());
            return true;
        }
        at += 8 + size + (size & 1u);
    }
    return false;
}

// Slope of the stripe's left edge in the RX-window of SCREEN.BMP, in pixels
// over the 256 picture rows (positive: the edge moves right going down).
double MeasuredSlant(const std::string& bmp_path, int* rows_used) {
    const std::vector<uint8_t> bmp = ReadBytes(bmp_path);
    *rows_used = 0;
    if (bmp.size() < 54 + 640u * 480u * 3u) return 1e9;
    const uint32_t offset = U32(bmp, 10);
    auto level = [&](int x, int y) {
        const std::size_t at = offset + static_cast<std::size_t>((479 - y) * 1920 + x * 3);
        return bmp[at] + bmp[at + 1] + bmp[at + 2];
    };
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (int row = 30; row < 250; ++row) {
        int edge = -1;
        for (int x = 330; x < 630; ++x) {
            if (level(x, 182 + row) > 3 * 128 && level(x - 1, 182 + row) <= 3 * 128) {
                edge = x;
                break;
            }
        }
        if (edge < 0) continue;
        sx += row, sy += edge, sxx += double(row) * row, sxy += double(row) * edge;
        ++n;
    }
    *rows_used = n;
    if (n < 100) return 1e9;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return slope * 256.0;
}

std::string Receive() {
    return kStation +
           " --headless --rx-file=m1.wav --rx-fast --auto-slant=off '--keys=R wait-pictures:1/120s wait-rx-end wait:100ms H "
           "Alt-F1 Alt-X Enter'";
}

TEST(CalibrationSlant, F1AlongTheSlantThenCtrlReturnStraightensTheNextPicture) {
    std::string dir = std::string(ZUMIR_BINARY_DIR) + "/slant_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    WriteStripeBmp(dir + "/stripe.bmp");
    ASSERT_EQ(RunIn(dir, kTx + " stripe.bmp -m 0 --rate 48000 -o m1.wav"), 0);
    ASSERT_TRUE(DeclareRate(dir + "/m1.wav", 48005));  // about 104 ppm fast
    core::ConfigBlock block = core::DefaultImage();
    block.CurrentMode       = 0;
    std::memcpy(block.StoredCallsign, "DL1ABC", 6);
    WriteBytes(dir + "/mode_def.cfg", &block, sizeof block);

    ASSERT_EQ(RunIn(dir, Receive()), 0) << dir;
    int rows        = 0;
    const double s0 = MeasuredSlant(dir + "/SCREEN.BMP", &rows);
    ASSERT_GT(rows, 100);
    EXPECT_GT(std::fabs(s0), 10.0) << "the recording should come in slanted";
    ASSERT_LT(std::fabs(s0), 50.0);

    // F1: the line from (50, 50) tilted by its bottom end along the slant.
    const long n    = std::lround(s0);
    std::string keys = "F1";
    for (long i = 0; i < std::labs(n); ++i) keys += n > 0 ? " Up" : " Down";
    keys += " Ctrl-Enter Alt-X Enter";
    ASSERT_EQ(RunIn(dir, kStation + " --headless '--keys=" + keys + "'"), 0);
    const std::vector<uint8_t> stored = ReadBytes(dir + "/mode_def.cfg");
    ASSERT_EQ(stored.size(), core::kConfigBlockSize);
    EXPECT_NE(std::memcmp(stored.data(), &block, core::kModeTableSize), 0);

    ASSERT_EQ(RunIn(dir, Receive()), 0);
    const double s1 = MeasuredSlant(dir + "/SCREEN.BMP", &rows);
    ASSERT_GT(rows, 100);
    EXPECT_LT(std::fabs(s1), 1.0) << "before: " << s0 << " px";
    std::printf("slant before %.3f px, after %.3f px\n", s0, s1);
    if (!HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
