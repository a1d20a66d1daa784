// The picture tools in the headless station, driven by key scripts: a test
// card sent and decoded by zumir-rx against an approved picture, painting
// with scripted mouse moves, and the camera's test source.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/imaging.h"

namespace {

namespace fs = std::filesystem;

const fs::path kStation = ZUMIR_BINARY_DIR "/zumir";
const fs::path kRxTool  = ZUMIR_BINARY_DIR "/zumir-rx";
const fs::path kGolden  = ZUMIR_SOURCE_DIR "/tests/golden";

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture file as B, G, R bytes at its own size; empty when unreadable.
std::vector<uint8_t> Pixels(const fs::path& p, uint32_t* width, uint32_t* height) {
    platform::InitImagingKit();
    platform::KitImageInfo info;
    std::vector<uint8_t> bgr;
    if (platform::KitFileInfo(p.c_str(), &info) != platform::kKitOk) return bgr;
    *width  = info.width;
    *height = info.height;
    bgr.resize(std::size_t{3} * info.width * info.height);
    auto sink = [](void* c, const uint8_t* rows, int first, int n, int stride, int w) {
        auto* out = static_cast<std::vector<uint8_t>*>(c);
        for (int r = 0; r < n; ++r)
            std::copy(rows + r * stride, rows + r * stride + 3 * w,
                      out->begin() + 3 * w * (first + r));
        return 0;
    };
    if (platform::KitLoadResized(p.c_str(), info.width, info.height, 16, sink, &bgr) !=
        platform::kKitOk)
        bgr.clear();
    return bgr;
}

struct Result {
    int status = -1;
    std::string err;
};

class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zumir_tools_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "lsan.supp") << "leak:libSDL2\n";
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // Runs a program in the test's directory; a run longer than 120 s is killed.
    Result Run(const fs::path& program, const std::string& args) {
        const std::string cmd = "cd '" + dir_.string() +
                                "' && LSAN_OPTIONS=suppressions=lsan.supp SDL_VIDEODRIVER=dummy "
                                "SDL_AUDIODRIVER=dummy timeout -s KILL 120 '" +
                                program.string() + "' " + args + " > out.txt 2> err.txt < /dev/null";
        const int rc = std::system(cmd.c_str());
        Result r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
        r.err    = Slurp(dir_ / "err.txt");
        return r;
    }
    fs::path dir_;
};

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

}  // namespace
