// The whole station, headless, driven by key scripts in a directory of its
// own: the first start's login, the exit question, Ctrl-C, the exit codes of
// start-up, and the main screen against approved pictures in each format.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kStation = ZUMIR_BINARY_DIR "/zumir";
const fs::path kGolden  = ZUMIR_SOURCE_DIR "/tests/golden";

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    int status = -1;  // exit code, or 128 + signal
    std::string out;  // standard output
    std::string err;  // standard error
    long max_rss_kb = 0;
};

class Station : public ::testing::Test {
   protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zumir_station_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "lsan.supp") << "leak:libSDL2\n";
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // Starts the station in dir_ with the given arguments; standard output
    // goes to a file there.
    pid_t Start(const std::vector<std::string>& args) {
        std::vector<std::string> all = {kStation.string(), "--headless"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (dir_ / "stdout.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string err = (dir_ / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const fs::path previous = fs::current_path();
        fs::current_path(dir_);
        // In a sanitizer build, SDL's own per-thread data of the capture
        // thread is not counted as our leak.
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("LSAN_OPTIONS=", 0) != 0) env_text.emplace_back(*e);
        }
        env_text.push_back("LSAN_OPTIONS=suppressions=" + (dir_ / "lsan.supp").string());
        env_text.insert(env_text.end(), extra_env_.begin(), extra_env_.end());
        std::vector<char*> env;
        for (std::string& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        pid_t pid    = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
        fs::current_path(previous);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    // Waits at most 60 s; a station that hangs is killed and reported.
    Outcome Finish(pid_t pid) {
        Outcome r;
        if (pid < 0) return r;
        int status = 0;
        for (int i = 0; i < 6000; ++i) {
            struct rusage usage {};
            if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
                r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                const std::vector<uint8_t> out = ReadFile(dir_ / "stdout.txt");
                r.out.assign(out.begin(), out.end());
                const std::vector<uint8_t> err = ReadFile(dir_ / "stderr.txt");
                r.err.assign(err.begin(), err.end());
                r.max_rss_kb = usage.ru_maxrss;
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the station did not end";
        return r;
    }

    Outcome RunStation(const std::vector<std::string>& args) { return Finish(Start(args)); }
    fs::path Config() const { return dir_ / "mode_def.cfg"; }
    fs::path dir_;
    std::vector<std::string> extra_env_;  // added to the station's environment
};

TEST_F(Station, FirstStartKeepsTheTypedCallsignInUpperCase) {
    Outcome first = RunStation({"--keys=d l 1 a b c Enter Alt-X Enter"});
    EXPECT_EQ(first.status, 0);
    const std::vector<uint8_t> cfg = ReadFile(Config());
    ASSERT_EQ(cfg.size(), 1382u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cfg.data()) + 853), "DL1ABC");
    // The next start takes the file: no login window, so Alt-X is the first key
    // the main loop sees; and nothing changed, so the file stays as it is.
    Outcome second = RunStation({"--keys=Alt-X Enter"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(ReadFile(Config()), cfg);
}

TEST_F(Station, ExitQuestionNoKeepsRunningAndAnUnchangedFirstStartWritesNothing) {
    Outcome r =
        RunStation({"--keys=Enter Alt-X Right Enter Alt-X Esc shot:still_running.png Alt-X Enter",
                    "--screenshot=" + (dir_ / "at_exit.png").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::exists(dir_ / "still_running.png"));
    // The picture at exit is the main screen as it was left, the exit question closed.
    EXPECT_EQ(ReadFile(dir_ / "at_exit.png"), ReadFile(dir_ / "still_running.png"));
    EXPECT_FALSE(fs::exists(Config()));
}

TEST_F(Station, InterruptLeadsToTheOrderlyExit) {
    // F4 switches VIS detection off, a setting the exit must store.
    const pid_t pid = Start({"--keys=Enter F4 shot:ready.png wait:30s"});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1000 && !fs::exists(dir_ / "ready.png"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGINT);
    Outcome r = Finish(pid);
    EXPECT_EQ(r.status, 0);
    const std::vector<uint8_t> cfg = ReadFile(Config());
    ASSERT_EQ(cfg.size(), 1382u);
    const uint16_t flags = static_cast<uint16_t>(cfg[793] | cfg[794] << 8);
    EXPECT_EQ(flags, 0x23DC & ~0x0010);
}

TEST_F(Station, StartUpFailuresEndWithTheirCodes) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {              {"TEST", "273"},2,                                   "\a\nInvoke: ZUMIR callsign #VESA_MODE\n"                                       },
        {              {"A", "B", "C"}, 2,                                 "\a\nInvoke: ZUMIR [header] [#VESA_MODE]\n"},
        {                     {"#100"}, 2,                                                   "\a\nInvalid VESA_MODE\n"},
        {{"--xms-kb=1000", "--keys=x"},
         1,                 "\a\nThis program requires at least 1MB extended (XMS) memory. "
                 "\nBe sure that HIMEM.SYS is inttalled in config.sys."
                 "\nDecrease the size of SMARTDRIVE and/or VDISK."                                       },
        {   {"--xms-kb=0", "--keys=x"},
         1, "\a\nThe program needs at least 1MB extended memory !"
 "\nBe sure that the HIMEM.SYS driver is inttalled in config.sys."                                       },
        {             {"--dos-kb=100"},
         1,                                                           "\nNot enough conventional DOS-memory.\nThis program needs 520K DOS-memory for executable "
                                                           "code."                                       },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Outcome r = RunStation(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_FALSE(fs::exists(Config()));  // nothing is written on a refusal
    }
}

TEST_F(Station, KeyScriptsAreRefusedOrHeldOnce) {
    // A key file that is too large, a directory or a device is a usage error.
    std::ofstream(dir_ / "big.keys") << std::string((1 << 20) + 1, ' ');
    fs::create_directories(dir_ / "keys.d");
    struct Case {
        std::string file;
        std::string says;
    };
    for (const Case& c : {Case{(dir_ / "big.keys").string(), "larger than 1 MB"},
                          Case{(dir_ / "keys.d").string(), "not a plain file"},
                          Case{"/dev/zero", "not a plain file"}}) {
        SCOPED_TRACE(c.file);
        Outcome r = RunStation({"--keys-file=" + c.file});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // A long text costs memory once: 200 000 characters held per key would
    // need 40 GB.
    std::ofstream(dir_ / "long.keys") << "Enter Alt-X Enter \"" << std::string(200000, 'x') << "\"";
    Outcome r = RunStation({"--keys-file=" + (dir_ / "long.keys").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.max_rss_kb, 1L << 20);
}

// A 24-bit BMP of w x h pixels in one colour.
void WriteBmp(const fs::path& path, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t stride = static_cast<uint32_t>((w * 3 + 3) & ~3);
    const uint32_t size   = 54 + stride * static_cast<uint32_t>(h);
    std::vector<uint8_t> f(size, 0);
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t at =
                54 + stride * static_cast<uint32_t>(y) + static_cast<std::size_t>(3 * x);
            f[at]     = b;
            f[at + 1] = g;
            f[at + 2] = r;
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

// Pixel (x, y) of the 640 x 480 SCREEN.BMP dump as 0xRRGGBB.
uint32_t ScreenPixel(const std::vector<uint8_t>& bmp, int x, int y) {
    const std::size_t at =
        54 + static_cast<std::size_t>(479 - y) * 1920 + static_cast<std::size_t>(3 * x);
    return static_cast<uint32_t>(bmp[at + 2] << 16 | bmp[at + 1] << 8 | bmp[at]);
}

TEST_F(Station, TxPictureIsLoadedAtStartWithItsName) {
    WriteBmp(dir_ / "beacon.bmp", 320, 256, 200, 30, 60);
    Outcome r = RunStation({"#274", "--tx-picture=" + (dir_ / "beacon.bmp").string(),
                            "--keys=Enter Alt-F1 Alt-X Enter"});
    EXPECT_EQ(r.status, 0);
    const std::vector<uint8_t> bmp = ReadFile(dir_ / "SCREEN.BMP");
    ASSERT_EQ(bmp.size(), 54u + 1920u * 480u);
    EXPECT_EQ(ScreenPixel(bmp, 150, 300), 0xC81E3Cu);
    EXPECT_EQ(ScreenPixel(bmp, 450, 300), 0x808080u);  // the RX-window stays grey
    int white = 0;
    for (int y = 160; y < 173; ++y) {
        for (int x = 140; x < 250; ++x) white += ScreenPixel(bmp, x, y) == 0xFFFFFFu;
    }
    EXPECT_GT(white, 20) << "no file name beside the TX-window's label";
}

// T sends the picture (into a file here, in the 8-second mode) and returns
// to the state it came from: hold, or reception.
TEST_F(Station, TransmissionReturnsToTheStateItCameFrom) {
    std::vector<uint8_t> cfg(1382, 0);
    {
        // A first start stores the defaults with a callsign; then mode 4 is chosen.
        Outcome first = RunStation({"--keys=k 1 a b c Enter Alt-X Enter"});
        ASSERT_EQ(first.status, 0);
        cfg = ReadFile(Config());
        ASSERT_EQ(cfg.size(), 1382u);
        cfg[791] = 4;
        cfg[792] = 0;
        std::ofstream(Config(), std::ios::binary)
            .write(reinterpret_cast<const char*>(cfg.data()),
                   static_cast<std::streamsize>(cfg.size()));
    }
    struct Case {
        const char* keys;
        uint32_t tx_lamp, hold_lamp, rx_lamp;
    };
    const Case cases[] = {
        {  "--keys=T wait-tx-end wait:100ms Alt-F1 Alt-X Enter", 0x502020, 0xFF8020, 0x205020},
        {"--keys=R T wait-tx-end wait:100ms Alt-F1 Alt-X Enter", 0x502020, 0x402020, 0x20FF20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        fs::remove(dir_ / "out.wav");
        fs::remove(dir_ / "SCREEN.BMP");
        Outcome r = RunStation({"#274", "--tx-file=" + (dir_ / "out.wav").string(), c.keys});
        EXPECT_EQ(r.status, 0);
        EXPECT_GT(fs::file_size(dir_ / "out.wav"), 44u);
        const std::vector<uint8_t> bmp = ReadFile(dir_ / "SCREEN.BMP");
        ASSERT_EQ(bmp.size(), 54u + 1920u * 480u);
        EXPECT_EQ(ScreenPixel(bmp, 475, 42), c.tx_lamp);
        EXPECT_EQ(ScreenPixel(bmp, 545, 42), c.hold_lamp);
        EXPECT_EQ(ScreenPixel(bmp, 615, 42), c.rx_lamp);
    }
}

// The main screen after a first start, in each pixel format, against the
// approved picture. The test never writes a golden picture.
TEST_F(Station, MainScreenMatchesTheApprovedPictures) {
    for (const char* mode : {"272", "273", "274"}) {
        SCOPED_TRACE(mode);
        fs::remove(Config());
        const std::string shot = std::string("main_") + mode + ".png";
        Outcome r =
            RunStation({std::string("#") + mode, "--keys=Enter shot:" + shot + " Alt-X Enter"});
        EXPECT_EQ(r.status, 0);
        const std::vector<uint8_t> golden = ReadFile(kGolden / shot);
        ASSERT_FALSE(golden.empty()) << "no approved picture " << (kGolden / shot);
        EXPECT_TRUE(ReadFile(dir_ / shot) == golden)
            << "the screen differs from " << (kGolden / shot) << "; see " << (dir_ / shot);
    }
}

// The lines of the recording serial device, and whether any file of the
// directory is a writer's temporary one.
std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool HasTemporaryFile(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".zumir-") != std::string::npos) return true;
    return false;
}

TEST_F(Station, SignalsWhileTransmittingDropRtsAndEndInOrder) {
    struct Case {
        int signal_number;
        int status;
        bool settings_stored;
    };
    // A sound device that plays in real time, so the transmission keys the radio.
    extra_env_ = {"SDL_AUDIODRIVER=dummy"};
    for (const Case& c : {Case{SIGHUP, 0, true}, Case{SIGTERM, 0, true}, Case{SIGUSR1, 128 + SIGUSR1, false},
                          Case{SIGQUIT, 128 + SIGQUIT, false}}) {
        SCOPED_TRACE(c.signal_number);
        fs::remove(Config());
        fs::remove(dir_ / "com1.rec");
        WriteBmp(dir_ / "pic.bmp", 320, 256, 200, 40, 40);
        // The login, F4 (a setting the orderly exit stores), then T: a
        // transmission in real time that keys the radio on RTS.
        const pid_t pid = Start({"--com1=record:com1.rec", "--tx-picture=pic.bmp", "--keys=d l 1 a b c Enter F4 T"});
        ASSERT_GT(pid, 0);
        bool keyed = false;
        for (int i = 0; i < 1000 && !keyed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (const std::string& line : Lines(dir_ / "com1.rec")) keyed = keyed || line == "MCR 2";
        }
        ::kill(pid, keyed ? c.signal_number : SIGKILL);
        Outcome r = Finish(pid);
        ASSERT_TRUE(keyed) << "the transmission did not key the radio: " << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::vector<std::string> record = Lines(dir_ / "com1.rec");
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(record.back(), "MCR 1");   // RTS down, the radio unkeyed
        EXPECT_EQ(fs::exists(Config()), c.settings_stored);
        EXPECT_FALSE(HasTemporaryFile(dir_));
        EXPECT_EQ(r.err.find("Magick"), std::string::npos) << r.err;
    }
}

// PTT by CAT with hamlib's dummy rig, whose PTT state the station reads
// back into rig.rec after each change: keyed while the transmission plays in
// real time, released by the orderly exit on SIGTERM and SIGHUP and by the
// safety hook on a fatal signal; the serial port's RTS line stays down.
TEST_F(Station, CatPttIsReleasedOnSignals) {
    extra_env_ = {"SDL_AUDIODRIVER=dummy"};
    for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        fs::remove(dir_ / "rig.rec");
        fs::remove(dir_ / "com1.rec");
        WriteBmp(dir_ / "pic.bmp", 320, 256, 40, 200, 40);
        const pid_t pid = Start({"--com1=record:com1.rec", "--ptt=cat", "--rig-model=1", "--rig-port=record:rig.rec",
                                 "--tx-picture=pic.bmp", "--keys=d l 1 a b c Enter T"});
        ASSERT_GT(pid, 0);
        bool keyed = false;
        for (int i = 0; i < 1000 && !keyed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (const std::string& line : Lines(dir_ / "rig.rec")) keyed = keyed || line == "PTT 1";
        }
        ::kill(pid, keyed ? signal_number : SIGKILL);
        Outcome r = Finish(pid);
        ASSERT_TRUE(keyed) << "the transmission did not key the rig: " << r.err;
        EXPECT_EQ(r.status, signal_number == SIGQUIT ? 128 + SIGQUIT : 0) << r.err;
        EXPECT_EQ(Lines(dir_ / "rig.rec"), (std::vector<std::string>{"PTT 1", "PTT 0"}));
        for (const std::string& line : Lines(dir_ / "com1.rec")) EXPECT_NE(line, "MCR 2");  // RTS never up
    }
}

// --list-rigs lists hamlib's models by number and ends; a rig model hamlib
// does not know is said once when the radio would be keyed, and the picture
// still goes out.
TEST_F(Station, RigListAndAnUnknownRig) {
    Outcome r = RunStation({"--list-rigs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("      1  Hamlib               Dummy"), std::string::npos) << r.out;
    EXPECT_LT(r.out.find("      1  Hamlib"), r.out.find("      2  Hamlib"));
    WriteBmp(dir_ / "pic.bmp", 320, 256, 40, 40, 200);
    r = RunStation({"--ptt=cat", "--rig-model=99999999", "--rig-port=record:rig.rec", "--tx-file=out.wav",
                    "--tx-picture=pic.bmp", "--keys=d l 1 a b c Enter T wait-tx-end/300s T wait-tx-end/300s Alt-X Enter"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t said = r.err.find("the rig (model 99999999");
    EXPECT_NE(said, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("the rig (model", said + 1), std::string::npos) << r.err;
    EXPECT_GT(fs::file_size(dir_ / "out.wav"), 48000u * 2 * 100);
    EXPECT_FALSE(fs::exists(dir_ / "rig.rec"));
}

// The same rig: keyed for a whole transmission into a file and released at
// its end; in real time, Escape stops the transmission and releases it.
TEST_F(Station, CatPttFollowsTheTransmissionAndEscape) {
    WriteBmp(dir_ / "pic.bmp", 320, 256, 40, 40, 200);
    Outcome r = RunStation({"--ptt=cat", "--rig-model=1", "--rig-port=record:rig.rec", "--tx-file=out.wav",
                            "--tx-picture=pic.bmp", "--keys=d l 1 a b c Enter T wait-tx-end/300s Alt-X Enter"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("stopped"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(dir_ / "rig.rec"), (std::vector<std::string>{"PTT 1", "PTT 0"}));

    extra_env_ = {"SDL_AUDIODRIVER=dummy"};
    fs::remove(dir_ / "rig.rec");
    r = RunStation({"--ptt=cat", "--rig-model=1", "--rig-port=record:rig.rec", "--tx-picture=pic.bmp",
                    "--keys=T wait:2s Esc wait-tx-end/30s Alt-X Enter"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("transmission stopped"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(dir_ / "rig.rec"), (std::vector<std::string>{"PTT 1", "PTT 0"}));
}

TEST_F(Station, SettingsThatCannotBeStoredEndTheRunWithAFailure) {
    ASSERT_EQ(RunStation({"--keys=d l 1 a b c Enter Alt-X Enter"}).status, 0);
    const std::vector<uint8_t> before = ReadFile(Config());
    ASSERT_EQ(before.size(), 1382u);
    fs::permissions(Config(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // F4 changes a setting; the store at exit meets the read-only file and
    // says so, headless, without waiting for a key that never comes.
    Outcome r = RunStation({"--keys=F4 Alt-X Enter"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("DISK - ERROR"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Config()), before);
    EXPECT_EQ(fs::status(Config()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(Station, ADeletedStartUpDirectoryIsSaidForWhatItIs) {
    const std::string out = (dir_ / "out.txt").string();
    const std::string cmd = "cd '" + dir_.string() + "' && mkdir gone && cd gone && rmdir ../gone && '" +
                            kStation.string() + "' --headless --keys='Enter Alt-X Enter' > '" + out + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
    const std::vector<uint8_t> bytes = ReadFile(out);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("The start-up directory cannot be used (No such file or directory)"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("longer than 255"), std::string::npos) << text;
}

}  // namespace
