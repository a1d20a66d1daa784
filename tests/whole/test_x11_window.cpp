// The real window: the station under a real X server (Xvfb) with SDL's x11
// driver, driven by real key events from xdotool (function keys with Shift,
// Ctrl and Alt). Its screens equal those of the same keys run headless.
// Skipped with a message where Xvfb or xdotool is not installed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "platform/imaging.h"

// Runs the same key sequence through the station twice and compares what each run leaves on disk.
// The first run is headless and plays all keys from its own script; the second opens a window on a
// private X server, and its script only pauses and takes pictures. The two processes share no
// channel but files: a picture appearing in the window directory tells the test that it may send
// the next keys. At the end the four pictures are compared byte by byte, and the saved
// configuration of both runs is checked.
extern char** environ;

namespace {

namespace fs = std::filesystem;
const std::string kStation = std::string(ZUMIR_BINARY_DIR) + "/zumir";

bool Installed(const char* program) {
    return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

// Starts a program with dir as its working directory and returns its pid, or -1 when it could not
// be started. The caller has to reap the child, here through WaitExit or waitpid.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
            const fs::path& dir) {
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    // The pointers lead into the strings of all, so that vector must not change until the spawn is
    // done. The same holds for env_text below.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The inherited display and driver are dropped, so a child sees only those given in
        // extra_env and never the developer's own desktop.
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0) continue;
        env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = (dir / (fs::path(args[0]).filename().string() + ".log")).string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // This must follow the open of descriptor 1, because file actions run in the order they were
    // added; stderr then joins stdout in the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The child inherits the working directory at the moment of the spawn. It is changed for the
    // whole test process, so it is put back right after.
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid = -1;
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls every 20 ms, 50 times per second of limit, so 30 seconds are 1500 polls. An empty file
// counts as not there yet.
bool WaitFor(const fs::path& file, int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
        if (fs::exists(file) && fs::file_size(file) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // written whole
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Returns the exit code, or 128 plus the signal number, so a crash by signal 11 gives 139. A child
// still running at the limit is killed and reaped, and the result is -1.
int WaitExit(pid_t pid, int seconds) {
    int status = 0;
    for (int i = 0; i < seconds * 50; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// Receives a band of decoded rows and packs it without the stride's padding. With first 10, r 2
// and width 640 the row lands at byte 12 * 640 * 3 = 23040. The buffer must already have its full
// size.
int Rows(void* context, const uint8_t* bgr, int first, int rows, int stride, int width) {
    auto* pixels = static_cast<std::vector<uint8_t>*>(context);
    for (int r = 0; r < rows; ++r) {
        const auto at = static_cast<std::size_t>(first + r) * static_cast<std::size_t>(width) * 3u;
        std::memcpy(pixels->data() + at, bgr + static_cast<std::size_t>(r * stride),
                    static_cast<std::size_t>(width) * 3u);
    }
    return 0;
}

// A failed load is recorded as a test failure but does not stop the caller, which still gets a
// buffer of full size.
std::vector<uint8_t> Pixels(const fs::path& png) {
    std::vector<uint8_t> pixels(640u * 480u * 3u, 0);
    EXPECT_EQ(platform::KitLoadResized(png.c_str(), 640, 480, 16, Rows, &pixels), platform::kKitOk) << png;
    return pixels;
}

// Rows y1..y2 of columns x1..x2 blanked (a part that depends on the machine's speed).
void Blank(std::vector<uint8_t>& p, int x1, int y1, int x2, int y2) {
    // Both ends are included, and the rectangle must lie within the 640 by 480 picture.
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            std::memset(&p[(static_cast<std::size_t>(y) * 640u + static_cast<std::size_t>(x)) * 3u], 0, 3);
}

void WriteConfig(const fs::path& dir) {
    core::ConfigBlock block = core::DefaultImage();
    std::memcpy(block.StoredCallsign, "DL1ABC", 6);
    std::ofstream(dir / "mode_def.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(&block), sizeof block);
}

TEST(X11Window, RealKeyEventsGiveTheHeadlessScreens) {
    if (!Installed("Xvfb") || !Installed("xdotool")) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed (apt-get install xvfb xdotool): "
                        "the real-window test does not run here";
    }
    const fs::path base = fs::path(ZUMIR_BINARY_DIR) / ("x11_" + std::to_string(::getpid()));
    fs::remove_all(base);
    const fs::path headless = base / "headless", window = base / "window";
    fs::create_directories(headless);
    fs::create_directories(window);
    WriteConfig(headless);
    WriteConfig(window);

    // The reference: the same keys from a key script, without a window.
    const std::string script =
        "--keys=wait:100ms shot:main.png F10 shot:help.png Esc F2 shot:dialog.png Right Ctrl-Enter "
        "Shift-F8 shot:zoom.png Esc Alt-X Enter";
    const pid_t ref = Spawn({kStation, "--headless", script}, {"SDL_VIDEODRIVER=dummy"}, headless);
    ASSERT_GT(ref, 0);
    ASSERT_EQ(WaitExit(ref, 60), 0);

    // A real X server of its own.
    const int display = 70 + ::getpid() % 200;
    const std::string name = ":" + std::to_string(display);
    const pid_t x = Spawn({"Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, window);
    ASSERT_GT(x, 0);
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
    // Waits up to 5 seconds for the socket, since a client started earlier could not connect.
    for (int i = 0; i < 250 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(socket)) << "Xvfb did not start";

    // The station in the window; the script only takes the pictures, the keys
    // come from xdotool while it waits.
    const std::vector<std::string> env = {"DISPLAY=" + name, "SDL_VIDEODRIVER=x11"};
    // The pauses are deadlines: after main.png is written, F10 has to arrive and be drawn within 4
    // seconds, before help.png is taken. The last pause keeps the station alive until Alt-X ends
    // it.
    const pid_t station = Spawn({kStation, "--scale=1",
                                 "--keys=wait:1s shot:main.png wait:4s shot:help.png wait:4s "
                                 "shot:dialog.png wait:4s shot:zoom.png wait:60s"},
                                env, window);
    ASSERT_GT(station, 0);
    auto keys = [&](const std::string& k) {
        // Focus the station's window, then type through the X test extension,
        // as a keyboard would.
        const std::string log = " >> '" + (window / "xdotool.log").string() + "' 2>&1";
        // The key names in k stay unquoted so that the shell passes each as its own argument. They
        // are typed only if focusing succeeded.
        const std::string cmd = "DISPLAY=" + name +
                                " xdotool search --sync --onlyvisible --name '^Zumir$' windowfocus --sync" + log +
                                " && DISPLAY=" + name + " xdotool key --delay 150 " + k + log;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << k;
    };
    // The result is kept and asserted only after the station and the X server have been stopped,
    // so a failed start leaves neither running.
    const bool shots = WaitFor(window / "main.png", 30);
    if (shots) {
        keys("F10");
        EXPECT_TRUE(WaitFor(window / "help.png", 30));
        keys("Escape F2");
        EXPECT_TRUE(WaitFor(window / "dialog.png", 30));
        keys("Right ctrl+Return shift+F8");
        EXPECT_TRUE(WaitFor(window / "zoom.png", 30));
        keys("Escape alt+x Return");
    }
    // The station has to end before the X server is stopped, or it would lose its display while
    // exiting.
    const int status = WaitExit(station, 60);
    ::kill(x, SIGTERM);
    ::waitpid(x, nullptr, 0);
    ASSERT_TRUE(shots) << "the window did not start";
    EXPECT_EQ(status, 0);

    for (const char* shot : {"main.png", "help.png", "dialog.png", "zoom.png"}) {
        SCOPED_TRACE(shot);
        std::vector<uint8_t> a = Pixels(headless / shot), b = Pixels(window / shot);
        if (std::string(shot) == "dialog.png") {
            Blank(a, 160, 364, 262, 376);  // the speed row measures the machine
            Blank(b, 160, 364, 262, 376);
        }
        EXPECT_TRUE(a == b);
    }
    // Ctrl-Return took the port change; Alt-X stored it at the exit.
    for (const fs::path& dir : {headless, window}) {
        std::ifstream in(dir / "mode_def.cfg", std::ios::binary);
        core::ConfigBlock stored{};
        in.read(reinterpret_cast<char*>(&stored), sizeof stored);
        // The plus hands the macro a promoted copy of the field, not a reference into the block.
        EXPECT_EQ(+stored.DemodulatorPort, 1) << dir;
    }
    if (!HasFailure()) fs::remove_all(base);
}

}  // namespace
