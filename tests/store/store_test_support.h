// Shared fixture pieces of the store tests: a scratch directory as the
// current directory, a recorder for error windows, file helpers and a
// picture painter with distinct channels per pixel.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "platform/dosfs.h"
#include "store/load_with_kit.h"
#include "ui/video.h"

namespace store_test {

// Gives a test its own temporary directory as the current directory, so relative file names land
// there, and leaves nothing behind afterwards. While the fixture is active, error windows go to
// RecordError, which appends message and position to the shared g_errors. SetUp empties that list,
// so a test counts just its own errors. The free helpers read, write and measure files and paint a
// window for comparison.
struct ErrorRecord {
    std::string message;
    int x = 0, y = 0;
};
inline std::vector<ErrorRecord> g_errors;
inline void RecordError(const char* message, int x, int y) { g_errors.push_back({message, x, y}); }

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zumir-store-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        g_errors.clear();
        store::SetErrorWindowHook(RecordError);
        core::ResetConfigState();
        platform::FailNextDosWrites(0);
    }
    // Leaves the scratch directory before removing it, and takes the hook and any armed write
    // failure away, since both outlive the test.
    void TearDown() override {
        store::SetErrorWindowHook(nullptr);
        platform::FailNextDosWrites(0);
        EXPECT_EQ(chdir(old_cwd_), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
    char old_cwd_[4096] = {};
};

// A file that cannot be examined gives -1, which keeps it apart from an empty one.
inline long FileSize(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

inline std::vector<uint8_t> ReadBytes(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteBytes(const std::string& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Distinct red, green and blue per pixel of the window rows 182-437.
inline void PaintWindow(int x0, uint32_t seed) {
    for (int y = 182; y < 438; ++y)
        for (int x = x0; x < x0 + 320; ++x) {
            // The casts keep the low byte: x 0, y 182, seed 1 gives v 2367, hence red 63, green
            // 239, blue 192.
            const uint32_t v = static_cast<uint32_t>(x * 7 + y * 13) + seed;
            ui::PutPixel(x, y, static_cast<uint8_t>(v), static_cast<uint8_t>(v * 3 + 50),
                         static_cast<uint8_t>(255 - v));
        }
}

}  // namespace store_test
