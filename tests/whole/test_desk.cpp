// The station as a user meets it at the desk: a recording played to its end
// keeps and saves its last picture exactly once in every mode family, and a
// headless start with nothing to type on refuses with the usage message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"

extern char** environ;

namespace {

const std::string kStation = std::string(ZUMIR_BINARY_DIR) + "/zumir";
const std::string kTx      = std::string(ZUMIR_BINARY_DIR) + "/zumir-tx";

std::string MakeDir(const char* tag) {
    std::string templ = std::string(ZUMIR_BINARY_DIR) + "/desk_" + tag + "_XXXXXX";
    EXPECT_NE(mkdtemp(templ.data()), nullptr);
    return templ;
}

// Runs a shell command in dir with standard input from /dev/null.
int RunIn(const std::string& dir, const std::string& command) {
    const std::string full =
        "cd '" + dir + "' && " + command + " < /dev/null > out.log 2> err.log";
    const int status = std::system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Pictures(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.rfind("PIC_", 0) == 0) names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// A 24-bit BMP of 320 x 256 with a ramp in each channel.
void WriteBmp(const std::string& path) {
    const int w = 320, h = 256, row = w * 3;
    std::vector<uint8_t> f = {'B', 'M'};
    auto u32 = [&f](uint32_t x) {
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    u32(static_cast<uint32_t>(54 + row * h));
    u32(0);
    u32(54);
    u32(40);
    u32(w);
    u32(h);
    f.insert(f.end(), {1, 0, 24, 0});
    for (int i = 0; i < 6; ++i) u32(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.insert(f.end(), {static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(y),
                               static_cast<uint8_t>((x + y) & 0xFF)});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

// One mode of each family. In all but Martin the recording ends before the
// receiver has seen the picture's last lines, so the end of the file has to
// end the picture; in Martin the receiver's own start marker after the last
// line does. H afterwards must not save the same picture again.
TEST(Desk, EveryModeFamilyKeepsAndSavesItsPictureOnceAtTheEndOfTheRecording) {
    const std::string dir = MakeDir("autosave");
    WriteBmp(dir + "/pic.bmp");
    core::ConfigBlock block = core::DefaultImage();
    block.OptionFlags = static_cast<uint16_t>(block.OptionFlags | core::opt::AutoSave);
    std::ofstream(dir + "/mode_def.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(&block), sizeof block);
    struct Family {
        const char* name;
        int mode;
    };
    const Family families[] = {{"Martin M4", 3},       {"SC-1 8s b/w", 4}, {"SC-2 30", 7},
                               {"Scottie S4", 14},     {"Robot 8 b/w", 16},
                               {"Robot 12 colour", 20}};
    std::size_t saved = 0;
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        const std::string wav = "m" + std::to_string(f.mode) + ".wav";
        ASSERT_EQ(RunIn(dir, kTx + " pic.bmp -m " + std::to_string(f.mode) + " -o " + wav), 0);
        const int status = RunIn(dir, kStation + " --headless --rx-file=" + wav +
                                          " --rx-fast '--keys=R wait-pictures:1/60s wait-rx-end "
                                          "wait:100ms H Alt-X Enter'");
        EXPECT_EQ(status, 0) << ReadText(dir + "/err.log");  // 3: the stack kept nothing
        ++saved;
        EXPECT_EQ(Pictures(dir).size(), saved) << ReadText(dir + "/err.log");
        saved = Pictures(dir).size();
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

namespace {

TEST(Desk, HeadlessWithNothingToTypeOnIsAUsageError) {
    const std::string dir = MakeDir("nokeys");
    // Standard input is /dev/null here: no terminal, and no key script.
    EXPECT_EQ(RunIn(dir, kStation + " --headless"), 2);
    const std::string err = ReadText(dir + "/err.log");
    EXPECT_NE(err.find("--headless has no keyboard"), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kRx = std::string(ZUMIR_BINARY_DIR) + "/zumir-rx";

// The output's format follows its name; "-" is WAV on standard output, and
// zumir-rx reads "-" from standard input: all decode to the WAV's picture.
TEST(Desk, ToolsWriteFlacOggAndPipesAndReadThemAsTheWav) {
    const std::string dir = MakeDir("formats");
    WriteBmp(dir + "/pic.bmp");
    const std::string tx = kTx + " pic.bmp -m r36 ";
    ASSERT_EQ(RunIn(dir, tx + "-o x.wav"), 0);
    ASSERT_EQ(RunIn(dir, tx + "-o x.flac"), 0);
    ASSERT_EQ(RunIn(dir, tx + "-o x.ogg"), 0);
    ASSERT_EQ(RunIn(dir, "(" + tx + "-o - > piped.wav)"), 0);
    const std::vector<uint8_t> wav = ReadBytes(dir + "/x.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(ReadBytes(dir + "/piped.wav"), wav);
    EXPECT_EQ(ReadText(dir + "/x.flac").substr(0, 4), "fLaC");
    EXPECT_EQ(ReadText(dir + "/x.ogg").substr(0, 4), "OggS");
    for (const char* sub : {"wav", "flac", "ogg", "pipe"}) {
        ASSERT_EQ(RunIn(dir, std::string("mkdir ") + sub), 0);
    }
    ASSERT_EQ(RunIn(dir, kRx + " x.wav -o wav"), 0);
    EXPECT_NE(ReadText(dir + "/out.log").find("  No  Mode             "), std::string::npos)
        << "no header line naming the columns";
    ASSERT_EQ(RunIn(dir, kRx + " x.flac -o flac"), 0);
    ASSERT_EQ(RunIn(dir, kRx + " x.ogg -o ogg"), 0);
    ASSERT_EQ(RunIn(dir, "(" + tx + "-o - | " + kRx + " - -o pipe)"), 0);
    const std::vector<uint8_t> picture = ReadBytes(dir + "/wav/PIC_0001.png");
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(ReadBytes(dir + "/flac/PIC_0001.png"), picture);  // FLAC is lossless
    EXPECT_EQ(ReadBytes(dir + "/pipe/PIC_0001.png"), picture);
    EXPECT_FALSE(ReadBytes(dir + "/ogg/PIC_0001.png").empty());  // Vorbis is not
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Desk, ToolsSayWhatIsWrongOrMissing) {
    const std::string dir = MakeDir("messages");
    WriteBmp(dir + "/pic.bmp");
    struct Case {
        const char* what;
        std::string command;
        int status;
        const char* says;  // on standard error
    };
    const Case cases[] = {
        {"an output name of no audio type", kTx + " pic.bmp -m m1 -o x.mp3", 2, "x.mp3: write .wav, .flac or .ogg"},
        {"no output", kTx + " pic.bmp -m m1", 2, "usage: zumir-tx PICTURE -m MODE -o"},
        {"SC-1 colour", kTx + " pic.bmp -m 24 -o sc1.wav", 0, "sends only its VIS header in this station"},
        {"zumir-rx without a recording", kRx, 2, "recording is required"},
        {"zumir-rx with an unknown option", kRx + " --bogus sc1.wav", 2, "--bogus"},
        {"zumir-rx on a recording without a picture", kRx + " sc1.wav", 0,
         "zumir-rx: no picture found in sc1.wav\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunIn(dir, c.command), c.status);
        const std::string err = ReadText(dir + "/err.log");
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    EXPECT_FALSE(std::ifstream(dir + "/x.mp3").good());
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

namespace {

// A serial port that cannot be opened (PTT on RTS) says so on standard error
// and in the info field beside the RX-window.
TEST(Desk, AnUnusablePortShowsInTheInfoField) {
    const std::string dir = MakeDir("port");
    core::ConfigBlock block = core::DefaultImage();
    block.CurrentMode       = 4;  // 8 seconds
    std::ofstream(dir + "/mode_def.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(&block), sizeof block);
    std::string bad_ports, recorded_ports;
    for (int i = 1; i <= 8; ++i) {
        bad_ports += " --com" + std::to_string(i) + "=/nonexistent/ttyQ" + std::to_string(i);
        recorded_ports += " --com" + std::to_string(i) + "=record:com" + std::to_string(i) + ".txt";
    }
    const std::string keys = " --tx-file=out.wav '--keys=T wait-tx-end wait:100ms Alt-F1 Alt-X Enter'";
    ASSERT_EQ(RunIn(dir, kStation + " --headless" + recorded_ports + keys + " && mv SCREEN.BMP good.bmp"), 0);
    ASSERT_EQ(RunIn(dir, kStation + " --headless" + bad_ports + keys), 0);
    EXPECT_NE(ReadText(dir + "/err.log").find("cannot open serial port"), std::string::npos);
    const std::vector<uint8_t> good = ReadBytes(dir + "/good.bmp");
    const std::vector<uint8_t> bad  = ReadBytes(dir + "/SCREEN.BMP");
    ASSERT_EQ(good.size(), 54u + 1920u * 480u);
    ASSERT_EQ(bad.size(), good.size());
    int differ = 0;
    for (int y = 160; y < 176; ++y)
        for (int x = 455; x < 563; ++x) {
            const std::size_t at = 54 + static_cast<std::size_t>(479 - y) * 1920 + static_cast<std::size_t>(3 * x);
            differ += good[at] != bad[at] || good[at + 1] != bad[at + 1] || good[at + 2] != bad[at + 2];
        }
    EXPECT_GT(differ, 50) << "no message in the info field";
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

namespace {

// Headless without a script in a terminal: the keys come from it, as the
// window would give them, and the terminal is as it was afterwards.
TEST(Desk, HeadlessInATerminalTakesItsKeysAndRestoresIt) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    const char* slave =
        master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    if (slave == nullptr || access(slave, R_OK | W_OK) != 0) {
        if (master >= 0) close(master);
        GTEST_SKIP() << "no pseudo-terminal can be opened here";
    }
    const std::string slave_path = slave;
    const int probe              = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(probe, &before), 0);
    const std::string dir = MakeDir("terminal");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, slave_path.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/out.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::string program = kStation, headless = "--headless";
    char* argv[] = {program.data(), headless.data(), nullptr};
    pid_t pid    = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The login (a callsign, Return), then Alt-X as xterm sends it and Return for Yes.
    const std::string typed = "n0call\r\x1bx\r";
    // Typed only once the station has the terminal in raw mode (before, the
    // line discipline would turn Return into a new line).
    for (int i = 0; i < 2000; ++i) {
        termios now{};
        if (tcgetattr(probe, &now) == 0 && (now.c_lflag & ICANON) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    int status = -1;
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the station did not end: " << ReadText(dir + "/err.log");
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(dir + "/err.log");
    const std::string cfg = ReadText(dir + "/mode_def.cfg");
    ASSERT_EQ(cfg.size(), 1382u);
    EXPECT_EQ(std::string(cfg.c_str() + 853), "N0CALL");
    termios after{};
    ASSERT_EQ(tcgetattr(probe, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    close(probe);
    close(master);
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
