// The calibration window: the line and its keys, the warning of other
// modes, a PD mode left uncalibrated, Escape, Ctrl-Return and Ctrl-D with their stores, a failed store,
// hostile tables, and the shorter steps that stop at one unit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "controls/calibration.h"
#include "controls/calibration_window.h"
#include "controls/function_keys.h"
#include "controls_fixture.h"
#include "core/pd_modes.h"
#include "core/startup.h"
#include "platform/dosfs.h"
#include "platform/xms.h"
#include "store/image_store.h"
#include "ui/popup.h"

namespace {

namespace fs = std::filesystem;
using controls::CalibrationAction;
using controls::CalibrationKey;
using controls::CalibrationLine;
using controls::LineOffset;

// The expected offsets fit a + (b - a) * i / 256 with halves rounded up. From 0 to 1, row 127
// gives 0.496 and stays 0, while row 128 gives exactly 0.5 and becomes 1. The divisor is 256, not
// 255, so the last row of a long slant stops short of b: 317 * 255 / 256 = 315.76, rounded to 316.
TEST(CalibrationLine, OffsetsRoundHalvesUpAndKeysKeepTheLineInside) {
    EXPECT_EQ(LineOffset(50, 50, 200), 50);
    EXPECT_EQ(LineOffset(0, 1, 127), 0);
    EXPECT_EQ(LineOffset(0, 1, 128), 1);
    EXPECT_EQ(LineOffset(0, 317, 255), 316);
    EXPECT_EQ(LineOffset(317, 0, 255), 1);
    EXPECT_EQ(LineOffset(10, 5, 0), 10);

    CalibrationLine line;
    line.a = 0;
    line.b = 5;
    EXPECT_EQ(CalibrationKey(line, 0, 75), CalibrationAction::None);  // Left at a = 0
    line.a = 317;
    EXPECT_EQ(CalibrationKey(line, 0, 77), CalibrationAction::None);  // Right at a = 317
    // Home brings both ends to column 2, not 0, whatever they were before (here 317 and 5), and
    // End brings both to 317, so either key leaves an upright line.
    EXPECT_EQ(CalibrationKey(line, 0, 71), CalibrationAction::Moved);
    EXPECT_EQ(line.a, 2);
    EXPECT_EQ(line.b, 2);
    CalibrationKey(line, 0, 79);
    EXPECT_EQ(line.a, 317);
    EXPECT_EQ(line.b, 317);
    EXPECT_EQ(CalibrationKey(line, 0, 72), CalibrationAction::None);  // Up at b = 317
    // One Down after the refused Up must give 316; had the Up been counted past the limit, b would
    // still be 317 here.
    CalibrationKey(line, 0, 80);
    EXPECT_EQ(line.b, 316);
    line.b = 0;
    EXPECT_EQ(CalibrationKey(line, 0, 80), CalibrationAction::None);
    // Cursor codes count only after a 0 byte, the exits only as plain codes.
    EXPECT_EQ(CalibrationKey(line, 75, 0), CalibrationAction::None);
    // 27 and 10 arrive here as second bytes after a 0, so they are scan codes and must not be
    // taken for Escape and Ctrl-Return.
    EXPECT_EQ(CalibrationKey(line, 0, 27), CalibrationAction::None);
    EXPECT_EQ(CalibrationKey(line, 0, 10), CalibrationAction::None);
    EXPECT_EQ(CalibrationKey(line, 27, 0), CalibrationAction::Leave);
    EXPECT_EQ(CalibrationKey(line, 10, 0), CalibrationAction::Correct);
    EXPECT_EQ(CalibrationKey(line, 4, 0), CalibrationAction::Reset);
}

TEST(CalibrationSteps, ShorterStepsStopAtOneUnit) {
    core::ModeRecord r;
    r.PixelTime  = 3;
    r.PixelSplit = 100;
    r.LastPixel  = 319;
    // With LastPixel 319, a change of 319 * 1000 is exactly 1000 whole units of PixelTime. Taking
    // 1000 from 3 would wrap the 16-bit field, so the shortening has to stop at 1.
    controls::ChangeElementTiming(r, 319u * 1000u, controls::Direction::Shorter);
    // The unary plus turns the field into a plain int value, since the macro takes its arguments
    // by reference and would otherwise bind to the record's member.
    EXPECT_EQ(+r.PixelTime, 1);
    r.PixelTime = 65530;
    // The upper end of the same rule: 65530 + 1000 does not fit in 16 bits, so the result stays at
    // 65535.
    controls::ChangeElementTiming(r, 319u * 1000u, controls::Direction::Longer);
    EXPECT_EQ(+r.PixelTime, 65535);
}

struct Layout {
    uint16_t mode;
    uint8_t p;
};

class Window : public ct::Station, public ::testing::WithParamInterface<Layout> {};

// Runs cursor keys through the open window and leaves with Escape, once in each screen layout. The
// screen, the whole configuration block and the absence of a file on disk are compared, so a
// change that leaked into any of them shows up.
TEST_P(Window, EscapeLeavesTheScreenAndTheTable) {
    Start(GetParam().mode, GetParam().p);
    const ct::Screen before = ct::TakeScreen();
    const core::ConfigBlock table = core::g_config.block;
    ct::Feed({"Up", "Up", "Right", "Home", "End", "Down", "Left", "Esc"});
    controls::handleFunctionKey(controls::kKeyF1);
    // All keys were taken by the window; one that closed early would leave some unread and could
    // still pass the comparisons below.
    EXPECT_EQ(ct::g_feeder.next, ct::g_feeder.keys.size());
    EXPECT_TRUE(ct::TakeScreen() == before);
    EXPECT_EQ(std::memcmp(&table, &core::g_config.block, sizeof table), 0);
    EXPECT_FALSE(fs::exists(Config()));
    // Another mode: the warning first; Escape there leaves at once.
    core::g_config.live.CurrentMode = 5;
    ct::Feed({"Esc"});
    controls::handleFunctionKey(controls::kKeyF1);
    // The feeder keeps one screen for each key read, so a single screen means that only the
    // warning waited and the calibration window never opened.
    EXPECT_EQ(ct::g_feeder.screens.size(), 1u);
    EXPECT_TRUE(ct::TakeScreen() == before);
    EXPECT_FALSE(fs::exists(Config()));
}

INSTANTIATE_TEST_SUITE_P(Layouts, Window,
                         ::testing::Values(Layout{272, 2}, Layout{273, 2}, Layout{274, 3}, Layout{274, 4}));

class Calibrate : public ct::Station {};

// Compares drawn pixels with LineOffset, so the drawing and the arithmetic cannot drift apart.
// From a = 50 to b = 54 the four rows tested give offsets 50, 51, 52 and 54.
TEST_F(Calibrate, TheLineIsDrawnAlongTheOffsets) {
    Start();
    ct::Feed({"Up", "Up", "Up", "Up", "Esc"});
    controls::handleFunctionKey(controls::kKeyF1);
    const ct::Screen& shown = ct::g_feeder.screens[4];  // a = 50, b = 54
    const std::size_t p     = ui::g_video.BytesPerPixel;
    // Drawing one pixel in the line's colour and reading it back gives its raw bytes in the
    // current layout. The screen under test was captured earlier, so overwriting the corner does
    // not disturb it.
    ui::PutPixel(0, 0, 255, 80, 0);
    ui::ReadRow(0, 0, 1);
    for (int i : {0, 64, 128, 255}) {
        const int x = 321 + LineOffset(50, 54, i);
        const std::size_t at = (static_cast<std::size_t>(182 + i) * 640 + static_cast<std::size_t>(x)) * p;
        EXPECT_EQ(std::memcmp(&shown[at], ui::RowBuffer, p), 0) << i;
    }
}

// Stores a main calibration, reads it back from disk, then calibrates one other mode on top of it.
// The second half relies on the first: want still holds the main result and serves as the baseline
// for mode 5.
TEST_F(Calibrate, CtrlReturnCorrectsAndStoresAtOnce) {
    Start();
    core::ConfigBlock want = core::g_config.block;
    // The line starts at a = 50, b = 50, so three Ups make b = 53; the expected table is computed
    // from those same ends.
    controls::CorrectTiming(want.ModeTable, 0, 50, 53);
    ct::Feed({"Up", "Up", "Up", "Ctrl-Enter"});
    controls::handleFunctionKey(controls::kKeyF1);
    ASSERT_TRUE(fs::exists(Config()));
    EXPECT_EQ(std::memcmp(core::g_config.block.ModeTable, want.ModeTable, core::kModeTableSize), 0);
    // Guards against an empty test: if the correction had changed nothing, the comparison above
    // would pass even without a calibration.
    EXPECT_NE(std::memcmp(want.ModeTable, core::DefaultImage().ModeTable, core::kModeTableSize), 0);
    // Loading replaces the block in memory, so the next comparison checks what was written to the
    // file.
    core::LoadConfigurationFrom(Config().c_str());
    EXPECT_EQ(std::memcmp(core::g_config.block.ModeTable, want.ModeTable, core::kModeTableSize), 0);
    // A single-mode calibration changes only its mode.
    core::g_config.live.CurrentMode = 5;
    // The y answers the warning. Down then makes b = 49 against a = 50; with equal ends the
    // correction would change nothing.
    ct::Feed({"y", "Down", "Ctrl-Enter"});
    controls::handleFunctionKey(controls::kKeyF1);
    for (int m = 0; m < core::kModeCount; ++m) {
        // Comparing the difference with m == 5 checks both directions: mode 5 must have changed
        // and the other modes must not.
        EXPECT_EQ(std::memcmp(&core::g_config.block.ModeTable[m], &want.ModeTable[m], 29) != 0, m == 5) << m;
    }
}

// A PD mode current: the notice that the main calibration is done in M1 or
// S1, one key, and nothing calibrated or stored; the screen comes back.
TEST_F(Calibrate, APdModeIsNotCalibrated) {
    Start();
    core::g_config.live.CurrentMode = core::PdStationMode(2);
    const core::ConfigBlock before = core::g_config.block;
    const ct::Screen screen = ct::TakeScreen();
    // These keys would calibrate and store if the window opened, so the unchanged block and the
    // missing file below mean something.
    ct::Feed({"Up", "Up", "Up", "Ctrl-Enter"});
    controls::handleFunctionKey(controls::kKeyF1);
    ASSERT_FALSE(ct::g_feeder.screens.empty());
    EXPECT_NE(ct::g_feeder.screens[0], screen);  // the notice was up
    EXPECT_EQ(ct::TakeScreen(), screen);
    EXPECT_EQ(std::memcmp(&core::g_config.block, &before, sizeof before), 0);
    EXPECT_FALSE(fs::exists(Config()));
    EXPECT_EQ(core::g_config.live.CurrentMode, core::PdStationMode(2));
}

TEST_F(Calibrate, CtrlDRestoresTheShippedTableAndLeavesTheSettings) {
    Start();
    // Both the current mode's record and another one are spoiled, so restoring only the current
    // mode would fail.
    core::g_config.block.ModeTable[7].PixelTime = 1;
    core::g_config.block.ModeTable[0].PixelTime = 2;
    core::g_config.live.PictureCounter          = 9;
    core::g_config.live.CurrentMode             = 7;
    ct::Feed({"Enter", "Ctrl-D"});
    controls::handleFunctionKey(controls::kKeyF1);
    EXPECT_EQ(std::memcmp(core::g_config.block.ModeTable, core::DefaultImage().ModeTable, core::kModeTableSize), 0);
    EXPECT_EQ(core::g_config.live.PictureCounter, 9);
    EXPECT_EQ(core::g_config.live.CurrentMode, 7);
    ASSERT_TRUE(fs::exists(Config()));
}

TEST_F(Calibrate, AFailedStoreLeavesNoPopupAreaOrBlockBehind) {
    Start();
    const uint16_t free_before = store::XmsLargestFree();
    const ct::Screen before    = ct::TakeScreen();
    // The directory does not exist, so the configuration file cannot be created and the store has
    // to fail.
    core::g_config.path               = (dir_ / "missing" / "mode_def.cfg").string();
    core::g_config_hooks.store_failed = core::ShowDiskError;
    ct::Feed({"Up", "Ctrl-Enter", "Esc"});  // Escape answers the DISK - ERROR window
    controls::handleFunctionKey(controls::kKeyF1);
    // The hook is global and would otherwise stay in place for the tests that follow.
    core::g_config_hooks.store_failed = nullptr;
    // The third key was read by the error window, which shows that the failure was reported.
    EXPECT_EQ(ct::g_feeder.next, 3u);
    EXPECT_FALSE(ui::g_popup.popup_open);
    EXPECT_EQ(ui::g_popup.depth, 0);
    // Equal free extended memory before and after means that no block stayed allocated on the
    // failure path.
    EXPECT_EQ(store::XmsLargestFree(), free_before);
    EXPECT_FALSE(fs::exists(Config()));
    EXPECT_TRUE(ct::TakeScreen() == before);
}

// Fills the mode table with random bytes, so record types, lengths and splits take values that no
// real table has. The fixed seed and the standard's exact definition of mt19937 give the same
// tables on every run.
TEST_F(Calibrate, HostileTablesNeitherHangNorCrash) {
    Start();
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        auto* bytes = reinterpret_cast<uint8_t*>(core::g_config.block.ModeTable);
        for (std::size_t i = 0; i < core::kModeTableSize; ++i) bytes[i] = static_cast<uint8_t>(random());
        core::g_config.live.CurrentMode = static_cast<uint16_t>(round % core::kModeCount);
        std::vector<std::string> keys = {"x"};
        // One Down to two Ups tilts the line slowly: round 0 leaves it upright, round 3 ends one
        // step up, and round 39 has 13 Downs and 26 Ups, 13 steps up.
        for (int i = 0; i < round; ++i) keys.push_back(i % 3 == 0 ? "Down" : "Up");
        keys.push_back("Ctrl-Enter");
        ct::Feed(keys);
        controls::handleFunctionKey(controls::kKeyF1);
        EXPECT_FALSE(ui::g_popup.popup_open);
        for (const core::ModeRecord& r : core::g_config.block.ModeTable) EXPECT_GE(uint16_t{r.PixelSplit}, 1) << round;
    }
}

}  // namespace
