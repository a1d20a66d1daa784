// The hub's keys on a drawn station: the help windows, the refusals while
// receiving, the full, reduced and screen copies in every pixel layout, the
// zoom and its row buffers, and a break in each of the hub's waits.
#include <gtest/gtest.h>

#include <cstring>

#include "controls/function_keys.h"
#include "controls_fixture.h"
#include "core/exit.h"
#include "core/links.h"
#include "core/state.h"
#include "platform/memory.h"
#include "platform/xms.h"
#include "ui/popup.h"
#include "ui/video.h"

namespace {

using controls::handleFunctionKey;
namespace fs = std::filesystem;

struct Layout {
    uint16_t mode;
    uint8_t p;
};
// Mode 274 appears twice because its pixels can take 3 or 4 bytes; code that assumes one size
// breaks in the other.
const Layout kLayouts[] = {{272, 2}, {273, 2}, {274, 3}, {274, 4}};

// Leftmost and rightmost column where two screens differ (-1 when equal).
std::pair<int, int> ChangedColumns(const ct::Screen& a, const ct::Screen& b) {
    const std::size_t p = ui::g_video.BytesPerPixel;
    int lo = -1, hi = -1;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        // Dividing by the pixel size gives the pixel's number on the screen, and the remainder by
        // 640 gives its column, whatever the row.
        const int x = static_cast<int>((i / p) % 640);
        if (lo < 0 || x < lo) lo = x;
        if (x > hi) hi = x;
    }
    return {lo, hi};
}

class Hub : public ct::Station {};

// Opens the help once with each key in both run states. Escape closes the first window and F3 the
// second, so each call uses up one key and leaves one captured screen. The left edge is at column
// 170 on hold and 10 while receiving.
TEST_F(Hub, QuestionMarkAndF10ShowTheSameHelpPlacedByTheRunState) {
    Start();
    const ct::Screen before = ct::TakeScreen();
    for (bool receiving : {false, true}) {
        core::g_program.run_state = receiving ? core::RunState::Receive : core::RunState::Hold;
        ct::Feed({"Esc", "F3"});
        handleFunctionKey(controls::kKeyHelp);
        handleFunctionKey(controls::kKeyF10);
        ASSERT_EQ(ct::g_feeder.screens.size(), 2u);
        EXPECT_TRUE(ct::g_feeder.screens[0] == ct::g_feeder.screens[1]);
        EXPECT_EQ(ChangedColumns(before, ct::g_feeder.screens[0]).first, receiving ? 10 : 170);
        // Escape, and another extended key, only close it.
        EXPECT_TRUE(ct::TakeScreen() == before);
        // Unchanged options show that F3 only closed the window and was not carried out as a
        // command that alters them.
        EXPECT_EQ(uint16_t{core::g_config.live.OptionFlags}, uint16_t{core::DefaultImage().OptionFlags});
    }
}

TEST_F(Hub, AltXInTheHelpStoresTheSettingsAndEnds) {
    Start();
    core::g_config.live.PictureCounter = 77;
    ct::Feed({"Alt-X"});
    // The handler does not come back to its caller on this path, so the call is wrapped in Ends,
    // which yields the exit code; 0 is a normal end.
    EXPECT_EQ(Ends([] { handleFunctionKey(controls::kKeyF10); }), 0);
    ASSERT_TRUE(fs::exists(Config()));
    core::LoadConfigurationFrom(Config().c_str());
    EXPECT_EQ(uint16_t{core::g_config.block.PictureCounter}, 77);
}

// The refused keys may show an error window but must not touch the button row or either window.
// The copies into the TX-window are still allowed while receiving, and the second half checks that
// they really run.
TEST_F(Hub, WhileReceivingTheRefusedKeysLeaveTheWindowsAndButtons) {
    Start();
    core::g_program.run_state = core::RunState::Receive;
    const ct::Screen before   = ct::TakeScreen();
    for (int key : {controls::kKeyF7, controls::kKeyShiftF7, controls::kKeyAltF7, controls::kKeyF8,
                    controls::kKeyShiftF8}) {
        ct::Feed({"Esc"});
        handleFunctionKey(key);
        // Asserted and not just expected, because the next check reads the first captured screen.
        ASSERT_EQ(ct::g_feeder.screens.size(), 1u) << key;  // the error window waited
        // No button drawn: the function-key row stays as it was while the window shows.
        const std::size_t row = 640u * ui::g_video.BytesPerPixel;
        EXPECT_TRUE(std::equal(before.begin() + 441 * static_cast<long>(row), before.end(),
                               ct::g_feeder.screens[0].begin() + 441 * static_cast<long>(row)))
            << key;
        EXPECT_TRUE(ct::TakeScreen() == before) << key;
    }
    // The copies into the TX-window run.
    const ct::Screen rx = ct::RxWindow();
    handleFunctionKey(controls::kKeyF6);
    EXPECT_TRUE(ct::TxWindow() == rx);
    Paint(0, 5);
    ct::Feed({"Enter"});
    handleFunctionKey(controls::kKeyShiftF6);
    EXPECT_EQ(ct::g_feeder.screens.size(), 1u);
    const ct::Screen tx = ct::TxWindow();
    handleFunctionKey(controls::kKeyAltF6);
    EXPECT_FALSE(ct::TxWindow() == tx);
}

// Each window is 319 columns wide, 0 to 318 and 321 to 639, with columns 319 and 320 between them
// as the divider. A copy of 320 columns would damage the divider, which is why it is compared
// after both directions.
TEST_F(Hub, FullCopiesMove319ColumnsAndLeaveTheDivider) {
    Start();
    const ct::Screen divider = ct::Area(319, 149, 320, 439);
    const ct::Screen rx      = ct::RxWindow();
    const ct::Screen tx_last = ct::Area(319, 182, 319, 437);
    handleFunctionKey(controls::kKeyF6);
    EXPECT_TRUE(ct::TxWindow() == rx);
    EXPECT_TRUE(ct::Area(319, 149, 320, 439) == divider);
    EXPECT_TRUE(ct::Area(319, 182, 319, 437) == tx_last);
    // After F6 the two windows are equal, so F7 would pass without copying anything; new contents
    // in the TX-window make the second copy visible.
    Paint(0, 17);
    const ct::Screen tx = ct::TxWindow();
    handleFunctionKey(controls::kKeyF7);
    EXPECT_TRUE(ct::RxWindow() == tx);
    EXPECT_TRUE(ct::Area(319, 149, 320, 439) == divider);
}

class HubLayouts : public ct::Station, public ::testing::WithParamInterface<Layout> {};

// Two raw pixels a, b at the start of screen row 0, repeated once.
void PutPair(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const std::size_t p = ui::g_video.BytesPerPixel;
    std::vector<uint8_t> row;
    // The pair is needed twice because the block for the RX-window begins at column 320, on the
    // divider. The first pair lands there, and the second lands in column 321, where the test
    // reads.
    for (int i = 0; i < 2; ++i) {
        row.insert(row.end(), a.begin(), a.end());
        row.insert(row.end(), b.begin(), b.end());
    }
    ui::WriteRowFrom(row.data(), 0, 0, static_cast<int>(row.size() / p));
}

// Returns the stored bytes instead of a converted colour, so rounding errors of one step in a
// channel stay visible. The copy is needed because the next read overwrites RowBuffer.
std::vector<uint8_t> Raw(int x, int y) {
    ui::ReadRow(y, x, 1);
    return {ui::RowBuffer, ui::RowBuffer + ui::g_video.BytesPerPixel};
}

TEST_P(HubLayouts, ScreenCopiesHalveTruncatingUnderTheGreyBand) {
    Start(GetParam().mode, GetParam().p);
    const std::size_t p = GetParam().p;
    std::vector<uint8_t> a(p), b(p), want(p);
    if (p >= 3) {
        // Neighbouring values tell truncation from rounding: (255 + 254) / 2 = 254.5 must give
        // 254, and rounding up would give 255.
        std::fill(a.begin(), a.end(), 255);
        std::fill(b.begin(), b.end(), 254);
        std::fill(want.begin(), want.end(), 254);
    } else if (GetParam().mode == 272) {
        // Three fields of five bits: each channel averages 31 and 30 to 30. If a carry or a low
        // bit crossed from one field into the next, the neighbouring channel would be wrong.
        const uint16_t va = 31 | 31 << 5 | 31 << 10, vb = 30 | 30 << 5 | 30 << 10, vw = 30 | 30 << 5 | 30 << 10;
        std::memcpy(a.data(), &va, 2), std::memcpy(b.data(), &vb, 2), std::memcpy(want.data(), &vw, 2);
    } else {
        // Here green has six bits, from bit 5 to bit 10, so 63 and 62 must average to 62. Masks
        // meant for the five-bit layout would cut this field apart.
        const uint16_t va = 63 << 5, vb = 62 << 5, vw = 62 << 5;
        std::memcpy(a.data(), &va, 2), std::memcpy(b.data(), &vb, 2), std::memcpy(want.data(), &vw, 2);
    }
    for (bool to_tx : {true, false}) {
        SCOPED_TRACE(to_tx ? "Alt-F6" : "Alt-F7");
        PutPair(a, b);
        handleFunctionKey(to_tx ? controls::kKeyAltF6 : controls::kKeyAltF7);
        // Screen row 0 becomes window row 198; the RX-window's block starts on the divider.
        EXPECT_EQ(Raw(to_tx ? 0 : 321, 198), want);
        const int d = to_tx ? 0 : 321;
        // Halving 480 rows gives 240, which fill window rows 198 to 437. The 16 rows above, 182 to
        // 197, are the grey band, checked at its first and last columns.
        for (int y : {182, 190, 197}) {
            EXPECT_EQ(ui::GetPixel(d, y), 0x808080u);
            EXPECT_EQ(ui::GetPixel(d + 318, y), 0x808080u);
        }
        // Half a screen is 320 columns, one more than the window holds, so the divider column
        // beside the window must still show its own grey afterwards.
        EXPECT_EQ(ui::GetPixel(to_tx ? 319 : 320, 250), 0x404040u);
    }
    // With too little extended memory nothing changes.
    const ct::Screen before = ct::TakeScreen();
    // The halved picture alone, 320 by 240 pixels of 2 bytes, takes 150 KB, so 100 KB is too
    // little in every layout.
    platform::SetXmsCapacityKb(100);
    handleFunctionKey(controls::kKeyAltF6);
    handleFunctionKey(controls::kKeyAltF7);
    EXPECT_TRUE(ct::TakeScreen() == before);
}

TEST_P(HubLayouts, ZoomThenEscapeLeavesBothWindows) {
    Start(GetParam().mode, GetParam().p);
    const ct::Screen tx = ct::TxWindow(), rx = ct::RxWindow();
    for (int key : {controls::kKeyF8, controls::kKeyShiftF8}) {
        ct::Feed({"Esc"});
        handleFunctionKey(key);
        ASSERT_EQ(ct::g_feeder.screens.size(), 1u);
        // The screen captured while the zoom waited must differ from the final one; otherwise a
        // zoom that did nothing would pass the two checks below.
        EXPECT_FALSE(ct::g_feeder.screens[0] == ct::TakeScreen());  // it was zoomed meanwhile
        EXPECT_TRUE(ct::TxWindow() == tx) << key;
        EXPECT_TRUE(ct::RxWindow() == rx) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, HubLayouts, ::testing::ValuesIn(kLayouts));

// Makes an allocation fail partway through saving the rows under the zoom. What was saved must
// come back, and rows with no copy are filled with grey instead of keeping parts of the zoomed
// picture.
TEST_F(Hub, ZoomWithAFailedRowBufferGreysTheRestAndTakesTheWholeKey) {
    Start();
    int sent                         = 0;
    // A lambda without captures can still reach a static local, so the counter is passed through
    // this pointer.
    static int* s_sent               = nullptr;
    s_sent                           = &sent;
    core::g_links.transmit_picture   = [] { ++*s_sent; return 1; };
    const ct::Screen rx              = ct::RxWindow();
    platform::FailAllocationAfter(10);
    ct::Feed({"Shift-F1"});
    handleFunctionKey(controls::kKeyF8);
    // Extended keys arrive as a 0 and a scan code. If the zoom read only the 0, the scan code
    // would stay behind and be taken for a plain key by the next read.
    EXPECT_FALSE(platform::KeyAvailable());  // the scan code of Shift-F1 was read too
    EXPECT_EQ(sent, 0);
    for (int y : {372, 400, 437}) {
        EXPECT_EQ(ui::GetPixel(321, y), 0x808080u) << y;
        EXPECT_EQ(ui::GetPixel(639, y), 0x808080u) << y;
    }
    // Rows above the failed buffer came back.
    const std::size_t row = 319u * ui::g_video.BytesPerPixel;
    // The 190 rows from 182 on end at row 371, directly above the first row expected to be grey,
    // so the two checks meet without a gap.
    EXPECT_TRUE(std::equal(rx.begin(), rx.begin() + static_cast<long>(190 * row), ct::RxWindow().begin()));
}

// Sends Ctrl-C into each place where the hub waits for a key. Every wait must end the program with
// code 0, with popups closed and settings stored, no matter how deep the open window is.
TEST_F(Hub, ABreakInEachWaitEndsTheStationAndStoresTheSettings) {
    struct Case {
        const char* name;
        int key;
        std::vector<std::string> keys;
        uint16_t mode;
    };
    const Case cases[] = {
        {"fast-save help", controls::kKeyF5, {"Ctrl-C"}, 0},
        {"main help", controls::kKeyF10, {"Ctrl-C"}, 0},
        {"zoom", controls::kKeyF8, {"Ctrl-C"}, 0},
        {"shift window", controls::kKeyShiftF6, {"Right", "Ctrl-C"}, 0},
        {"calibration warning", controls::kKeyF1, {"Ctrl-C"}, 5},
        {"calibration", controls::kKeyF1, {"Up", "Ctrl-C"}, 0},
        {"dialog", controls::kKeyF2, {"Down", "Right", "Ctrl-C"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        // The calibration warning appears only for a mode other than the main ones, so that case
        // needs mode 5 while the others run in mode 0.
        core::g_config.live.CurrentMode    = c.mode;
        core::g_config.live.PictureCounter = 55;
        ct::Feed(c.keys);
        EXPECT_EQ(Ends([&] { handleFunctionKey(c.key); }), 0);
        // The break was read by the wait under test and not left over, including in the cases
        // where cursor keys come first.
        EXPECT_EQ(ct::g_feeder.next, c.keys.size());
        EXPECT_FALSE(ui::g_popup.popup_open);
        EXPECT_EQ(ui::g_popup.depth, 0);
        ASSERT_TRUE(fs::exists(Config()));
        core::LoadConfigurationFrom(Config().c_str());
        EXPECT_EQ(uint16_t{core::g_config.block.PictureCounter}, 55);
        // Called by hand so that the next case starts with a fresh station and no configuration
        // file from this one; the framework calls it once more after the last case.
        TearDown();
    }
}

}  // namespace
