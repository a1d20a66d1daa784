// Main screen: a partial redraw restores the furniture and leaves pictures
// and switches alone; the start-up draw restores free-run and VIS from the
// settings; the scope lamp's cycle; the switch lamps follow their states.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controls/function_keys.h"
#include "core/main_loop.h"
#include "core/main_screen.h"
#include "station_fixture.h"

namespace {

constexpr uint32_t kBright = 0x20FF20;
constexpr uint32_t kDim    = 0x205020;
constexpr uint32_t kOrange = 0xFF8020;

// The colour inside lamp n, as GetPixel reads it back in 24-bit modes.
uint32_t LampPixel(int n) {
    const ui::LampPosition& p = ui::LampTable[static_cast<std::size_t>(n)];
    return ui::GetPixel(p.x + 5, p.y + 3);
}

std::vector<uint32_t> Rows(int y1, int y2, int x1 = 0, int x2 = 639) {
    std::vector<uint32_t> v;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) v.push_back(ui::GetPixel(x, y));
    }
    return v;
}

// A picture in both windows that no drawing of the screen would produce.
void PaintPictures(uint32_t seed) {
    for (int y = 182; y <= 437; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (x == 319 || x == 320) continue;
            seed = seed * 1103515245u + 12345u;
            ui::PutPixel(x, y, static_cast<uint8_t>(seed >> 24), static_cast<uint8_t>(seed >> 16),
                         static_cast<uint8_t>(seed >> 8));
        }
    }
}

TEST(MainScreen, PartialRedrawKeepsPicturesAndSwitches) {
    zt::FreshStation(274, 4);
    core::DrawMainScreen(0);
    const std::vector<uint32_t> top    = Rows(0, 181);
    const std::vector<uint32_t> bottom = Rows(438, 479);
    PaintPictures(7);
    const std::vector<uint32_t> left  = Rows(182, 437, 0, 318);
    const std::vector<uint32_t> right = Rows(182, 437, 321, 639);
    // Free-run switched off by hand, VIS still on, FreeRun bit kept on: a
    // partial draw must not switch them again.
    ui::LampState[3].store(0);
    ui::FillRect(0, 0, 639, 181, 1, 2, 3);
    ui::FillRect(0, 438, 639, 479, 1, 2, 3);
    const uint16_t flags = core::g_config.live.OptionFlags;
    core::DrawMainScreen(1);
    EXPECT_EQ(Rows(182, 437, 0, 318), left);
    EXPECT_EQ(Rows(182, 437, 321, 639), right);
    EXPECT_EQ(core::g_config.live.OptionFlags, flags);
    EXPECT_EQ(ui::LampState[3].load(), 0);
    EXPECT_EQ(ui::LampState[4].load(), 1);
    EXPECT_EQ(LampPixel(3), kDim);
    EXPECT_EQ(LampPixel(4), kBright);
    // Everything around the pictures is back, except lamp 3 which follows its state.
    ui::DrawLamp(3, 32, 255, 32);
    EXPECT_EQ(Rows(0, 181), top);
    EXPECT_EQ(Rows(438, 479), bottom);
}

TEST(MainScreen, StartupDrawRestoresTheStoredSwitches) {
    struct Case {
        uint16_t mode;
        uint16_t flags;
        uint8_t lamp3, lamp4, lamp5;
        bool free_run_after;
    };
    using namespace core::opt;
    const Case cases[] = {
        { 0, FreeRun | VisDetect, 1, 1, 0,  true},
        { 4, FreeRun | VisDetect, 0, 1, 0, false}, // SC-1 8 s does not force free-run: off
        { 0,                   0, 0, 0, 0, false},
        {11,  FreeRun | FastSave, 1, 0, 1,  true},
        {26,             FreeRun, 0, 0, 0, false}, // 96 s SC-1 colour: ForceFreeRun 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        zt::FreshStation(274, 3);
        core::g_config.live.CurrentMode = c.mode;
        core::g_config.live.OptionFlags = c.flags;
        core::DrawMainScreen(0);
        EXPECT_EQ(ui::LampState[3].load(), c.lamp3);
        EXPECT_EQ(ui::LampState[4].load(), c.lamp4);
        EXPECT_EQ(ui::LampState[5].load(), c.lamp5);
        EXPECT_EQ((core::g_config.live.OptionFlags & FreeRun) != 0, c.free_run_after);
        EXPECT_EQ(LampPixel(3), c.lamp3 ? kBright : kDim);
        EXPECT_EQ(LampPixel(4), c.lamp4 ? kBright : kDim);
        EXPECT_EQ(LampPixel(5), c.lamp5 ? kBright : kDim);
        // The run-state lamps of a fresh screen: transmit off, hold on, receive off.
        EXPECT_EQ(LampPixel(0), 0x502020u);
        EXPECT_EQ(LampPixel(1), kOrange);
        EXPECT_EQ(LampPixel(2), kDim);
    }
}

TEST(MainScreen, ScopeKeyCyclesThroughAAndBBackToDim) {
    zt::FreshStation(274, 4);
    core::DrawMainScreen(0);
    EXPECT_EQ(LampPixel(9), kDim);
    struct Step {
        uint8_t state;
        uint32_t colour;
        bool a, b;
    };
    const Step steps[] = {
        {1, kBright,  true, false},
        {2, kOrange, false,  true},
        {0,    kDim, false, false}
    };
    for (const Step& s : steps) {
        controls::handleFunctionKey(controls::kKeyF9);
        EXPECT_EQ(ui::LampState[9].load(), s.state);
        EXPECT_EQ(LampPixel(9), s.colour);
        EXPECT_EQ((core::g_config.live.OptionFlags & core::opt::ScopeA) != 0, s.a);
        EXPECT_EQ((core::g_config.live.OptionFlags & core::opt::ScopeB) != 0, s.b);
    }
    // Both bits set (a hand-edited file) count as "otherwise": the cycle clears both.
    core::g_config.live.OptionFlags |= core::opt::ScopeA | core::opt::ScopeB;
    core::ShowScopeLamp(1);
    EXPECT_EQ(ui::LampState[9].load(), 1);
    core::ShowScopeLamp(2);
    EXPECT_EQ(ui::LampState[9].load(), 0);
}

TEST(MainScreen, FreeRunKeyCannotSwitchOffAForcedMode) {
    zt::FreshStation(273, 2);
    core::g_config.live.OptionFlags = 0;
    core::DrawMainScreen(0);
    ASSERT_EQ(ui::LampState[3].load(), 0);
    controls::handleFunctionKey(controls::kKeyF3);  // on
    EXPECT_EQ(ui::LampState[3].load(), 1);
    controls::handleFunctionKey(controls::kKeyF3);  // M1 forces free-run: stays on
    EXPECT_EQ(ui::LampState[3].load(), 1);
    EXPECT_NE(core::g_config.live.OptionFlags & core::opt::FreeRun, 0);
    core::g_config.live.CurrentMode = 4;
    controls::handleFunctionKey(controls::kKeyF3);  // SC-1 8 s: off
    EXPECT_EQ(ui::LampState[3].load(), 0);
    EXPECT_EQ(core::g_config.live.OptionFlags & core::opt::FreeRun, 0);
    controls::handleFunctionKey(controls::kKeyF4);
    controls::handleFunctionKey(controls::kKeyF4);
    EXPECT_EQ(ui::LampState[4].load(), 0);
    EXPECT_EQ(core::g_config.live.OptionFlags & core::opt::VisDetect, 0);
}

TEST(MainScreen, FastSaveKeyRunsTheSaveOnlyWhenSet) {
    zt::FreshStation(273, 2);
    core::DrawMainScreen(0);
    static int saves        = 0;
    saves                   = 0;
    core::g_links.fast_save = [] { ++saves; };
    zt::Keys("Enter");  // closes the help window of a disabled fast save
    controls::handleFunctionKey(controls::kKeyF5);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(ui::g_popup.depth, 0);
    core::g_config.live.OptionFlags |= core::opt::FastSave;
    controls::handleFunctionKey(controls::kKeyF5);
    EXPECT_EQ(saves, 1);
}

}  // namespace

namespace {

// A redraw during reception (the camera works in every state) keeps the
// reception's look: the same pixels as the R command left, lamps 6 and 7
// from their state bytes.
TEST(MainScreen, PartialRedrawDuringReceptionKeepsItsLook) {
    zt::FreshStation(274, 4);
    core::DrawMainScreen(0);
    core::g_links.start_receiver = [] { core::g_program.run_state = core::RunState::Receive; };
    core::LetterAction('R');
    ui::LampState[6].store(1);
    ui::DrawLamp(6, 32, 255, 32);
    ui::LampState[7].store(2);
    ui::DrawLamp(7, 255, 128, 32);
    ui::DrawLamp(2, 32, 255, 32);  // the receiver lights the RX lamp when it runs
    const std::vector<uint32_t> top    = Rows(0, 181);
    const std::vector<uint32_t> bottom = Rows(438, 479);
    core::DrawMainScreen(1);
    EXPECT_EQ(Rows(0, 181), top);
    EXPECT_EQ(Rows(438, 479), bottom);
}

}  // namespace

namespace {

std::string g_rx_calls;

// While receiving, F1 to F3 are the receiver's; F4 and F9 work as always.
TEST(FunctionKeys, WhileReceivingF1ToF3GoToTheReceiver) {
    zt::FreshStation(273, 2);
    core::DrawMainScreen(0);
    g_rx_calls.clear();
    core::g_links.resync_line               = [] { g_rx_calls += "resync "; };
    core::g_links.restart_picture           = [] { g_rx_calls += "restart "; };
    core::g_links.toggle_free_run_receiving = [] { g_rx_calls += "free-run "; };
    core::g_links.select_scope              = [] { g_rx_calls += "scope "; };
    core::g_program.run_state               = core::RunState::Receive;
    const uint8_t free_run                  = ui::LampState[3].load();
    for (int key : {controls::kKeyF1, controls::kKeyF2, controls::kKeyF3, controls::kKeyF9}) {
        controls::handleFunctionKey(key);
    }
    EXPECT_EQ(g_rx_calls, "resync restart free-run scope ");
    EXPECT_EQ(ui::LampState[3].load(), free_run);
    EXPECT_EQ(ui::LampState[9].load(), 1);
    // In hold the same keys reach no receiver function: F1 and F2 open the
    // calibration and the configuration dialog, which Escape closes.
    core::g_program.run_state = core::RunState::Hold;
    g_rx_calls.clear();
    zt::Keys("Esc Esc");
    for (int key : {controls::kKeyF1, controls::kKeyF2, controls::kKeyF9}) {
        controls::handleFunctionKey(key);
    }
    EXPECT_EQ(g_rx_calls, "");
}

}  // namespace
