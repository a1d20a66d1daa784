// Configuration block: the default image against the published tables, the
// loading rules for short and long files, the store-on-exit decisions, the
// safe replacement of mode_def.cfg and the index safety of hostile files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/pd_modes.h"
#include "core/state.h"
#include "platform/dosfs.h"

namespace {

namespace fs = std::filesystem;

// The published default mode table, in the column order of its documentation:
// PixelTime, PixelSplit, TickTime, LineCount, LastPixel, ModeType, HalfWidth,
// SyncTicks, PorchTick, SeparatorTicks, HalfChroma, DoubleGreen, SyncMinCount,
// ForceFreeRun, PeriodOffset, SyncPhaseGain, RxStartPhase, RxStartPosition,
// RxRestartOffset, RxLineElements, SyncWidth, SyncFromFiltered.
// clang-format off
constexpr int kPublished[27][22] = {
    {1100, 240, 1050, 256, 319, 4, 0, 12, 12, 0, 0, 0, 5, 1, 0, 0, 4, 2, 0, 957, 9, 1},  // 0
    {1101, 85, 1050, 256, 160, 4, 1, 12, 12, 0, 0, 0, 5, 1, 0, 0, 4, 2, 0, 480, 9, 1},  // 1
    {1100, 240, 1050, 128, 319, 4, 0, 12, 12, 0, 0, 0, 5, 1, 0, 0, 4, 2, 0, 957, 9, 1},  // 2
    {1101, 85, 1050, 128, 160, 4, 1, 12, 12, 0, 0, 0, 5, 1, 0, 0, 4, 2, 0, 480, 9, 1},  // 3
    {833, 101, 823, 128, 160, 1, 1, 25, 21, 0, 0, 0, 8, 0, 0, 80, 6, 182, 3, 160, 12, 1},  // 4
    {830, 13, 836, 128, 319, 1, 0, 29, 23, 0, 0, 0, 7, 0, 38, 80, 6, 343, 4, 319, 14, 1},  // 5
    {830, 13, 836, 256, 319, 1, 0, 29, 23, 0, 0, 0, 7, 0, 38, 80, 6, 342, 5, 319, 14, 1},  // 6
    {879, 150, 837, 128, 319, 3, 0, 15, 15, 0, 1, 0, 5, 1, 30, 0, 6, 332, 0, 638, 12, 0},  // 7
    {879, 150, 837, 256, 319, 3, 0, 15, 15, 0, 1, 0, 5, 1, 30, 0, 6, 332, 0, 638, 12, 0},  // 8
    {879, 192, 854, 256, 319, 3, 0, 15, 15, 0, 0, 1, 5, 1, 33, 0, 6, 332, 0, 1276, 12, 0},  // 9
    {1759, 216, 837, 256, 319, 3, 0, 16, 16, 0, 0, 0, 5, 1, 6, 0, 3, 1, 0, 957, 10, 0},  // 10
    {1044, 303, 1040, 256, 319, 5, 0, 22, 21, 0, 0, 0, 5, 1, 6, 0, 3, 1, 0, 957, 21, 1},  // 11
    {1333, 147, 1040, 256, 160, 5, 1, 22, 21, 0, 0, 0, 5, 1, 23, 0, 3, 0, 0, 480, 12, 1},  // 12
    {1044, 303, 1040, 128, 319, 5, 0, 22, 21, 0, 0, 0, 5, 1, 6, 0, 3, 1, 0, 957, 21, 1},  // 13
    {1333, 147, 1040, 128, 160, 5, 1, 22, 21, 0, 0, 0, 5, 1, 23, 0, 3, 0, 0, 480, 12, 1},  // 14
    {2595, 160, 1040, 256, 319, 5, 0, 22, 21, 0, 0, 0, 5, 1, 0, 0, 3, 1, 0, 957, 11, 0},  // 15
    {879, 126, 863, 120, 160, 1, 1, 22, 16, 0, 0, 0, 9, 0, 18, 80, 6, 178, 4, 160, 16, 0},  // 16
    {687, 94, 689, 120, 319, 1, 0, 28, 19, 0, 0, 0, 12, 0, 44, 80, 6, 338, 6, 319, 19, 0},  // 17
    {659, 11, 670, 240, 319, 1, 0, 42, 32, 0, 0, 0, 20, 0, 18, 80, 6, 351, 7, 319, 33, 0},  // 18
    {1034, 76, 1034, 240, 319, 1, 0, 27, 21, 0, 0, 0, 11, 0, 0, 80, 6, 338, 3, 319, 18, 0},  // 19
    {876, 160, 878, 121, 160, 6, 1, 22, 16, 11, 0, 0, 9, 0, 25, 80, 6, 178, 1, 250, 12, 1},  // 20
    {688, 120, 691, 121, 319, 7, 0, 29, 20, 13, 0, 0, 11, 0, 40, 80, 6, 343, 4, 664, 17, 1},  // 21
    {656, 122, 669, 241, 319, 6, 0, 44, 33, 22, 0, 0, 18, 0, 8, 80, 6, 358, 7, 500, 35, 1},  // 22
    {1030, 151, 1065, 241, 319, 7, 0, 27, 21, 14, 0, 0, 10, 0, 0, 80, 6, 340, 2, 664, 17, 1},  // 23
    {1100, 244, 1050, 0, 319, 2, 0, 12, 12, 0, 0, 0, 5, 1, 0, 0, 4, 2, 0, 957, 12, 1},  // 24
    {1100, 244, 1050, 0, 319, 2, 0, 12, 12, 0, 0, 0, 5, 1, 0, 0, 4, 2, 0, 957, 12, 1},  // 25
    {836, 100, 836, 0, 319, 2, 0, 25, 25, 0, 0, 0, 5, 0, 0, 0, 4, 2, 0, 957, 12, 1},  // 26
};
// clang-format on

constexpr uint8_t kPublishedVis[27] = {0xAC, 0x28, 0x24, 0xA0, 0x12, 0x96, 0x1E, 0x33, 0xBB,
                                       0x3F, 0xB7, 0x3C, 0xB8, 0xB4, 0x30, 0xCC, 0x82, 0x06,
                                       0x0A, 0x8E, 0x00, 0x84, 0x88, 0x0C, 0x00, 0x00, 0x00};

// Compares one mode record with one row of the published table, whose 22 columns follow the order
// of the checks below. The checks are EXPECT and not ASSERT, so a failing mode reports all its
// wrong fields in one run. Pass timing as false for records whose PixelTime and PixelSplit were
// recalibrated, because those two no longer equal the published numbers.
void ExpectRecordMatches(const core::ModeRecord& r, const int* p, int mode, bool timing) {
    // The same check lines run for each mode, so without this trace a failure would not tell which
    // record was wrong.
    SCOPED_TRACE(mode);
    if (timing) {
        // The unary plus turns the field into a temporary int. The gtest macros take their
        // arguments by reference, so they then bind to that copy and not to the field inside the
        // record, and byte-sized fields print as numbers instead of characters. The same idiom is
        // used for block fields throughout these tests.
        EXPECT_EQ(+r.PixelTime, p[0]);
        EXPECT_EQ(+r.PixelSplit, p[1]);
    }
    EXPECT_EQ(+r.TickTime, p[2]);
    EXPECT_EQ(+r.LineCount, p[3]);
    EXPECT_EQ(+r.LastPixel, p[4]);
    EXPECT_EQ(+r.ModeType, p[5]);
    EXPECT_EQ(+r.HalfWidth, p[6]);
    EXPECT_EQ(+r.SyncTicks, p[7]);
    EXPECT_EQ(+r.PorchTick, p[8]);
    EXPECT_EQ(+r.SeparatorTicks, p[9]);
    EXPECT_EQ(+r.HalfChroma, p[10]);
    EXPECT_EQ(+r.DoubleGreen, p[11]);
    EXPECT_EQ(+r.SyncMinCount, p[12]);
    EXPECT_EQ(+r.ForceFreeRun, p[13]);
    EXPECT_EQ(+r.PeriodOffset, p[14]);
    EXPECT_EQ(+r.SyncPhaseGain, p[15]);
    EXPECT_EQ(+r.RxStartPhase, p[16]);
    EXPECT_EQ(+r.RxStartPosition, p[17]);
    EXPECT_EQ(+r.RxRestartOffset, p[18]);
    EXPECT_EQ(+r.RxLineElements, p[19]);
    EXPECT_EQ(+r.SyncWidth, p[20]);
    EXPECT_EQ(+r.SyncFromFiltered, p[21]);
}

// Returns the whole file as bytes, without text conversion. A file that cannot be opened gives an
// empty vector and no error, which is why callers assert the size before they index into the
// result or compare through its data pointer.
std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncation makes the new bytes replace the old file completely, so a shorter block leaves no
// tail behind. The stream closes on return, so the data has reached the file before the code under
// test opens it.
void WriteFile(const fs::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Counts the calls of the store_failed hook. It is a global because the hook is set to a plain
// function, so SetUp must return it to zero for each test.
int g_store_failures = 0;
void CountStoreFailure() {
    ++g_store_failures;
}

// Each test runs in a fresh directory of its own, as the station's current directory.
class Config : public ::testing::Test {
   protected:
    // The process id and the test name together keep parallel runs and neighbouring tests out of
    // each other's directory. The previous current directory has to be saved before the change,
    // since TearDown returns to it. Remains of an earlier run are removed first, because a
    // leftover mode_def.cfg would turn a missing-file test into a loaded-file test.
    void SetUp() override {
        previous_ = fs::current_path();
        dir_      = fs::temp_directory_path() /
               ("zumir_config_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        core::ResetConfigState();
        core::ResetProgramState();
        core::g_config_hooks.store_failed = CountStoreFailure;
        g_store_failures                  = 0;
    }
    void TearDown() override {
        // Takes the counter out again, so that later tests in this process do not call it.
        core::g_config_hooks = core::ConfigHooks{};
        // Leaving the directory comes before deleting it, otherwise the process would be left with
        // a current directory that no longer exists. This also covers the test that moves deeper
        // into the tree.
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    // LoadConfiguration is called without a path and still finds this file, because SetUp made
    // dir_ the current directory.
    fs::path File() const { return dir_ / "mode_def.cfg"; }
    // A block unlike the default in every settings field, written as the file.
    core::ConfigBlock WriteDistinctFile(std::size_t extra = 0) {
        // Starts from the default image, so whatever is not assigned below keeps its default: the
        // mode table, the eight colour sets and the mono colour. LiveCopiesAndStoredCallsign
        // relies on this when it compares the colour sets with the default image.
        core::ConfigBlock b = core::DefaultImage();
        b.DemodulatorPort   = 3;
        b.InterruptLine     = 5;
        b.SpareCounter      = 7;
        b.PictureCounter    = 42;
        b.CurrentMode       = 11;
        b.OptionFlags       = 0x1234;
        b.SaveDrive         = 4;
        b.LoadDrive         = 5;
        b.SelectedColourSet = 6;
        // Copies six characters and no terminator. The zero after them comes from the default
        // image, whose callsign field is all zeros.
        std::memcpy(b.StoredCallsign, "DL1ABC", 6);
        std::strcpy(b.SaveDirectory, "/srv/pictures/out");
        std::strcpy(b.LoadDirectory, "/srv/pictures/in");
        b.Reserved[3] = 0x5A;
        // The buffer is filled with 0xEE and the block is then copied over its front, so only the
        // extra bytes past the block keep that value. If a loader read too far, they would be easy
        // to recognise.
        std::vector<uint8_t> bytes(sizeof b + extra, 0xEE);
        std::memcpy(bytes.data(), &b, sizeof b);
        WriteFile(File(), bytes.data(), bytes.size());
        return b;
    }
    fs::path previous_;
    fs::path dir_;
};

// The measured table is the state before calibration, so here the two timing fields must match as
// well.
TEST(ConfigTables, MeasuredTableIsThePublishedTable) {
    const core::ModeRecord* measured = core::MeasuredModeTable();
    for (int m = 0; m < core::kModeCount; ++m)
        ExpectRecordMatches(measured[m], kPublished[m], m, true);
}

TEST(ConfigTables, DefaultImageIsTheMeasuredTableAfterOneMainCalibration) {
    const core::ConfigBlock& d = core::DefaultImage();
    for (int m = 0; m < core::kModeCount; ++m) {
        // Every field but the element timing as published; modes 24-26 untouched.
        ExpectRecordMatches(d.ModeTable[m], kPublished[m], m, m >= 24);
    }
    // Martin M1: the split moves from 240 to 290, the whole units stay.
    EXPECT_EQ(+d.ModeTable[0].PixelTime, 1100);
    // The calibration adds its correction to PixelSplit: 240 + 50 = 290. That stays below
    // LastPixel, 319, so PixelTime does not move.
    EXPECT_EQ(+d.ModeTable[0].PixelSplit, 290);
    // Scottie S1 by hand: V = 48 shorter on 1044/303 gives 1043/32.
    EXPECT_EQ(+d.ModeTable[11].PixelTime, 1043);
    // This is the case with a carry. 303 + 48 = 351 passes LastPixel, 319, so 351 - 319 = 32 is
    // left in PixelSplit and PixelTime drops by one, from 1044 to 1043. A larger split therefore
    // means a shorter line, and a full 319 equals one whole unit of PixelTime.
    EXPECT_EQ(+d.ModeTable[11].PixelSplit, 32);
    // Robot 36 (the half-scan chroma rule): V = 33 shorter on 656/122.
    EXPECT_EQ(+d.ModeTable[22].PixelTime, 656);
    // No carry here: 122 + 33 = 155 is below 319, so PixelTime stays at 656.
    EXPECT_EQ(+d.ModeTable[22].PixelSplit, 155);
}

TEST(ConfigTables, DefaultSettings) {
    const core::ConfigBlock& d = core::DefaultImage();
    EXPECT_EQ(+d.DemodulatorPort, 0);
    EXPECT_EQ(+d.InterruptLine, 0);
    EXPECT_EQ(+d.SpareCounter, 1);
    EXPECT_EQ(+d.PictureCounter, 1);
    EXPECT_EQ(+d.CurrentMode, 0);
    EXPECT_EQ(+d.OptionFlags, 0x23DC);
    EXPECT_EQ(+d.SaveDrive, 3);
    EXPECT_EQ(+d.LoadDrive, 3);
    EXPECT_EQ(+d.SelectedColourSet, 0);
    const char* sets[8] = {"990009", "9-0009", "9-0___", "0-9___",
                           "0-9960", "0-+___", "0-+909", "909___"};
    // The eight sets lie end to end, six characters each and without terminators, so the length
    // must be given explicitly. Set 3, for example, occupies characters 18 to 23.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(std::string(d.ColourSets + 6 * i, 6), sets[i]) << i;
    // Four bytes are compared, so the terminator after the three characters is part of the check.
    EXPECT_EQ(std::memcmp(d.MonoColour, "005", 4), 0);
    for (char c : d.StoredCallsign) EXPECT_EQ(c, 0);
    for (uint8_t c : d.Reserved) EXPECT_EQ(c, 0);
    EXPECT_EQ(+d.SaveDirectory[0], '\0');
    EXPECT_EQ(+d.LoadDirectory[0], '\0');
    // The option word decodes as documented: free-run, grey bar, VIS, show dir,
    // speaker and TxD, PTT on RTS, save mode off, JPG medium.
    using namespace core::opt;
    EXPECT_EQ(+d.OptionFlags, FreeRun | GrayScale | VisDetect | ShowDir | ModSpeaker | ModTxD |
                                  PttRts | (1u << SaveFormatShift));
}

// Names must all be 15 characters, padded with blanks where needed. For the VIS table, the first
// byte of each row is checked for all modes, while the remaining receive bytes are checked in full
// for two rows only.
TEST(ConfigTables, ModeNamesAndVisCodes) {
    for (int m = 0; m < core::kModeCount; ++m) {
        EXPECT_EQ(std::strlen(core::kModeNames[m]), 15u) << m;
        EXPECT_EQ(core::kVisCodeTable[m][0], kPublishedVis[m]) << m;
        // Even parity over the eight bits of each VIS byte.
        EXPECT_EQ(__builtin_popcount(kPublishedVis[m]) % 2, 0) << m;
    }
    EXPECT_STREQ(core::ModeName(0), " M1 col Martin ");
    EXPECT_STREQ(core::ModeName(9), "120 col SC-2   ");
    EXPECT_STREQ(core::ModeName(26), "96s col SC-1   ");
    // An index just past the last mode, or a negative one, gives the name of mode 0, so a caller
    // with a bad index still gets a valid string.
    EXPECT_STREQ(core::ModeName(27), " M1 col Martin ");
    EXPECT_STREQ(core::ModeName(-1), " M1 col Martin ");
    // Receive bytes of the VIS table: modes 8 and 22, ToneMinSamples little-endian.
    const uint8_t mode8[10]  = {0xBB, 13, 82, 3, 29, 8, 700 & 0xFF, 700 >> 8, 0, 0};
    // The two-byte value is stored low byte first: 930 is 0x03A2, so the row holds 0xA2 and then
    // 0x03.
    const uint8_t mode22[10] = {0x88, 10, 109, 4, 7, 9, 930 & 0xFF, 930 >> 8, 0, 0};
    EXPECT_EQ(std::memcmp(core::kVisCodeTable[8], mode8, 10), 0);
    EXPECT_EQ(std::memcmp(core::kVisCodeTable[22], mode22, 10), 0);
}

TEST_F(Config, MissingOrShortFileTakesTheDefaults) {
    // Size 0 means no file at all, and 1381 is one byte less than a full block. The order matters,
    // because the missing-file case has to run before the other one creates the file.
    for (std::size_t size : {std::size_t{0}, std::size_t{1381}}) {
        SCOPED_TRACE(size);
        // A short file must be dropped as a whole. Had its bytes been partly taken, 0x11 would
        // show up in the mode table or the option word.
        std::vector<uint8_t> bytes(size, 0x11);
        if (size > 0) WriteFile(File(), bytes.data(), bytes.size());
        core::ResetConfigState();
        EXPECT_EQ(core::LoadConfiguration(), core::LoadResult::DefaultsTaken);
        core::ConfigBlock expected = core::DefaultImage();
        EXPECT_EQ(
            std::memcmp(expected.ModeTable, core::g_config.block.ModeTable, core::kModeTableSize),
            0);
        EXPECT_EQ(+core::g_config.block.OptionFlags, 0x23DC);
        // The default image has empty directories, so loading has to fill them in with the startup
        // directory. The comparison uses the path the system reports and not dir_, which may be
        // spelled differently if the temporary directory is reached through a link.
        EXPECT_EQ(fs::path(core::g_config.block.SaveDirectory), fs::current_path());
        EXPECT_EQ(fs::path(core::g_config.block.LoadDirectory), fs::current_path());
        EXPECT_EQ(+core::g_config.block.SaveDrive, 3);
        EXPECT_EQ(+core::g_config.block.LoadDrive, 3);
    }
}

TEST_F(Config, StartupDirectoryTooLongForTheBlockGivesHome) {
    fs::path deep = dir_;
    // Each step adds ten characters with its separator, so thirty steps add 300. That is more than
    // the 255 characters that fit in a 256-byte field with its terminator, however short the base
    // path is.
    for (int i = 0; i < 30; ++i) deep /= "directory";
    fs::create_directories(deep);
    fs::current_path(deep);
    ASSERT_GT(fs::current_path().string().size(), 255u);
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    // The fallback to the home directory is also announced on standard output, so the output is
    // captured around the load and searched for that path.
    testing::internal::CaptureStdout();
    EXPECT_EQ(core::LoadConfiguration(), core::LoadResult::DefaultsTaken);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(home), std::string::npos) << out;
    EXPECT_STREQ(core::g_config.block.SaveDirectory, home);
    EXPECT_STREQ(core::g_config.block.LoadDirectory, home);
}

TEST_F(Config, LongFileGivesItsFirst1382Bytes) {
    // One byte too many makes 1383. The load must still succeed and ignore the last byte, unlike a
    // file that is one byte short, which is refused entirely.
    const core::ConfigBlock written = WriteDistinctFile(1);
    ASSERT_EQ(fs::file_size(File()), 1383u);
    EXPECT_EQ(core::LoadConfiguration(), core::LoadResult::FileTaken);
    EXPECT_EQ(std::memcmp(&core::g_config.block, &written, sizeof written), 0);
}

TEST_F(Config, LiveCopiesAndStoredCallsign) {
    WriteDistinctFile();
    core::LoadConfiguration();
    core::TakeLiveCopies();
    const core::LiveSettings& l = core::g_config.live;
    EXPECT_EQ(l.DemodulatorPort, 3);
    EXPECT_EQ(l.InterruptLine, 5);
    EXPECT_EQ(l.SpareCounter, 7);
    EXPECT_EQ(l.PictureCounter, 42);
    EXPECT_EQ(l.CurrentMode, 11);
    EXPECT_EQ(l.OptionFlags, 0x1234);
    EXPECT_EQ(l.SaveDrive, 4);
    EXPECT_EQ(l.LoadDrive, 5);
    EXPECT_STREQ(l.SaveDirectory, "/srv/pictures/out");
    EXPECT_STREQ(l.LoadDirectory, "/srv/pictures/in");
    // ColourArea begins with the selected set as a two-byte number, low byte first, and the 48
    // characters of the eight sets follow from index 2.
    EXPECT_EQ(l.ColourArea[0], 6);
    EXPECT_EQ(std::memcmp(l.ColourArea + 2, core::DefaultImage().ColourSets, 48), 0);
    // The addresses are compared, not the contents: the current record is the one inside the block
    // and not a copy, so a change to the block's mode table is seen through it at once.
    EXPECT_EQ(&core::CurrentModeRecord(), &core::g_config.block.ModeTable[11]);
    char callsign[8] = {};
    core::StoredCallsignTo(callsign);
    EXPECT_STREQ(callsign, "DL1ABC");
}

TEST_F(Config, FirstStartWithoutChangesWritesNoFile) {
    ASSERT_EQ(core::LoadConfiguration(), core::LoadResult::DefaultsTaken);
    core::TakeLiveCopies();
    EXPECT_FALSE(core::StoreIfChanged());
    EXPECT_FALSE(fs::exists(File()));
    // The same holds for a file that was taken and not changed: it is not rewritten.
    WriteDistinctFile();
    const auto before = fs::last_write_time(File());
    core::ResetConfigState();
    core::LoadConfiguration();
    core::TakeLiveCopies();
    EXPECT_FALSE(core::StoreIfChanged());
    // A needless rewrite would put the same bytes back, so comparing contents could not reveal it.
    // The modification time is compared instead.
    EXPECT_EQ(fs::last_write_time(File()), before);
}

TEST_F(Config, CallsignTypedAtLoginIsStored) {
    core::LoadConfiguration();
    core::TakeLiveCopies();
    core::SetStoredCallsign("N0CALL");
    // No live setting differs from the block in this test. The callsign goes straight into the
    // block, and this flag marks it as entered before the exit store is asked to decide.
    core::g_config.callsign_entered = true;
    EXPECT_TRUE(core::StoreIfChanged());
    const std::vector<uint8_t> bytes = ReadFile(File());
    ASSERT_EQ(bytes.size(), core::kConfigBlockSize);
    // The callsign field starts at byte 853. The string is read up to the first zero byte, so the
    // check also fails if the callsign is not followed by a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 853), "N0CALL");
    // The next start takes the file and its callsign.
    core::ResetConfigState();
    EXPECT_EQ(core::LoadConfiguration(), core::LoadResult::FileTaken);
    char callsign[8] = {};
    core::StoredCallsignTo(callsign);
    EXPECT_STREQ(callsign, "N0CALL");
}

// Each comparison of the exit store on its own: changing only that live
// setting stores the block, and the file then holds the live value.
TEST_F(Config, EachLiveSettingIsComparedAndStored) {
    // One row per compared setting: the change to make, and the window of file bytes that may
    // differ afterwards. The offsets are positions in the stored block, so they must follow any
    // change of its layout. The last window, 1126 plus 256, ends exactly at 1382, the block size.
    struct Case {
        const char* name;
        void (*change)(core::LiveSettings&);
        std::size_t offset;
        std::size_t size;
    };
    // Both counters share the window 787 to 790 because they are stored as a pair. Likewise the
    // selected set and the colour sets share one of 50 bytes, 2 + 48, where index 49 is the last
    // character of the last set. Each new value must differ from the one WriteDistinctFile puts in
    // the file, or no store would happen.
    const Case cases[] = {
        {"DemodulatorPort",                  [](core::LiveSettings& l) { l.DemodulatorPort = 1; },783,   2                                                                                                  },
        {  "InterruptLine",                    [](core::LiveSettings& l) { l.InterruptLine = 8; }, 785,   2},
        {   "SpareCounter",                     [](core::LiveSettings& l) { l.SpareCounter = 9; }, 787,   4},
        { "PictureCounter",                  [](core::LiveSettings& l) { l.PictureCounter = 43; }, 787,   4},
        {    "CurrentMode",                     [](core::LiveSettings& l) { l.CurrentMode = 26; }, 791,   2},
        {    "OptionFlags",                [](core::LiveSettings& l) { l.OptionFlags ^= 0x0800; }, 793,   2},
        {      "SaveDrive",                        [](core::LiveSettings& l) { l.SaveDrive = 3; }, 795,   2},
        {      "LoadDrive",                        [](core::LiveSettings& l) { l.LoadDrive = 3; }, 797,   2},
        {  "SaveDirectory", [](core::LiveSettings& l) { std::strcpy(l.SaveDirectory, "/tmp/x"); },
         870, 256                                                                                          },
        {  "LoadDirectory", [](core::LiveSettings& l) { std::strcpy(l.LoadDirectory, "/tmp/y"); },
         1126, 256                                                                                         },
        {      "ColourSet",                    [](core::LiveSettings& l) { l.ColourArea[0] = 2; }, 799,  50},
        {     "ColourSets",                 [](core::LiveSettings& l) { l.ColourArea[49] = '+'; }, 799,  50},
        {     "MonoColour",                  [](core::LiveSettings& l) { l.MonoColour[1] = '9'; }, 849,   4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file, the block and the live copies are rebuilt for each row, so that a change from
        // the previous row cannot trigger or hide a store.
        const core::ConfigBlock original = WriteDistinctFile();
        core::ResetConfigState();
        core::LoadConfiguration();
        core::TakeLiveCopies();
        c.change(core::g_config.live);
        EXPECT_TRUE(core::StoreIfChanged());
        const std::vector<uint8_t> bytes = ReadFile(File());
        ASSERT_EQ(bytes.size(), core::kConfigBlockSize);
        const uint8_t* before = reinterpret_cast<const uint8_t*>(&original);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Bytes inside the window are left to the check after the loop, which requires at
            // least one of them to differ. All others must equal the original, which shows that a
            // store does not disturb its neighbours.
            if (i >= c.offset && i < c.offset + c.size) continue;
            ASSERT_EQ(bytes[i], before[i]) << "byte " << i << " changed";
        }
        EXPECT_NE(std::memcmp(bytes.data() + c.offset, before + c.offset, c.size), 0);
    }
}

TEST_F(Config, PictureCounterRewritesSpareCounterWithItsLiveValue) {
    WriteDistinctFile();
    core::LoadConfiguration();
    core::TakeLiveCopies();
    core::g_config.live.PictureCounter = 1;
    // 500 stands only in the block, while the live value is still the 7 loaded from the file.
    // Since the picture counter has changed, both counters are written from the live copies, so
    // bytes 787 and 788 must read 7.
    core::g_config.block.SpareCounter  = 500;  // the block drifted; the live value wins
    EXPECT_TRUE(core::StoreIfChanged());
    const std::vector<uint8_t> bytes = ReadFile(File());
    ASSERT_EQ(bytes.size(), core::kConfigBlockSize);
    EXPECT_EQ(bytes[789] | bytes[790] << 8, 1);
    EXPECT_EQ(bytes[787] | bytes[788] << 8, 7);
}

TEST_F(Config, HostileIndexesCountAsZeroAndTheFileKeepsItsBytes) {
    core::ConfigBlock b = core::DefaultImage();
    // The valid modes are 0 to 26, so 27 is the first index past the table. Used unchecked, it
    // would select a record outside it.
    b.CurrentMode       = 27;
    b.DemodulatorPort   = 8;
    b.InterruptLine     = 9;
    b.SelectedColourSet = 0xFFFF;
    std::memset(b.StoredCallsign, 'Q', sizeof b.StoredCallsign);  // no terminator
    std::memset(b.SaveDirectory, 'a', sizeof b.SaveDirectory);
    std::memset(b.LoadDirectory, 'b', sizeof b.LoadDirectory);
    WriteFile(File(), &b, sizeof b);
    ASSERT_EQ(core::LoadConfiguration(), core::LoadResult::FileTaken);
    core::TakeLiveCopies();
    const core::LiveSettings& l = core::g_config.live;
    EXPECT_EQ(l.CurrentMode, 0);
    EXPECT_EQ(core::CurrentModeIndex(), 0);
    EXPECT_EQ(&core::CurrentModeRecord(), &core::g_config.block.ModeTable[0]);
    EXPECT_EQ(l.DemodulatorPort, 0);
    EXPECT_EQ(l.InterruptLine, 0);
    EXPECT_EQ(l.ColourArea[0] | l.ColourArea[1] << 8, 0);
    // The field is 256 bytes without any terminator, so the live copy keeps 255 characters and
    // gives up the last one to the terminator.
    EXPECT_EQ(std::strlen(l.SaveDirectory), 255u);
    EXPECT_EQ(std::strlen(l.LoadDirectory), 255u);
    char callsign[8];
    // The buffer is filled with a visible character first, so the string can end after six
    // characters only if the callee writes the terminator itself.
    std::memset(callsign, 'x', sizeof callsign);
    core::StoredCallsignTo(callsign);
    EXPECT_STREQ(callsign, "QQQQQQ");
    // Nothing changed: no store, the file keeps its bytes.
    EXPECT_FALSE(core::StoreIfChanged());
    EXPECT_EQ(ReadFile(File()), std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&b),
                                                     reinterpret_cast<uint8_t*>(&b) + sizeof b));
    // One setting changed: only it is written; the other odd values stay as they were.
    core::g_config.live.PictureCounter = 2;
    EXPECT_TRUE(core::StoreIfChanged());
    core::ConfigBlock stored{};
    const std::vector<uint8_t> bytes = ReadFile(File());
    ASSERT_EQ(bytes.size(), sizeof stored);
    std::memcpy(&stored, bytes.data(), sizeof stored);
    EXPECT_EQ(+stored.PictureCounter, 2);
    EXPECT_EQ(+stored.CurrentMode, 27);
    EXPECT_EQ(+stored.DemodulatorPort, 8);
    EXPECT_EQ(+stored.InterruptLine, 9);
    EXPECT_EQ(+stored.SelectedColourSet, 0xFFFF);
    // The live directory was cut to 255 characters, so a last byte that is still 'a' shows that
    // the shortened copy was not written back.
    EXPECT_EQ(+stored.SaveDirectory[255], 'a');
}

// Whatever bytes the file holds, a run that changes no setting leaves it alone.
TEST_F(Config, RandomFilesAreNeverRewrittenWithoutAChange) {
    // The fixed seed makes every run produce the same files, so a failure can be repeated from the
    // run number. The byte is taken from the top of the generator's state because the low bits of
    // such a generator repeat after short periods.
    uint32_t seed = 2024;
    std::vector<uint8_t> bytes(core::kConfigBlockSize);
    for (int run = 0; run < 300; ++run) {
        for (uint8_t& b : bytes) {
            seed = seed * 1664525u + 1013904223u;
            b    = static_cast<uint8_t>(seed >> 24);
        }
        // Every fourth file has short strings, so both kinds of directory occur.
        if (run % 4 == 0) {
            // Places a terminator inside each directory field. Run 204, for example, ends the
            // first string at 870 + 4 and the second at 1126 + 4, while run 0 makes both empty.
            // The offsets stay within their 256-byte fields.
            bytes[870 + static_cast<std::size_t>(run % 200)]  = 0;
            bytes[1126 + static_cast<std::size_t>(run % 100)] = 0;
        }
        WriteFile(File(), bytes.data(), bytes.size());
        core::ResetConfigState();
        ASSERT_EQ(core::LoadConfiguration(), core::LoadResult::FileTaken);
        core::TakeLiveCopies();
        ASSERT_FALSE(core::StoreIfChanged()) << "run " << run;
        ASSERT_EQ(ReadFile(File()), bytes) << "run " << run;
    }
}

TEST_F(Config, FailedStoreLeavesTheOldFileAndReports) {
    const core::ConfigBlock original = WriteDistinctFile();
    core::LoadConfiguration();
    core::TakeLiveCopies();
    core::g_config.live.CurrentMode = 3;
    // The disk is full.
    platform::FailNextDosWrites(1);
    // False is also the answer when nothing has changed, so the result alone does not prove a
    // failed write. The hook counter in the next check tells the two apart.
    EXPECT_FALSE(core::StoreIfChanged());
    EXPECT_EQ(g_store_failures, 1);
    EXPECT_EQ(ReadFile(File()),
              std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&original),
                                   reinterpret_cast<const uint8_t*>(&original) + sizeof original));
    // The block in memory keeps the change.
    EXPECT_EQ(+core::g_config.block.CurrentMode, 3);
    // Only one write was set to fail, so this one goes through. It stores unconditionally, which
    // is needed here: the block already took over mode 3 before the failed write, so it no longer
    // differs from the live copy.
    EXPECT_TRUE(core::StoreConfiguration());
    EXPECT_EQ(ReadFile(File())[791], 3);
    EXPECT_FALSE(fs::exists(File().string() + ".tmp"));
}

TEST_F(Config, StoreToAnUnreachablePathFails) {
    // Loading from a path also decides where the later store goes. The parent directory does not
    // exist, and the store must report the failure rather than create it.
    core::LoadConfigurationFrom((dir_ / "missing" / "mode_def.cfg").c_str());
    EXPECT_FALSE(core::StoreConfiguration());
    EXPECT_EQ(g_store_failures, 1);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(Config, ResetModeTableAndResetSettings) {
    WriteDistinctFile();
    core::LoadConfiguration();
    core::TakeLiveCopies();
    // ResetSettings takes the directories from the program state and not from the current
    // directory, so a recognisable path is put there first.
    std::strcpy(core::g_program.StartupDirectory, "/home/op");
    core::g_program.StartupDrive                  = 3;
    // One damaged record comes from the calibrated modes and one from modes 24 to 26, which
    // calibration leaves alone, so the reset must restore both kinds.
    core::g_config.block.ModeTable[5].PixelTime   = 1;
    core::g_config.block.ModeTable[26].PixelSplit = 2;
    core::ResetModeTable();
    EXPECT_EQ(std::memcmp(core::g_config.block.ModeTable, core::DefaultImage().ModeTable,
                          core::kModeTableSize),
              0);
    EXPECT_EQ(+core::g_config.block.PictureCounter, 42);  // settings untouched
    EXPECT_FALSE(fs::exists(File().string() + ".tmp"));

    core::ResetSettings();
    EXPECT_EQ(+core::g_config.block.CurrentMode, 0);
    EXPECT_EQ(core::g_config.live.CurrentMode, 0);
    EXPECT_EQ(core::g_config.live.OptionFlags, 0x23DC);
    EXPECT_EQ(+core::g_config.block.OptionFlags, 0x23DC);
    EXPECT_EQ(core::g_config.live.DemodulatorPort, 0);
    EXPECT_EQ(+core::g_config.block.InterruptLine, 0);
    EXPECT_EQ(core::g_config.live.PictureCounter, 1);
    EXPECT_EQ(+core::g_config.block.SpareCounter, 1);
    EXPECT_STREQ(core::g_config.live.SaveDirectory, "/home/op");
    EXPECT_STREQ(core::g_config.block.LoadDirectory, "/home/op");
    // Not reset: the colour sets and the callsign; and the file was stored at once.
    EXPECT_EQ(+core::g_config.block.SelectedColourSet, 6);
    const std::vector<uint8_t> bytes = ReadFile(File());
    ASSERT_EQ(bytes.size(), core::kConfigBlockSize);
    // Comparing the file with the whole block shows that the reset stored it without waiting for
    // the exit store.
    EXPECT_EQ(std::memcmp(bytes.data(), &core::g_config.block, bytes.size()), 0);
}

}  // namespace

// mode_def.cfg knows only the design's modes: a PD mode current at exit
// leaves the design mode it replaced, so the file is what the design writes.
TEST_F(Config, APdModeAtExitLeavesTheDesignModeInTheFile) {
    // Here design is the mode that the PD mode replaced, and stored tells whether it differs from
    // the 11 that WriteDistinctFile puts in the file.
    struct Case { const char* name; uint16_t design; bool stored; };
    const Case cases[] = {
        {"PD chosen over the file's mode", 11, false},  // nothing changed: no file written
        {"PD chosen over another design mode", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteDistinctFile();
        core::ResetConfigState();
        core::LoadConfiguration();
        core::TakeLiveCopies();
        core::g_config.live.DesignMode  = c.design;
        core::g_config.live.CurrentMode = core::PdStationMode(2);
        // The expected file is the current one with only the mode number replaced, low byte at 791
        // and high byte at 792. For design mode 11 this changes nothing, so the same comparison
        // covers both the stored and the unstored case.
        std::vector<uint8_t> expected   = ReadFile(File());
        expected[791] = static_cast<uint8_t>(c.design);
        expected[792] = 0;
        EXPECT_EQ(core::StoreIfChanged(), c.stored);
        EXPECT_EQ(ReadFile(File()), expected);
        // Only the block gets the design mode. The live setting must keep the PD mode, so storing
        // does not switch the running station to another mode.
        EXPECT_EQ(core::g_config.live.CurrentMode, core::PdStationMode(2));
    }
}
