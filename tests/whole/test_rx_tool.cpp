// zumir-rx and the station's receiver from the outside: a recording of three
// pictures in three modes, pictures numbered past those already there, bad
// and odd audio files, and the headless station receiving a recording with
// --rx-fast and AUTO SAVE.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/pd_modes.h"
#include "platform/imaging.h"
#include "tx/encoder.h"
#include "tx/transmit.h"
#include "ui/video.h"
#include "whole/whole_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRxTool = ZUMIR_BINARY_DIR "/zumir-rx";
const fs::path kStation = ZUMIR_BINARY_DIR "/zumir";

struct Result {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 16-bit PCM WAV of any rate and channel count, written by hand so a test can
// also make odd files.
std::string WavBytes(const std::vector<int16_t>& mono, int rate, int channels) {
    std::string data;
    for (int16_t v : mono)
        for (int c = 0; c < channels; ++c) data.append(reinterpret_cast<const char*>(&v), 2);
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const auto block = static_cast<uint16_t>(2 * channels);
    return "RIFF" + u32(static_cast<uint32_t>(36 + data.size())) + "WAVEfmt " + u32(16) + u16(1) +
           u16(static_cast<uint16_t>(channels)) + u32(static_cast<uint32_t>(rate)) +
           u32(static_cast<uint32_t>(rate) * block) + u16(block) + u16(16) + "data" +
           u32(static_cast<uint32_t>(data.size())) + data;
}

// mode_def.cfg for the station receiving with VIS detection and AUTO SAVE to
// 24-bit BMPs in save_dir (FAST SAVE off), Martin M1 selected.
std::string AutoSaveConfig(const fs::path& save_dir) {
    core::ResetConfigState();
    core::ConfigBlock b = core::DefaultImage();
    std::memcpy(b.StoredCallsign, "N0CALL", 6);
    b.OptionFlags = static_cast<uint16_t>((b.OptionFlags & 0x1FFF & ~core::opt::FastSave) | core::opt::AutoSave |
                                          core::opt::VisDetect |
                                          (static_cast<int>(core::SaveFormat::Bmp24) << core::opt::SaveFormatShift));
    b.CurrentMode = 0;
    std::snprintf(b.SaveDirectory, sizeof b.SaveDirectory, "%s", save_dir.c_str());
    return std::string(reinterpret_cast<const char*>(&b), sizeof b);
}

// The station's own transmission of a smooth test picture.
std::vector<int16_t> Transmission(int mode, int rate) {
    core::ResetConfigState();
    core::g_config.block = core::DefaultImage();
    core::TakeLiveCopies();
    ui::UseVideoMode(274, 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 320; ++x)
            ui::PutPixel(x, 182 + y, static_cast<uint8_t>(128 + 100 * std::sin(x / 50.0 + y / 60.0)),
                         static_cast<uint8_t>(128 + 100 * std::cos(y / 40.0 + x / 100.0)),
                         static_cast<uint8_t>(128 + 100 * std::sin((x - y) / 45.0)));
    core::g_config.live.CurrentMode = static_cast<uint16_t>(mode);
    std::vector<int16_t> s;
    EXPECT_TRUE(tx::RenderToSamples(rate, s));
    return s;
}

class RxTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zumir_rxtool_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    void Write(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    Result Run(const fs::path& program, const std::string& args) {
        const std::string cmd = "cd '" + dir_.string() + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" +
                                program.string() + "' " + args + " > out.txt 2> err.txt < /dev/null";
        const int rc = std::system(cmd.c_str());
        Result r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
        r.out = Slurp(dir_ / "out.txt");
        r.err = Slurp(dir_ / "err.txt");
        return r;
    }
    // The picture lines, below the header line that names the columns.
    std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> v;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("  No  Mode", 0) != 0) v.push_back(l);
        return v;
    }
    fs::path dir_;
};

TEST_F(RxTool, ThreePicturesInThreeModesNumberedPastTheOldOnes) {
    std::vector<int16_t> all;
    for (int mode : {0, 11, 22}) {  // Martin M1, Scottie S1, Robot 36
        const std::vector<int16_t> s = Transmission(mode, 22050);
        all.insert(all.end(), s.begin(), s.end());
    }
    Write(dir_ / "three.wav", WavBytes(all, 22050, 1));
    fs::create_directories(dir_ / "pics");
    Write(dir_ / "pics" / "PIC_0007.BMP", "an earlier picture");
    const Result r = Run(kRxTool, "three.wav -o pics -m S2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("  No  Mode              Starts at     ppm  File\n", 0), 0u) << r.out;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const char* names[] = {"M1 col Martin", "S1 col Scottie", "36s col Robot"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(lines[static_cast<std::size_t>(i)]);
        char file[32];
        std::snprintf(file, sizeof file, "PIC_%04d.png", 8 + i);
        EXPECT_NE(lines[static_cast<std::size_t>(i)].find(names[i]), std::string::npos);
        EXPECT_NE(lines[static_cast<std::size_t>(i)].find(file), std::string::npos);
        const std::string png = Slurp(dir_ / "pics" / file);
        ASSERT_GT(png.size(), 1000u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
    }
    EXPECT_EQ(Slurp(dir_ / "pics" / "PIC_0007.BMP"), "an earlier picture");
}

TEST_F(RxTool, BadAndOddAudioFiles) {
    const std::vector<int16_t> robot = Transmission(16, 8000);  // 8 s b/w Robot
    const std::string good = WavBytes(robot, 8000, 1);
    Write(dir_ / "empty.wav", "");
    Write(dir_ / "text.wav", "this is not audio at all, just some text\n");
    Write(dir_ / "zero.wav", WavBytes({}, 11025, 1));
    Write(dir_ / "truncated.wav", good.substr(0, good.size() - good.size() / 10 - 1));  // mid-sample
    Write(dir_ / "stereo.wav", WavBytes(robot, 8000, 2));
    Write(dir_ / "fast.wav", WavBytes(Transmission(16, 192000), 192000, 1));
    Write(dir_ / "slow.wav", WavBytes(robot, 7000, 1));  // the tones off, but a rate outside 8000..384000
    {
        // 384 kHz: the 192 kHz transmission with each sample twice.
        std::vector<int16_t> twice;
        for (int16_t v : Transmission(16, 192000)) twice.insert(twice.end(), {v, v});
        Write(dir_ / "fast384.wav", WavBytes(twice, 384000, 1));
    }
    Write(dir_ / "wide.wav", WavBytes(robot, 8000, 64));
    Write(dir_ / "too_wide.wav", WavBytes(std::vector<int16_t>(2000, 0), 8000, 65));
    struct Case { const char* file; bool readable; int pictures; };
    const Case cases[] = {
        {"missing.wav", false, 0}, {"empty.wav", false, 0}, {"text.wav", false, 0},
        {"zero.wav", false, 0},    {"slow.wav", false, 0},  {"truncated.wav", true, 1},
        {"stereo.wav", true, 1},   {"fast.wav", true, 1},  {"fast384.wav", true, 1},
        {"wide.wav", true, 1},     {"too_wide.wav", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path out = dir_ / (std::string("out_") + c.file);
        const Result r = Run(kRxTool, std::string(c.file) + " -o '" + out.string() + "' --keep-partial");
        if (!c.readable) {
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(static_cast<int>(Lines(r.out).size()), c.pictures) << r.out;
        EXPECT_NE(r.out.find("8s b/w Robot"), std::string::npos) << r.out;
    }
}

TEST_F(RxTool, StationReceivesARecordingFastWithAutoSave) {
    if (!fs::exists(kStation)) GTEST_SKIP() << "no station binary";
    // Two pictures: the first ends at the second's header, the second at the exit.
    std::vector<int16_t> two = Transmission(16, 11025);
    const std::vector<int16_t> again = two;
    two.insert(two.end(), again.begin(), again.end());
    Write(dir_ / "rec.wav", WavBytes(two, 11025, 1));
    Write(dir_ / "mode_def.cfg", AutoSaveConfig(dir_));
    const Result r = Run(kStation, "--headless --rx-file=rec.wav --rx-fast '--keys=R wait-rx-end/120s Alt-X Enter'");
    EXPECT_EQ(r.status, 0) << r.err;
    int bmps = 0;
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().extension() == ".BMP" && fs::file_size(e.path()) == 245814) ++bmps;
    EXPECT_EQ(bmps, 2) << r.err;
}

TEST_F(RxTool, OutputDirectoriesThatCannotBeUsedSayWhy) {
    Write(dir_ / "r8.wav", WavBytes(Transmission(16, 8000), 8000, 1));
    fs::create_directories(dir_ / "locked");
    fs::permissions(dir_ / "locked", fs::perms::none);
    fs::create_symlink("loop", dir_ / "loop");
    fs::create_directories(dir_ / "gone");
    const std::string rx = "'" + kRxTool.string() + "' '" + (dir_ / "r8.wav").string() + "'";
    struct Case {
        std::string command;
        std::string reason;
    };
    std::vector<Case> cases = {
        {rx + " -o ''", "No such file or directory"},
        {rx + " -o " + std::string(300, 'n'), "File name too long"},
        {rx + " -o loop", "Too many levels of symbolic links"},
        // Started in a directory that is deleted under it.
        {"cd gone && rmdir ../gone && " + rx + " -o pics", "No such file or directory"},
    };
    if (geteuid() != 0) cases.push_back({rx + " -o locked", "Permission denied"});  // root may use it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string cmd = "cd '" + dir_.string() + "' && (" + c.command + ") > out.txt 2> err.txt < /dev/null";
        const int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc)) << "ended by a signal";
        EXPECT_EQ(WEXITSTATUS(rc), 1);
        const std::string err = Slurp(dir_ / "err.txt");
        EXPECT_EQ(err.rfind("zumir-rx: cannot use ", 0), 0u) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
    fs::permissions(dir_ / "locked", fs::perms::owner_all);
}

TEST_F(RxTool, PicturesKeepTheirModeAndClaimTheirNumbers) {
    // Robot 36, 10 s of silence, Martin M1: the Robot picture ends only when
    // the Martin header has switched the receiver.
    std::vector<int16_t> all = Transmission(22, 11025);
    all.resize(all.size() + 11025 * 10, 0);
    const std::vector<int16_t> m1 = Transmission(0, 11025);
    all.insert(all.end(), m1.begin(), m1.end());
    Write(dir_ / "two.wav", WavBytes(all, 11025, 1));
    const Result r = Run(kRxTool, "two.wav -o single -m S1");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_NE(lines[0].find("36s col Robot"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("M1 col Martin"), std::string::npos) << lines[1];
    // Two runs into one directory at once: each picture keeps its own file.
    const std::string one = "'" + kRxTool.string() + "' two.wav -o both > one.txt 2>&1";
    const std::string two = "'" + kRxTool.string() + "' two.wav -o both > two.txt 2>&1";
    const std::string cmd = "cd '" + dir_.string() + "' && (" + one + " & " + two + " & wait)";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir_ / "both")) {
        EXPECT_EQ(e.path().filename().string().rfind("PIC_", 0), 0u) << e.path();
        ++files;
    }
    EXPECT_EQ(files, 4) << Slurp(dir_ / "one.txt") << Slurp(dir_ / "two.txt");
}

TEST_F(RxTool, ARecordingCutInAPictureSaysWhatWasNotKept) {
    std::vector<int16_t> robot = Transmission(16, 8000);
    robot.resize(robot.size() / 2);
    Write(dir_ / "cut.wav", WavBytes(robot, 8000, 1));
    const Result r = Run(kRxTool, "cut.wav -o pics");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("zumir-rx: picture 1 ended after "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" of 256 lines: not kept (use --keep-partial)"), std::string::npos) << r.err;
    // A mode number is digits: "-1" is no mode 1.
    EXPECT_EQ(Run(kRxTool, "cut.wav -o pics -m -1").status, 2);
}

// A black picture with one white stripe (columns 150 to 153) in the mode.
std::vector<int16_t> StripeTransmission(int mode, int rate) {
    core::ResetConfigState();
    core::g_config.block = core::DefaultImage();
    core::TakeLiveCopies();
    ui::UseVideoMode(274, 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t v = x >= 150 && x <= 153 ? 255 : 0;
            ui::PutPixel(x, 182 + y, v, v, v);
        }
    core::g_config.live.CurrentMode = static_cast<uint16_t>(mode);
    std::vector<int16_t> s;
    EXPECT_TRUE(tx::RenderToSamples(rate, s));
    return s;
}

// The stripe's column (centroid of the bright pixels) in each row of a
// 24-bit BMP; -1 where a row has none.
std::vector<double> StripeColumns(const std::string& bmp) {
    std::vector<double> cols;
    if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0) return cols;
    auto i32 = [&](std::size_t at) {
        int32_t v;
        std::memcpy(&v, bmp.data() + at, 4);
        return v;
    };
    const int32_t off = i32(10), w = i32(18), h = i32(22);
    const std::size_t row = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
    const int rows = h < 0 ? -h : h;
    for (int r = 0; r < rows; ++r) {
        const std::size_t y = static_cast<std::size_t>(h < 0 ? r : rows - 1 - r);
        const std::size_t base = static_cast<std::size_t>(off) + y * row;
        if (base + static_cast<std::size_t>(w) * 3 > bmp.size()) break;
        double sum = 0, weight = 0;
        for (int x = 0; x < w; ++x) {
            const std::size_t p = base + static_cast<std::size_t>(x) * 3;
            const int v = static_cast<uint8_t>(bmp[p]) + static_cast<uint8_t>(bmp[p + 1]) + static_cast<uint8_t>(bmp[p + 2]);
            if (v > 382) sum += x * (v - 382.0), weight += v - 382.0;
        }
        cols.push_back(weight > 0 ? sum / weight : -1.0);
    }
    return cols;
}

// A recording made at 50 kHz whose header says 50 kHz + ppm: the receiver
// must find the ppm and put the stripe in one column from top to bottom.
TEST_F(RxTool, AutoSlantStraightensAClockOffBy300Ppm) {
    struct Case {
        int mode;
        const char* name;
    };
    // S2: the receiver's sync samples are shorter than its pixel samples.
    const Case modes[] = {{0, "M1"}, {11, "S1"}, {12, "S2"}, {15, "SDX"}, {22, "R36"}};
    for (const Case& c : modes) {
        const std::vector<int16_t> s = StripeTransmission(c.mode, 50000);
        for (int ppm : {-300, 0, 300}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(ppm) + " ppm");
            const std::string sub = std::string(c.name) + std::to_string(ppm);
            Write(dir_ / (sub + ".wav"), WavBytes(s, 50000 + ppm / 20, 1));
            const Result r = Run(kRxTool, sub + ".wav --format bmp -o " + sub);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<std::string> lines = Lines(r.out);
            ASSERT_EQ(lines.size(), 1u) << r.out;
            // "   1  M1 col Martin         1.0 s   302.1  PIC_0001.bmp"
            const std::size_t s_at = lines[0].find(" s ");
            ASSERT_NE(s_at, std::string::npos) << lines[0];
            const double found = std::atof(lines[0].c_str() + s_at + 3);
            const std::vector<double> cols = StripeColumns(Slurp(dir_ / sub / "PIC_0001.bmp"));
            ASSERT_GT(cols.size(), 200u);
            // The drift: the stripe's mean column in the last 40 lines against
            // the first 40 below the header strip (Robot's rows, re-phased one by
            // one, jitter by a pixel about their line).
            const std::size_t rows = std::min<std::size_t>(cols.size(), c.mode == 22 ? 240 : 256);
            double top = 0, bottom = 0;
            for (std::size_t y = 20; y < 60; ++y) {
                ASSERT_GE(cols[y], 0.0) << "row " << y;
                ASSERT_GE(cols[rows - 81 + y], 0.0) << "row " << rows - 81 + y;
                top += cols[y] / 40;
                bottom += cols[rows - 81 + y] / 40;
            }
            EXPECT_LT(std::fabs(bottom - top), 1.0) << lines[0];
            // Robot re-phases each line on its pulse, and its syncs are
            // measured against the mode's own line period.
            EXPECT_NEAR(found, ppm, ppm == 0 ? 5.0 : 10.0) << lines[0];
        }
    }
    // Switched off: the same clock error comes out slanted, and the column says so.
    const std::vector<int16_t> s = StripeTransmission(0, 50000);
    Write(dir_ / "off.wav", WavBytes(s, 50015, 1));
    const Result r = Run(kRxTool, "off.wav --auto-slant=off --format bmp -o off");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" s     off  PIC_0001.bmp"), std::string::npos) << r.out;
    const std::vector<double> cols = StripeColumns(Slurp(dir_ / "off" / "PIC_0001.bmp"));
    ASSERT_GT(cols.size(), 250u);
    EXPECT_GT(std::fabs(cols[250] - cols[20]), 30.0);
    EXPECT_EQ(Run(kRxTool, "off.wav --auto-slant=maybe").status, 2);
}

}  // namespace

namespace {

// A PD 120 transmission of a smooth picture at its full 640 x 496.
std::vector<int16_t> Pd120Transmission(int rate, tx::PdPicture* sent) {
    const int pd = core::PdModeOfName("pd120");
    sent->width = core::kPdModes[pd].width;
    sent->height = core::kPdModes[pd].height;
    sent->rgb.resize(static_cast<std::size_t>(sent->width) * static_cast<std::size_t>(sent->height) * 3);
    for (int y = 0; y < sent->height; ++y)
        for (int x = 0; x < sent->width; ++x) {
            uint8_t* q = &sent->rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(sent->width) + static_cast<std::size_t>(x)) * 3];
            q[0] = static_cast<uint8_t>(128 + 90 * std::sin(x / 100.0 + y / 120.0));
            q[1] = static_cast<uint8_t>(128 + 90 * std::cos(y / 80.0 + x / 200.0));
            q[2] = static_cast<uint8_t>(128 + 90 * std::sin((x - y) / 90.0));
        }
    std::vector<int16_t> s = Transmission(0, rate);  // the configuration and window as the others
    s.clear();
    tx::ResetEncoder();
    tx::g_enc.pd = pd;
    tx::g_enc.pd_picture = sent;
    EXPECT_TRUE(tx::RenderToSamples(rate, s));
    tx::g_enc.pd = -1;
    tx::g_enc.pd_picture = nullptr;
    return s;
}

// A picture file as B, G, R bytes, top row first; empty when unreadable.
std::vector<uint8_t> Bgr(const fs::path& p, uint32_t* width, uint32_t* height) {
    std::vector<uint8_t> bgr = whole::Pixels(p, width, height);
    // BMP rows come bottom first.
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".bmp" && !bgr.empty()) {
        const std::size_t row = std::size_t{3} * *width;
        for (std::size_t a = 0, b = *height - 1u; a < b; ++a, --b)
            std::swap_ranges(bgr.begin() + static_cast<long>(a * row), bgr.begin() + static_cast<long>((a + 1) * row),
                             bgr.begin() + static_cast<long>(b * row));
    }
    return bgr;
}

// A PD 120 transmission of a smooth picture at its full 640 x 496, then
// Martin M1: zumir-rx writes the PD picture at its full size and the Martin
// one as the window, each named by its own mode.
TEST_F(RxTool, PdPicturesAtTheirFullResolution) {
    constexpr int kRate = 22050;
    tx::PdPicture sent;
    std::vector<int16_t> all = Pd120Transmission(kRate, &sent);
    const std::vector<int16_t> m1 = Transmission(0, kRate);
    all.insert(all.end(), m1.begin(), m1.end());
    Write(dir_ / "pd.wav", WavBytes(all, kRate, 1));

    const Result r = Run(kRxTool, "pd.wav -o pics -m S1");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_NE(lines[0].find("PD120 col"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("PIC_0001.png"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("M1 col Martin"), std::string::npos) << lines[1];

    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> got = Bgr(dir_ / "pics" / "PIC_0001.png", &width, &height);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 496u);
    ASSERT_EQ(got.size(), std::size_t{640} * 496 * 3);
    Bgr(dir_ / "pics" / "PIC_0002.png", &width, &height);
    EXPECT_EQ(width, 319u);
    EXPECT_EQ(height, 256u);

    // The PD picture is the one sent (B, G, R read back), at the column
    // shift that fits best, within the receiver's bound for PD 120.
    double best = 1e9;
    for (int dx = -16; dx <= 16; ++dx) {
        double sum = 0;
        long n = 0;
        for (int y = 4; y < 496; ++y)
            for (int x = 16; x < 624; ++x) {
                const std::size_t a = (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 3;
                const std::size_t b = static_cast<std::size_t>(static_cast<long>(a) + 3 * dx);
                for (std::size_t c = 0; c < 3; ++c) sum += std::abs(sent.rgb[a + c] - got[b + 2 - c]);
                n += 3;
            }
        best = std::min(best, sum / static_cast<double>(n));
    }
    std::printf("PD 120 through zumir-rx at %d Hz: mean absolute error %.2f\n", kRate, best);
    EXPECT_LE(best, 11.0);
}

}  // namespace

namespace {

// The station receiving a PD 120 recording with AUTO SAVE: the saved
// RX-window is zumir-rx's full-resolution picture averaged down to 319 x 247
// between grey margins of 4 and 5 rows; mode_def.cfg at exit is what the
// station writes after receiving a Martin M1 picture the same way (the
// design mode kept, the picture counter on by one).
TEST_F(RxTool, StationReceivesPdIntoItsWindowAndAutoSave) {
    if (!fs::exists(kStation)) GTEST_SKIP() << "no station binary";
    constexpr int kRate = 22050;
    tx::PdPicture sent;
    std::vector<int16_t> pd = Pd120Transmission(kRate, &sent);
    std::vector<int16_t> m1 = Transmission(0, kRate);
    // Each picture ends at the next header (the start of a Martin one).
    const std::vector<int16_t> next(m1.begin(), m1.begin() + kRate * 13 / 10);
    pd.insert(pd.end(), next.begin(), next.end());
    m1.insert(m1.end(), next.begin(), next.end());
    Write(dir_ / "pd.wav", WavBytes(pd, kRate, 1));
    Write(dir_ / "m1.wav", WavBytes(m1, kRate, 1));
    const std::string config = AutoSaveConfig(dir_ / "saved");
    fs::create_directories(dir_ / "saved");
    auto saved = [this] {
        std::vector<fs::path> v;
        for (const auto& e : fs::directory_iterator(dir_ / "saved")) v.push_back(e.path());
        return v;
    };

    Write(dir_ / "mode_def.cfg", config);
    Result r = Run(kStation, "--headless --rx-file=m1.wav --rx-fast '--keys=R wait-rx-end/120s Alt-X Enter'");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(saved().size(), 1u) << r.err;
    const std::string after_m1 = Slurp(dir_ / "mode_def.cfg");
    ASSERT_EQ(after_m1.size(), config.size());
    fs::remove(saved()[0]);

    Write(dir_ / "mode_def.cfg", config);
    r = Run(kStation, "--headless --rx-file=pd.wav --rx-fast '--keys=R wait-rx-end/120s Alt-X Enter'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<fs::path> files = saved();
    ASSERT_EQ(files.size(), 1u) << r.err;
    EXPECT_EQ(Slurp(dir_ / "mode_def.cfg"), after_m1);

    ASSERT_EQ(Run(kRxTool, "pd.wav -o full").status, 0);
    uint32_t fw = 0, fh = 0, ww = 0, wh = 0;
    const std::vector<uint8_t> full = Bgr(dir_ / "full" / "PIC_0001.png", &fw, &fh);
    const std::vector<uint8_t> window = Bgr(files[0], &ww, &wh);
    ASSERT_EQ(fw * 1000 + fh, 640u * 1000 + 496);
    ASSERT_GE(ww, 319u);
    ASSERT_EQ(wh, 256u);
    double sum = 0;
    long n = 0, margin = 0;
    for (int k = 0; k < 256; ++k)
        for (int x = 0; x < 319; ++x) {
            const uint8_t* p = &window[(static_cast<std::size_t>(k) * ww + static_cast<std::size_t>(x)) * 3];
            if (k < 4 || k >= 4 + 247) {
                if (p[0] != 128 || p[1] != 128 || p[2] != 128) ++margin;
                continue;
            }
            const int r0 = (k - 4) * 496 / 247, r1 = std::max(r0 + 1, (k - 3) * 496 / 247);
            const int c0 = x * 640 / 319, c1 = std::max(c0 + 1, (x + 1) * 640 / 319);
            for (int c = 0; c < 3; ++c) {
                double mean = 0;
                for (int rr = r0; rr < r1; ++rr)
                    for (int q = c0; q < c1; ++q) mean += full[(static_cast<std::size_t>(rr) * 640 + static_cast<std::size_t>(q)) * 3 + static_cast<std::size_t>(c)];
                sum += std::fabs(mean / ((r1 - r0) * (c1 - c0)) - p[c]);
                ++n;
            }
        }
    EXPECT_EQ(margin, 0);
    // The same receiver on the same recording: only the audio blocks differ.
    EXPECT_LE(sum / static_cast<double>(n), 1.0);
}

}  // namespace

namespace {

// The drift of the stripe over a picture: its mean column in 40 rows near
// the bottom against 40 near the top (below the header strip).
double StripeDrift(const std::vector<double>& cols, std::size_t rows) {
    double top = 0, bottom = 0;
    for (std::size_t y = 20; y < 60; ++y) {
        top += cols[y] / 40;
        bottom += cols[rows - 81 + y] / 40;
    }
    return bottom - top;
}

// Pictures one after the other in one recording, its clock 300 ppm fast:
// each is measured and decoded again from its own header, whichever mode
// follows it (a picture ended by the next one's header, one ended by the
// recording's end); from a file or the standard input alike.
TEST_F(RxTool, AutoSlantCorrectsEachPictureOfARecordingInOnePass) {
    std::vector<int16_t> all;
    for (int mode : {0, 22, 11}) {  // Martin M1, Robot 36, Scottie S1
        const std::vector<int16_t> s = StripeTransmission(mode, 50000);
        all.insert(all.end(), s.begin(), s.end());
    }
    Write(dir_ / "three.wav", WavBytes(all, 50015, 1));
    const Result r = Run(kRxTool, "three.wav --format bmp -o file");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const char* names[] = {"M1 col Martin", "36s col Robot", "S1 col Scottie"};
    double previous_start = -1;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_NE(lines[i].find(names[i]), std::string::npos);
        const std::size_t s_at = lines[i].find(" s ");
        ASSERT_NE(s_at, std::string::npos);
        EXPECT_NEAR(std::atof(lines[i].c_str() + s_at + 3), 300.0, 10.0);
        const double start = std::atof(lines[i].c_str() + 20);
        if (i > 0) {
            EXPECT_GT(start, previous_start + 30.0);
        }
        previous_start = start;
        const std::string file = "PIC_000" + std::to_string(i + 1) + ".bmp";
        const std::vector<double> cols = StripeColumns(Slurp(dir_ / "file" / file));
        ASSERT_GT(cols.size(), 200u);
        EXPECT_LT(std::fabs(StripeDrift(cols, i == 1 ? 240 : 256)), 1.0);
    }
    const std::string cmd = "cd '" + dir_.string() + "' && SDL_VIDEODRIVER=dummy '" + kRxTool.string() +
                            "' - --format bmp -o piped < three.wav > piped.txt 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(dir_ / "piped.txt");
    EXPECT_EQ(Lines(Slurp(dir_ / "piped.txt")), lines);
    for (const char* file : {"PIC_0001.bmp", "PIC_0002.bmp", "PIC_0003.bmp"})
        EXPECT_EQ(Slurp(dir_ / "piped" / file), Slurp(dir_ / "file" / file)) << file;
}

}  // namespace

namespace {

// A PD 120 recording that begins after its header (mid-line): started in
// pd120, zumir-rx takes the first line sync as its first line and writes the
// picture at its full size, the rows from there on (a line pair or two up).
TEST_F(RxTool, PdStartModeWithoutAHeader) {
    constexpr int kRate = 22050;
    tx::PdPicture sent;
    std::vector<int16_t> pd = Pd120Transmission(kRate, &sent);
    pd.erase(pd.begin(), pd.begin() + kRate * 3 / 2);  // the header and a line and a half
    Write(dir_ / "cut.wav", WavBytes(pd, kRate, 1));
    const Result r = Run(kRxTool, "cut.wav -o pics -m pd120");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out << r.err;
    EXPECT_NE(lines[0].find("PD120 col"), std::string::npos) << lines[0];
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> got = Bgr(dir_ / "pics" / "PIC_0001.png", &width, &height);
    ASSERT_EQ(width * 1000 + height, 640u * 1000 + 496);
    double best = 1e9;
    for (int dy = 0; dy <= 8; dy += 2)
        for (int dx = -12; dx <= 12; dx += 2) {
            double sum = 0;
            long n = 0;
            for (int y = 8; y < 400; y += 3)
                for (int x = 16; x < 624; x += 3) {
                    const std::size_t a = (static_cast<std::size_t>(y + dy) * 640 + static_cast<std::size_t>(x)) * 3;
                    const std::size_t b = (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x + dx)) * 3;
                    for (std::size_t c = 0; c < 3; ++c) sum += std::abs(sent.rgb[a + c] - got[b + 2 - c]);
                    n += 3;
                }
            best = std::min(best, sum / static_cast<double>(n));
        }
    EXPECT_LE(best, 14.0);
    EXPECT_EQ(Run(kRxTool, "--list-modes").status, 0);
    EXPECT_NE(Slurp(dir_ / "out.txt").find("pd290 (800 x 616)"), std::string::npos);
}

}  // namespace

namespace {

// The station receives a Martin M1 recording whose clock is 300 ppm off: the
// picture AUTO SAVE writes (once) is straight from its first line; switched
// off on the command line or in zumir.conf it comes in slanted as before. A
// recording that ends inside the picture is corrected as well.
TEST_F(RxTool, StationAutoSlantSavesTheStraightPicture) {
    if (!fs::exists(kStation)) GTEST_SKIP() << "no station binary";
    const std::vector<int16_t> s = StripeTransmission(0, 50000);
    Write(dir_ / "m1.wav", WavBytes(s, 50015, 1));
    ASSERT_GT(s.size(), 107u * 50000u);
    Write(dir_ / "cut.wav", WavBytes(std::vector<int16_t>(s.begin(), s.begin() + 107 * 50000), 50015, 1));
    const std::string config = AutoSaveConfig(dir_);
    // The stripe's drift from the top rows to the bottom ones of the one picture saved.
    auto received = [&](const std::string& file, const std::string& options, double* drift) {
        Write(dir_ / "mode_def.cfg", config);
        const Result r = Run(kStation, "--headless --rx-file=" + file + " --rx-fast " + options +
                                           " '--keys=R wait-rx-end/300s Alt-X Enter'");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<fs::path> saved;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().extension() == ".BMP" && fs::file_size(e.path()) == 245814) saved.push_back(e.path());
        ASSERT_EQ(saved.size(), 1u) << r.err;
        const std::vector<double> cols = StripeColumns(Slurp(saved[0]));
        fs::remove(saved[0]);
        ASSERT_EQ(cols.size(), 256u);
        double top = 0, bottom = 0;
        for (std::size_t y = 20; y < 60; ++y) {
            ASSERT_GE(cols[y], 0.0) << "row " << y;
            ASSERT_GE(cols[y + 175], 0.0) << "row " << y + 175;
            top += cols[y] / 40;
            bottom += cols[y + 175] / 40;
        }
        *drift = bottom - top;
    };
    double on = 1e9, off = 0, conf_off = 0, cut = 1e9, cut_off = 0;
    received("m1.wav", "", &on);
    EXPECT_LT(std::fabs(on), 1.0);
    received("cut.wav", "", &cut);
    EXPECT_LT(std::fabs(cut), 1.0);
    received("m1.wav", "--auto-slant=off", &off);
    EXPECT_GT(std::fabs(off), 30.0);
    received("cut.wav", "--auto-slant=off", &cut_off);
    EXPECT_NEAR(cut_off, off, 0.5);
    Write(dir_ / "zumir.conf", "auto-slant = off\n");
    received("m1.wav", "", &conf_off);
    EXPECT_NEAR(conf_off, off, 0.5);
    std::printf("drift: on %.2f px (ended early %.2f), off %.2f px (%.2f), zumir.conf off %.2f px\n", on, cut, off,
                cut_off, conf_off);
    fs::remove(dir_ / "zumir.conf");
    EXPECT_EQ(Run(kStation, "--headless --auto-slant=maybe '--keys=Alt-X Enter'").status, 2);
}

// zumir-rx has its picture kit linked in: a copy of it alone writes pictures.
TEST_F(RxTool, WritesPicturesWithoutThePictureModule) {
    Write(dir_ / "m1.wav", WavBytes(Transmission(0, 11025), 11025, 1));
    fs::create_directories(dir_ / "alone");
    fs::copy_file(kRxTool, dir_ / "alone/zumir-rx");
    const Result r = Run(dir_ / "alone/zumir-rx", "m1.wav -o alone");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "alone/PIC_0001.png")) << r.out << r.err;
}

}  // namespace
