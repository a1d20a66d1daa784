// SIGTERM while the station waits inside one of the function-key windows:
// the window closes, the settings are stored and the station ends with code 0.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"

// Runs the station once per case in a scratch directory holding a prepared mode_def.cfg, with a
// key script that opens a window, writes w.png and then waits. The appearance of w.png tells the
// test that the script has got as far as the wait, and only then is SIGTERM sent. The exit code
// and the rewritten mode_def.cfg are checked afterwards.
extern char** environ;

namespace {

namespace fs = std::filesystem;
const std::string kStation = std::string(ZUMIR_BINARY_DIR) + "/zumir";

// Returns the child's pid, or -1 if the spawn fails. The key script travels as one argument, so
// its spaces need no shell quoting.
pid_t Start(const fs::path& dir, const std::string& keys) {
    std::vector<std::string> args = {kStation, "--headless", "--keys=" + keys};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = (dir / "out.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const fs::path previous = fs::current_path();
    // The child inherits the working directory, which is how its relative w.png and mode_def.cfg
    // land in dir; the parent's own is put back after the spawn.
    fs::current_path(dir);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(BreakInWindows, SigtermInEachWaitEndsWithCodeZeroAndStores) {
    const struct {
        const char* name;
        const char* keys;  // F4 changes a setting first, so the exit has something to store
        uint16_t mode;
    } cases[] = {
        {"fast-save help", "F4 F5 shot:w.png wait:30s", 0},
        {"main help", "F4 F10 shot:w.png wait:30s", 0},
        {"zoom", "F4 F8 shot:w.png wait:30s", 0},
        {"calibration", "F4 F1 Up shot:w.png wait:30s", 0},
        {"calibration warning", "F4 F1 shot:w.png wait:30s", 5},
        {"dialog", "F4 F2 Down shot:w.png wait:30s", 0},
        {"shift window", "F4 Shift-F6 Left shot:w.png wait:30s", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name depends only on the process id, so all cases share it and each must clear it
        // first, or an old w.png would end the polling at once.
        const fs::path dir = fs::path(ZUMIR_BINARY_DIR) / ("break_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        core::ConfigBlock block = core::DefaultImage();
        std::memcpy(block.StoredCallsign, "DL1ABC", 6);
        block.CurrentMode = c.mode;
        std::ofstream(dir / "mode_def.cfg", std::ios::binary)
            .write(reinterpret_cast<const char*>(&block), sizeof block);
        const pid_t pid = Start(dir, c.keys);
        ASSERT_GT(pid, 0);
        // Polls for up to 30 s (1500 times 20 ms).
        for (int i = 0; i < 1500 && !fs::exists(dir / "w.png"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(dir / "w.png"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(pid, SIGTERM);
        int status = 0, code = -1;
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Death by an unhandled SIGTERM would give 128 + 15 = 143, distinct from a clean
                // 0; -1 remains if the child outlasts the 20 s of polling.
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (code < 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        EXPECT_EQ(code, 0);
        core::ConfigBlock stored{};
        std::ifstream(dir / "mode_def.cfg", std::ios::binary).read(reinterpret_cast<char*>(&stored), sizeof stored);
        // block still holds the flags written before the start, so a differing bit shows that the
        // F4 change reached the file.
        EXPECT_NE(stored.OptionFlags & core::opt::VisDetect, block.OptionFlags & core::opt::VisDetect);
        if (!HasFailure()) fs::remove_all(dir);
    }
}

}  // namespace
