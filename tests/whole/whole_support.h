// What whole-program tests share: a throwaway directory per test, a program
// run in it headless with a time limit, files read whole, and picture files
// read back as B, G, R bytes.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/imaging.h"

namespace whole {

namespace fs = std::filesystem;

inline const fs::path kStation = ZUMIR_BINARY_DIR "/zumir";
inline const fs::path kRxTool  = ZUMIR_BINARY_DIR "/zumir-rx";
inline const fs::path kGolden  = ZUMIR_SOURCE_DIR "/tests/golden";

inline std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture file as B, G, R bytes at its own size; empty when unreadable.
inline std::vector<uint8_t> Pixels(const fs::path& p, uint32_t* width, uint32_t* height) {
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
            std::copy(rows + r * stride, rows + r * stride + 3 * w, out->begin() + 3 * w * (first + r));
        return 0;
    };
    if (platform::KitLoadResized(p.c_str(), info.width, info.height, 16, sink, &bgr) != platform::kKitOk)
        bgr.clear();
    return bgr;
}

struct Result {
    int status = -1;
    std::string err;
};

// A fresh directory named for the test; kept when the test fails.
class ProgramTest : public ::testing::Test {
protected:
    explicit ProgramTest(const char* prefix) : prefix_(prefix) {}
    void SetUp() override {
        dir_ = fs::temp_directory_path() / (prefix_ + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "lsan.supp") << "leak:libSDL2\n";
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // Runs a program in the test's directory; a run longer than limit seconds
    // is killed (status 137). Standard output goes to out.txt.
    Result Run(const fs::path& program, const std::string& args, int limit = 120) {
        const std::string cmd = "cd '" + dir_.string() +
                                "' && LSAN_OPTIONS=suppressions=lsan.supp SDL_VIDEODRIVER=dummy "
                                "SDL_AUDIODRIVER=dummy timeout -s KILL " + std::to_string(limit) + " '" +
                                program.string() + "' " + args + " > out.txt 2> err.txt < /dev/null";
        const int rc = std::system(cmd.c_str());
        Result r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
        r.err    = Slurp(dir_ / "err.txt");
        return r;
    }
    std::string prefix_;
    fs::path dir_;
};

}  // namespace whole
