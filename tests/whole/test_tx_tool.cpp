// zumir-tx end to end: the station's own transmission of a fitted picture,
// exit codes and no partial file for bad input, the calibration taken from
// mode_def.cfg or --config, and the station's T writing the same samples.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/imaging.h"
#include "platform/tone_synth.h"
#include "platform/block_spectrum.h"
#include "store/load_with_kit.h"
#include "tx/encoder.h"
#include "tx/transmit.h"
#include "tx/tx_fixture.h"

namespace {

// RunIn changes into the test's own directory before it starts a program, so the paths built here
// have to be absolute: a relative one would be looked up from the wrong place.
const std::string kTool = std::string(ZUMIR_BINARY_DIR) + "/zumir-tx";
const std::string kStation = std::string(ZUMIR_BINARY_DIR) + "/zumir";

// mkdtemp overwrites the six X's inside templ itself, so the returned string is the name of the
// directory really made. The check is EXPECT because ASSERT needs a void function. The tests leave
// the directory in place, with its logs and sound files.
std::string MakeDir(const char* tag) {
    std::string templ = std::string(ZUMIR_BINARY_DIR) + "/txtool_" + tag + "_XXXXXX";
    EXPECT_NE(mkdtemp(templ.data()), nullptr);
    return templ;
}

// The command goes through a shell, so arguments with spaces need their own quotes. Each run in
// the same directory overwrites out.log and err.log, so a test reads them before its next run. A
// program killed by a signal shows up as 128 plus the signal number from the shell, or as -1 here,
// and so matches none of the codes 0, 1 and 2 that the tests expect.
int RunIn(const std::string& dir, const std::string& command) {
    const std::string full = "cd '" + dir + "' && " + command + " > out.log 2> err.log";
    const int status = std::system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An asymmetric 24-bit BMP of w x h, each channel a different ramp.
void WriteBmp(const std::string& path, int w, int h) {
    // BMP rows are padded to a multiple of four bytes: a width of 5 has 15 bytes of pixels and
    // gives (15 + 3) & ~3 = 16. The padding bytes stay zero from the vector's initial fill.
    const int row = (w * 3 + 3) & ~3;
    std::vector<uint8_t> data(static_cast<std::size_t>(row * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &data[static_cast<std::size_t>(y * row + x * 3)];
            // The ramps run across, down and diagonally, so a mirrored picture or swapped channels
            // would change the samples sent. With w = 400 the blue of the last column is 399 * 255
            // / 400 = 254; red wraps round at 256.
            p[0] = static_cast<uint8_t>(x * 255 / w);          // blue
            p[1] = static_cast<uint8_t>(y * 255 / h);          // green
            p[2] = static_cast<uint8_t>((x + 2 * y) & 0xFF);   // red
        }
    // Appends the low byte first, as BMP wants it, whatever the byte order of the machine.
    auto u32 = [](std::vector<uint8_t>& v, uint32_t x) { for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i))); };
    std::vector<uint8_t> f = {'B', 'M'};
    // The pixels start at offset 54: 14 bytes of file header and 40 of info header. The same 54 is
    // added to the file size here and written as the pixel offset below.
    u32(f, static_cast<uint32_t>(54 + data.size()));
    u32(f, 0);
    u32(f, 54);
    u32(f, 40);
    u32(f, static_cast<uint32_t>(w));
    // A positive height means the rows are stored from the bottom up, so y = 0 in the loop above
    // is the lowest row of the picture.
    u32(f, static_cast<uint32_t>(h));
    // Two 16-bit fields, low byte first: one plane and 24 bits per pixel. The six zero words after
    // them complete the 40-byte info header; zero for compression means plain pixels, and the
    // image size may then be zero too.
    f.push_back(1); f.push_back(0); f.push_back(24); f.push_back(0);
    for (int i = 0; i < 6; ++i) u32(f, 0);
    f.insert(f.end(), data.begin(), data.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

// Starts from the default block, so a test's settings differ from the defaults just where its
// change function touches them. The block is written as raw memory, the same form the station and
// the tool read. A plain function pointer is enough because the lambdas passed in capture nothing.
void WriteConfig(const std::string& path, void (*change)(core::ConfigBlock&)) {
    core::ConfigBlock block = core::DefaultImage();
    change(block);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(&block), sizeof block);
}

// Names come in whatever order readdir gives them. A directory that can't be opened gives an empty
// list.
std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// Compares the beginning of the name, so a leftover such as out.wav with a suffix counts as output
// as well, while RunIn's out.log does not.
bool HasOutput(const std::string& dir) {
    for (const auto& n : Files(dir))
        if (n.rfind("out.wav", 0) == 0) return true;
    return false;
}

TEST(TxTool, WritesTheStationsTransmissionOfTheFittedPicture) {
    ASSERT_EQ(access(kTool.c_str(), X_OK), 0) << kTool << " is not built";
    const std::string dir = MakeDir("ok");
    WriteBmp(dir + "/pic.bmp", 400, 300);
    ASSERT_EQ(RunIn(dir, kTool + " pic.bmp -m martin1 -o out.wav --callsign n0call --header 'CQ SSTV'"), 0);
    std::vector<int16_t> tool;
    int rate = 0;
    ASSERT_TRUE(txtest::ReadWav(dir + "/out.wav", &tool, &rate));
    EXPECT_EQ(rate, 48000);
    // The same transmission in-process: the kit's fit, the header strip, the encoder.
    txtest::ResetStation(0, core::DefaultImage().OptionFlags, 274, 4);
    // The tool was given n0call in small letters; the expected transmission is set up with
    // capitals. The sizes passed here and for the header text leave room for 7 and 32 characters
    // plus the closing zero.
    std::snprintf(core::g_program.CurrentCallsign, 8, "N0CALL");
    std::snprintf(core::g_program.HeaderText, 33, "CQ SSTV");
    ASSERT_EQ(store::LoadPictureFile((dir + "/pic.bmp").c_str(), 0, nullptr), 1);
    std::vector<int16_t> mine;
    ASSERT_TRUE(tx::RenderToSamples(48000, mine));
    ASSERT_EQ(tool.size(), mine.size());
    EXPECT_TRUE(tool == mine);
    // The first deadline (a header element less the pipeline's three primed
    // calls), the VIS header and 256 Martin M1 lines; the stream ends within a
    // half period of the last deadline.
    const double line = 12 * 1050 + 3 * 319 * 1100 + 3 * (318 - core::DefaultImage().ModeTable[0].PixelSplit);
    // The part before the picture is 1100 - 3300 + 1975 * 1100 = 2170300 units; the 256 lines
    // follow.
    const double units = 1100 - 3 * 1100 + 1975 * 1100 + 256 * line;
    EXPECT_NEAR(static_cast<double>(tool.size()), units / platform::kClockUnitsPerSecond * 48000, 23.0);
}

// Power spectrum of s in dB of each bin.
std::vector<double> SpectrumDb(const std::vector<int16_t>& s) {
    std::vector<double> power = spectrum::BlockPower(s);
    // The tiny addend keeps the logarithm finite: a bin with no power at all comes out at -300 dB
    // instead of minus infinity.
    for (double& p : power) p = 10 * std::log10(p + 1e-30);
    return power;
}

// The sound output of an M1 transmission of a photograph-like picture: all
// that lies above 3.2 kHz (harmonics, aliases, the changes' splatter) at
// least 50 dB under the strongest tone. The square wave, which --tx-wave=square
// gives sample for sample as the station renders it, has its third harmonic
// about 10 dB under the tone.
TEST(TxTool, SineOutputHasNothingAbove3200HzWithin50Db) {
    ASSERT_EQ(access(kTool.c_str(), X_OK), 0) << kTool << " is not built";
    const std::string dir = MakeDir("spectrum");
    WriteBmp(dir + "/pic.bmp", 320, 256);
    ASSERT_EQ(RunIn(dir, kTool + " pic.bmp -m M1 -o sine.wav"), 0);
    ASSERT_EQ(RunIn(dir, kTool + " pic.bmp -m M1 -o square.wav --tx-wave=square"), 0);
    EXPECT_EQ(RunIn(dir, kTool + " pic.bmp -m M1 -o bad.wav --tx-wave=triangle"), 2);
    std::vector<int16_t> sine, square;
    ASSERT_TRUE(txtest::ReadWav(dir + "/sine.wav", &sine));
    ASSERT_TRUE(txtest::ReadWav(dir + "/square.wav", &square));
    EXPECT_EQ(sine.size(), square.size());
    const auto worst_above = [](const std::vector<int16_t>& s) {
        const auto db = SpectrumDb(s);
        // Bins of a 4096-sample block at 48000 Hz are about 11.7 Hz apart. 3200 * 4096 / 48000 is
        // 273 in whole numbers, and the added one makes the first bin examined 274, at about 3211
        // Hz, so the bin holding 3200 Hz itself is left out.
        const std::size_t cut = 3200 * 4096 / 48000 + 1;
        const double peak = *std::max_element(db.begin(), db.end());
        // The result is relative to the strongest bin, so the overall level of the recording does
        // not matter. A value of -50 means the loudest bin above the cut is 50 dB under the peak.
        return *std::max_element(db.begin() + static_cast<long>(cut), db.end()) - peak;
    };
    const double sine_db = worst_above(sine), square_db = worst_above(square);
    EXPECT_LT(sine_db, -50.0);
    EXPECT_GT(square_db, -20.0);
    std::printf("above 3.2 kHz: sine %.1f dB, square %.1f dB under the strongest tone\n", sine_db, square_db);
    // The square wave is the station's own rendering of the same picture.
    txtest::ResetStation(0, core::DefaultImage().OptionFlags, 274, 4);
    // The tool ran without --callsign, so the expected transmission takes the stored callsign of
    // the default settings instead of one set by hand.
    core::StoredCallsignTo(core::g_program.CurrentCallsign);
    ASSERT_EQ(store::LoadPictureFile((dir + "/pic.bmp").c_str(), 0, nullptr), 1);
    platform::ToneSynthSetWave(platform::ToneWave::Square);
    std::vector<int16_t> mine;
    ASSERT_TRUE(tx::RenderToSamples(48000, mine));
    // The chosen wave outlasts the rendering, so it is set back to sine: other tests in this
    // program compare their own rendering with the tool's default output, which is the sine.
    platform::ToneSynthSetWave(platform::ToneWave::Sine);
    EXPECT_TRUE(mine == square);
}

// A PD mode sends the picture at the mode's own size: the same samples as the
// encoder gives for the picture fitted in memory, VIS plus 248 line pairs long.
TEST(TxTool, PdModesSendTheFullSizePicture) {
    const std::string dir = MakeDir("pd");
    WriteBmp(dir + "/pic.bmp", 400, 300);
    ASSERT_EQ(RunIn(dir, kTool + " pic.bmp -m PD120 -o pd.wav"), 0);
    std::vector<int16_t> tool;
    ASSERT_TRUE(txtest::ReadWav(dir + "/pd.wav", &tool));
    // A PD line pair carries two rows, so 496 rows make 248 pairs: 0.91 + 248 * 0.50848 = 127.013
    // seconds. The tolerance of 0.01 s is 480 samples.
    const double seconds = 0.91 + 248 * 0.50848;
    EXPECT_NEAR(static_cast<double>(tool.size()) / 48000.0, seconds, 0.01);
    tx::PdPicture picture{640, 496, {}};
    std::string error;
    ASSERT_EQ(store::LoadPictureFitted((dir + "/pic.bmp").c_str(), 640, 496, &picture.rgb, &error), 1);
    txtest::ResetStation(0, core::DefaultImage().OptionFlags, 274, 4);
    // The encoder takes the PD picture through a global pointer to the local variable above, and 2
    // selects PD120.
    tx::g_enc.pd         = 2;
    tx::g_enc.pd_picture = &picture;
    std::vector<int16_t> mine;
    // The outcome is kept and asserted after the two resets below. An ASSERT here would leave the
    // test at once on failure, with the global encoder state still pointing at a picture that no
    // longer exists.
    const bool rendered = tx::RenderToSamples(48000, mine);
    tx::g_enc.pd         = -1;
    tx::g_enc.pd_picture = nullptr;
    ASSERT_TRUE(rendered);
    EXPECT_TRUE(mine == tool) << mine.size() << " " << tool.size();
    ASSERT_EQ(RunIn(dir, kTool + " --list-modes"), 0);
    std::ifstream list(dir + "/out.log");
    const std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    // The name is looked for together with the blank and bracket after it, so a longer name that
    // merely starts the same way would not pass for it.
    for (const char* name : {"pd50", "pd90", "pd120", "pd160", "pd180", "pd240", "pd290"})
        EXPECT_NE(text.find(std::string(name) + " ("), std::string::npos) << name;
    EXPECT_EQ(RunIn(dir, kTool + " pic.bmp -m pd100 -o x.wav"), 2);
}

TEST(TxTool, ModesByNumberOrByName) {
    const std::string dir = MakeDir("names");
    WriteBmp(dir + "/pic.bmp", 32, 32);
    struct Case { const char* name; int number; };
    // Several spellings may stand for one number, as M1 and martin1 do for 0. The last name brings
    // its own quotes because it contains blanks, one of them leading, and RunIn's shell would
    // otherwise split it.
    const Case cases[] = {{"M1", 0}, {"martin1", 0}, {"S1", 11}, {"scottie-dx", 15}, {"robot36", 22},
                          {"sc2-180", 10}, {"r8bw", 16}, {"R36", 22}, {"\" 8s b/w SC-1\"", 4}};
    for (const Case& c : cases) {
        ASSERT_EQ(RunIn(dir, kTool + " pic.bmp -o name.wav --no-gray -m " + c.name), 0) << c.name;
        ASSERT_EQ(RunIn(dir, kTool + " pic.bmp -o number.wav --no-gray -m " + std::to_string(c.number)), 0);
        std::vector<int16_t> a, b;
        ASSERT_TRUE(txtest::ReadWav(dir + "/name.wav", &a));
        ASSERT_TRUE(txtest::ReadWav(dir + "/number.wav", &b));
        EXPECT_TRUE(a == b) << c.name;
    }
    // --no-gray takes the bar (and the header text) out of the sent picture.
    ASSERT_EQ(RunIn(dir, kTool + " pic.bmp -o bar.wav -m S1 --header HI"), 0);
    ASSERT_EQ(RunIn(dir, kTool + " pic.bmp -o nobar.wav -m S1 --header HI --no-gray"), 0);
    std::vector<int16_t> bar, nobar;
    ASSERT_TRUE(txtest::ReadWav(dir + "/bar.wav", &bar));
    ASSERT_TRUE(txtest::ReadWav(dir + "/nobar.wav", &nobar));
    EXPECT_FALSE(bar == nobar);
    // Mode 11 is Scottie S1, as in the table above. The header text is still set below although
    // the gray-scale flag is cleared, so the equality also shows that clearing the flag drops the
    // text.
    txtest::ResetStation(11, static_cast<uint16_t>(core::DefaultImage().OptionFlags & ~core::opt::GrayScale), 274, 4);
    std::snprintf(core::g_program.HeaderText, 33, "HI");
    ASSERT_EQ(store::LoadPictureFile((dir + "/pic.bmp").c_str(), 0, nullptr), 1);
    std::vector<int16_t> mine;
    ASSERT_TRUE(tx::RenderToSamples(48000, mine));
    EXPECT_TRUE(mine == nobar);
}

TEST(TxTool, BadInputGivesAnExitCodeAndNoFile) {
    const std::string dir = MakeDir("bad");
    WriteBmp(dir + "/pic.bmp", 64, 64);
    // Opening the stream is enough to create the file, which stays at zero bytes.
    std::ofstream(dir + "/empty.png").flush();
    std::ofstream(dir + "/junk.jpg") << "this is not a picture at all";
    {
        // A truncated BMP: the header promises more rows than the file holds.
        std::ifstream in(dir + "/pic.bmp", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Of the 400 bytes kept, 54 are headers. The other 346 hold one whole row of 64 * 3 = 192
        // bytes and 154 bytes of the second, where the header promises 64 rows.
        std::ofstream(dir + "/cut.bmp", std::ios::binary) << bytes.substr(0, 400);
    }
    // A hard link gives the same file a second name, so comparing path names would not reveal that
    // the output would overwrite the picture.
    ASSERT_EQ(link((dir + "/pic.bmp").c_str(), (dir + "/same.bmp").c_str()), 0);
    const auto read_all = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string picture = read_all(dir + "/pic.bmp");
    struct Case { std::string args; int rc; };
    // Code 2 stands for a command line that is refused: an unknown mode, a signed mode number, a
    // rate out of range, no output, or an output that is the input. Code 1 stands for a file that
    // can't be read or written.
    const Case cases[] = {
        {"missing.bmp -m M1 -o out.wav", 1},
        {"empty.png -m M1 -o out.wav", 1},
        {"junk.jpg -m S1 -o out.wav", 1},
        {"pic.bmp -m M9 -o out.wav", 2},
        {"pic.bmp -m 27 -o out.wav", 2},
        {"pic.bmp -m -1 -o out.wav", 2},
        {"pic.bmp -m +3 -o out.wav", 2},
        {"pic.bmp -m M1 -o pic.bmp", 2},        // the output is the picture itself
        {"pic.bmp -m M1 -o ./same.bmp", 2},     // the same file by another name
        {"pic.bmp -m M1 -o out.wav --rate 7999", 2},
        {"pic.bmp -m M1", 2},
        {"pic.bmp -m M1 -o out.wav --config missing.cfg", 1},
        {"pic.bmp -m M1 -o nodir/out.wav", 1},
    };
    // HasOutput looks at the whole directory, so one leftover would fail the later cases too. The
    // run with the truncated picture, which may rightly write out.wav, therefore comes after this
    // loop.
    for (const Case& c : cases) {
        EXPECT_EQ(RunIn(dir, kTool + " " + c.args), c.rc) << c.args;
        EXPECT_FALSE(HasOutput(dir)) << c.args;
        std::ifstream err(dir + "/err.log");
        std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(text.empty()) << c.args;
    }
    EXPECT_EQ(read_all(dir + "/pic.bmp"), picture);
    // A truncated picture may still load what it holds; it never crashes.
    const int rc = RunIn(dir, kTool + " cut.bmp -m r36 -o out.wav");
    EXPECT_TRUE(rc == 0 || rc == 1) << rc;
    EXPECT_EQ(RunIn(dir, kTool + " --list-modes"), 0);
}

TEST(TxTool, TakesTheCalibrationOfModeDefCfg) {
    const std::string dir = MakeDir("cfg");
    WriteBmp(dir + "/pic.bmp", 320, 256);
    // The base run has to come before mode_def.cfg is written further down, because the tool picks
    // that file up from its working directory. The --config run also happens while no mode_def.cfg
    // is there, so its change can come from other.cfg alone.
    ASSERT_EQ(RunIn(dir, kTool + " pic.bmp -m r36 -o base.wav"), 0);
    // A station whose Robot 36 elements run 10 units longer.
    WriteConfig(dir + "/other.cfg", [](core::ConfigBlock& b) { b.ModeTable[22].PixelTime += 10; });
    ASSERT_EQ(RunIn(dir, kTool + " pic.bmp -m r36 -o named.wav --config other.cfg"), 0);
    WriteConfig(dir + "/mode_def.cfg", [](core::ConfigBlock& b) { b.ModeTable[22].PixelTime += 10; });
    ASSERT_EQ(RunIn(dir, kTool + " pic.bmp -m r36 -o here.wav"), 0);
    std::vector<int16_t> base, named, here;
    ASSERT_TRUE(txtest::ReadWav(dir + "/base.wav", &base));
    ASSERT_TRUE(txtest::ReadWav(dir + "/named.wav", &named));
    ASSERT_TRUE(txtest::ReadWav(dir + "/here.wav", &here));
    // 241 lines of 479 picture elements, 10 units each longer; each stream ends
    // within a half period (at most 1084 units, 22 samples) of its last deadline.
    const double longer = 241.0 * 479 * 10 / platform::kClockUnitsPerSecond * 48000;
    // The sizes are unsigned: if the calibrated file were the shorter one, the difference would
    // wrap to a huge number and still fail the check.
    EXPECT_NEAR(static_cast<double>(named.size() - base.size()), longer, 22.0);
    EXPECT_TRUE(named == here);
}

TEST(TxTool, StationTWritesTheSameSamples) {
    ASSERT_EQ(access(kStation.c_str(), X_OK), 0) << kStation << " is not built";
    const std::string dir = MakeDir("station");
    WriteBmp(dir + "/pic.bmp", 500, 333);
    // The station's settings: Scottie S1, a stored callsign.
    WriteConfig(dir + "/mode_def.cfg", [](core::ConfigBlock& b) {
        b.CurrentMode = 11;
        std::snprintf(b.StoredCallsign, sizeof b.StoredCallsign, "DL1ABC");
    });
    const std::string station = kStation + " --headless --com1=record:com1.rec --tx-file=station.wav --tx-picture=pic.bmp"
                                " --keys='T wait-tx-end/300s Alt-X Enter'";
    ASSERT_EQ(RunIn(dir, station), 0);
    // Runs in the station's directory, so the tool reads the same mode_def.cfg and both sides
    // share callsign and calibration.
    ASSERT_EQ(RunIn(dir, kTool + " pic.bmp -m S1 -o tool.wav"), 0);
    std::vector<int16_t> a, b;
    ASSERT_TRUE(txtest::ReadWav(dir + "/station.wav", &a));
    ASSERT_TRUE(txtest::ReadWav(dir + "/tool.wav", &b));
    // More than 100 seconds of sound, so two equally empty or broken files can't pass as the same
    // transmission.
    EXPECT_GT(a.size(), 48000u * 100);
    EXPECT_TRUE(a == b) << a.size() << " " << b.size();
}

// The same transmission with the mode chosen as an operator does: M, the list
// to Scottie S1 (mode 11), Enter, then T.
TEST(TxTool, StationModeChosenByKeysWritesTheSameSamples) {
    ASSERT_EQ(access(kStation.c_str(), X_OK), 0) << kStation << " is not built";
    const std::string dir = MakeDir("station_keys");
    WriteBmp(dir + "/pic.bmp", 500, 333);
    WriteConfig(dir + "/mode_def.cfg", [](core::ConfigBlock& b) {
        // Starts in a mode other than the wanted one, so a key script that failed to change it
        // would give different samples.
        b.CurrentMode = 0;
        std::snprintf(b.StoredCallsign, sizeof b.StoredCallsign, "DL1ABC");
    });
    // Home goes to the top of the list, mode 0, whatever entry was selected before; eleven steps
    // down then reach mode 11.
    std::string keys = "M Home";
    for (int i = 0; i < 11; ++i) keys += " Down";
    keys += " Enter T wait-tx-end/300s Alt-X Enter";
    const std::string station = kStation + " --headless --com1=record:com1.rec --tx-file=station.wav --tx-picture=pic.bmp"
                                " --keys='" + keys + "'";
    ASSERT_EQ(RunIn(dir, station), 0);
    ASSERT_EQ(RunIn(dir, kTool + " pic.bmp -m S1 -o tool.wav"), 0);
    std::vector<int16_t> a, b;
    ASSERT_TRUE(txtest::ReadWav(dir + "/station.wav", &a));
    ASSERT_TRUE(txtest::ReadWav(dir + "/tool.wav", &b));
    EXPECT_GT(a.size(), 48000u * 100);
    EXPECT_TRUE(a == b) << a.size() << " " << b.size();
}

// Row source for KitSaveAs, which asks for the picture in blocks of rows. The pattern uses first +
// r, the row within the whole picture, so it runs on across blocks: row 17, column 10, channel 1
// gives 70 + 51 + 50 = 171.
int Stripes(void*, uint8_t* bgr, int first, int rows, int stride, int width) {
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                bgr[r * stride + 3 * x + c] = static_cast<uint8_t>((x * 7 + (first + r) * 3 + c * 50) & 0xFF);
    return 0;
}

TEST(TxTool, ADamagedPictureIsSentAndSaidSo) {
    const std::string dir = MakeDir("damaged");
    ASSERT_EQ(platform::KitSaveAs((dir + "/whole.jpg").c_str(), "JPEG", 320, 256, 16, Stripes, nullptr),
              platform::kKitOk);
    std::ifstream in(dir + "/whole.jpg", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeping the first third leaves the start of the JPEG intact and cuts off the rest. Such a
    // picture is still sent with exit code 0, and the damage is reported on the error output.
    std::ofstream(dir + "/cut.jpg", std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    ASSERT_EQ(RunIn(dir, kTool + " cut.jpg -m r36 -o out.wav"), 0);
    std::ifstream err(dir + "/err.log");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("cut.jpg: picture is damaged: "), std::string::npos) << text;
    EXPECT_TRUE(HasOutput(dir));
    // The whole picture says nothing.
    ASSERT_EQ(RunIn(dir, kTool + " whole.jpg -m r36 -o out.wav"), 0);
    // The second run has rewritten err.log, so it is opened afresh and holds that run's messages
    // alone.
    std::ifstream err2(dir + "/err.log");
    const std::string clean((std::istreambuf_iterator<char>(err2)), std::istreambuf_iterator<char>());
    EXPECT_EQ(clean.find("damaged"), std::string::npos) << clean;
}

TEST(TxTool, StationStartPictureThatCannotBeLoadedIsAStartUpFailure) {
    const std::string dir = MakeDir("badstart");
    std::ofstream(dir + "/junk.bmp") << "no picture";
    WriteConfig(dir + "/mode_def.cfg", [](core::ConfigBlock& b) {
        std::snprintf(b.StoredCallsign, sizeof b.StoredCallsign, "DL1ABC");
    });
    // A beacon script: without the picture it must not end as if it had sent.
    const std::string station = kStation + " --headless --tx-file=out.wav --tx-picture=junk.bmp"
                                " --keys='T wait-tx-end/60s Alt-X Enter'";
    // If the station hung, timeout would end it with code 124, which can't be mistaken for the
    // expected 1.
    EXPECT_EQ(RunIn(dir, "timeout 60 " + station), 1);
    std::ifstream err(dir + "/err.log");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("--tx-picture="), std::string::npos) << text;
    EXPECT_FALSE(HasOutput(dir));
}

TEST(TxTool, StationTransmissionStoppedIsSaidAndKeepsTheEarlierFile) {
    const std::string dir = MakeDir("stopped");
    WriteBmp(dir + "/pic.bmp", 320, 256);
    WriteConfig(dir + "/mode_def.cfg", [](core::ConfigBlock& b) {
        b.CurrentMode = 0;
        std::snprintf(b.StoredCallsign, sizeof b.StoredCallsign, "DL1ABC");
    });
    // Plain text instead of sound, so the comparison at the end shows at once whether the stopped
    // transmission replaced or touched the file.
    std::ofstream(dir + "/out.wav") << "the earlier transmission";
    // Escape 20 s of audio into the transmission.
    const std::string station = kStation +
                                " --headless --tx-file=out.wav --tx-picture=pic.bmp"
                                " --keys='T wait-audio:20s Esc wait-tx-end/60s Alt-X Enter'";
    // Stopping by Escape is not an error: the station still exits with 0, and the message on the
    // error output is what tells a script that the sending was cut short.
    EXPECT_EQ(RunIn(dir, "timeout 120 " + station), 0);
    std::ifstream err(dir + "/err.log");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("zumir: transmission stopped after "), std::string::npos) << text;
    EXPECT_NE(text.find(" of 256 lines"), std::string::npos) << text;
    std::ifstream out(dir + "/out.wav");
    const std::string kept((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "the earlier transmission");
}

// The picture kit is a module found beside the program or in its library
// directory after installation; without it zumir-tx says so and writes nothing.
TEST(TxTool, FindsThePictureModuleBesideItOrInstalledAndSaysWhenItIsMissing) {
    const std::string dir = MakeDir("module");
    // Fills just the 3 * width bytes of pixels in a row; stride may be larger, and the bytes
    // beyond are left alone.
    const auto grey = [](void*, uint8_t* bgr, int, int rows, int stride, int width) {
        for (int i = 0; i < rows; ++i) std::fill(bgr + i * stride, bgr + i * stride + 3 * width, uint8_t{128});
        return 0;
    };
    ASSERT_EQ(platform::KitSaveAs((dir + "/pic.png").c_str(), "PNG", 320, 256, 16, grey, nullptr), platform::kKitOk);
    const std::filesystem::path module = std::filesystem::path(ZUMIR_BINARY_DIR) / "zumir_imaging.so";
    struct Case { std::string bin; std::filesystem::path module_at; bool found; };
    // Module paths are relative to the test directory. The installed case joins the configured way
    // from the program's directory to the library directory; an empty path means that no module is
    // copied.
    const Case cases[] = {
        {"beside", "beside/zumir_imaging.so", true},
        {"installed/bin", std::filesystem::path("installed/bin") / ZUMIR_IMAGING_FROM_BIN / "zumir_imaging.so", true},
        {"none", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bin);
        std::filesystem::create_directories(dir + "/" + c.bin);
        // Runs a copy of the tool from a fresh directory, since the built one could find the
        // module in its own build directory and the missing case would prove nothing.
        std::filesystem::copy_file(kTool, dir + "/" + c.bin + "/zumir-tx");
        if (!c.module_at.empty()) {
            std::filesystem::create_directories((dir / c.module_at).parent_path());
            std::filesystem::copy_file(module, dir / c.module_at);
        }
        const int rc = RunIn(dir, "'" + dir + "/" + c.bin + "/zumir-tx' pic.png -m M1 -o out.wav");
        std::ifstream err(dir + "/err.log");
        const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        if (c.found) {
            EXPECT_EQ(rc, 0) << text;
            std::vector<int16_t> audio;
            EXPECT_TRUE(txtest::ReadWav(dir + "/out.wav", &audio));
            EXPECT_GT(audio.size(), 48000u * 100);
        } else {
            EXPECT_EQ(rc, 1);
            EXPECT_NE(text.find("zumir-tx: the picture module zumir_imaging.so is missing"), std::string::npos) << text;
            EXPECT_FALSE(std::filesystem::exists(dir + "/out.wav"));
        }
        // Removes the sound file of a successful case, so the check in the last case, that no file
        // was written, does not meet an old one.
        std::filesystem::remove(dir + "/out.wav");
    }
}

}  // namespace
