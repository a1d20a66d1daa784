// The mode selection window as decisions: cursor limits and scrolling,
// Enter with the free-run switch, M doing nothing, the hand-overs of Tab,
// Right and R, T transmitting from the open window, and the screen put back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/links.h"
#include "platform/key_script.h"
#include "platform/xms.h"
#include "store/image_store.h"
#include "tx/mode_window.h"
#include "tx_fixture.h"
#include "ui/popup.h"

namespace {

void Drain() {
    while (platform::KeyAvailable()) platform::ReadKey();
}

// Opens the window with the script's keys; returns the key pushed back (or -1).
int RunWindow(const std::string& script) {
    Drain();
    std::vector<platform::ScriptStep> steps;
    std::string error;
    EXPECT_TRUE(platform::ParseKeyScript(script, &steps, &error)) << error;
    platform::LoadKeyScript(steps);
    tx::ModeWindow();
    platform::ResetKeyScript();
    const int next = platform::KeyAvailable() ? platform::ReadKey() : -1;
    Drain();
    return next;
}

struct ModeWindowTest : ::testing::Test {
    void SetUp() override {
        txtest::ResetStation(0, core::opt::FreeRun);
        tx::ResetModeWindow();
        ui::ResetPopupState();
        core::ResetStationLinks();
        platform::SetXmsCapacityKb(platform::kXmsDefaultKb);
        store::ResetXmsState();
        store::XmsDetect();
    }
};

TEST_F(ModeWindowTest, CursorStopsAtTheEndsAndTheListScrolls) {
    std::string down;
    for (int i = 0; i < 30; ++i) down += "Down ";
    EXPECT_EQ(RunWindow(down + "Esc"), -1);
    EXPECT_EQ(tx::g_mode_window.selection, 23);
    EXPECT_EQ(tx::g_mode_window.first, 18);
    EXPECT_EQ(RunWindow("Home Esc"), -1);
    EXPECT_EQ(tx::g_mode_window.selection, 0);
    EXPECT_EQ(tx::g_mode_window.first, 0);
    EXPECT_EQ(RunWindow("Up Up End Up Up Up Up Up Up Esc"), -1);
    EXPECT_EQ(tx::g_mode_window.selection, 17);
    EXPECT_EQ(tx::g_mode_window.first, 17);
    // The window opens where it was left, not on the current mode.
    EXPECT_EQ(RunWindow("Down Esc"), -1);
    EXPECT_EQ(tx::g_mode_window.selection, 18);
    EXPECT_EQ(core::g_config.live.CurrentMode, 0);
}

TEST_F(ModeWindowTest, EnterSetsTheModeAndItsFreeRun) {
    // Mode 4 (SC-1 8 s b/w) does not force free-run: it goes off.
    EXPECT_EQ(RunWindow("Down Down Down Down Enter"), -1);
    EXPECT_EQ(core::g_config.live.CurrentMode, 4);
    EXPECT_EQ(core::g_config.live.OptionFlags & core::opt::FreeRun, 0);
    EXPECT_EQ(ui::LampState[3].load(), 0);
    // Martin M1 forces it: back on.
    EXPECT_EQ(RunWindow("PgUp Enter"), -1);
    EXPECT_EQ(core::g_config.live.CurrentMode, 0);
    EXPECT_EQ(core::g_config.live.OptionFlags & core::opt::FreeRun, core::opt::FreeRun);
    EXPECT_EQ(ui::LampState[3].load(), 1);
}

TEST_F(ModeWindowTest, HandOvers) {
    struct Case { const char* script; int pushed; };
    const Case cases[] = {
        {"M m Esc", -1},        // M does nothing in the window
        {"Tab", 'l'},           // Tab and Right lead to the load browser
        {"Right", 'L'},
        {"R", 'R'},             // reception starts from the main loop
        {"r", 'r'},
        {"s", 's'},             // a menu letter hands over
    };
    for (const Case& c : cases) EXPECT_EQ(RunWindow(c.script), c.pushed) << c.script;
}

int g_sent_mode = -1;
int RecordTransmit() {
    g_sent_mode = core::g_config.live.CurrentMode;
    return 1;
}

TEST_F(ModeWindowTest, TTransmitsTheCurrentModeWithTheWindowOpen) {
    core::g_config.live.CurrentMode = 11;
    core::g_links.transmit_picture = RecordTransmit;
    g_sent_mode = -1;
    RunWindow("Down Down T Esc");
    EXPECT_EQ(g_sent_mode, 11);
}

TEST_F(ModeWindowTest, ScreenUnderTheWindowComesBack) {
    txtest::FillWindowNoise(5);
    for (int y = 56; y <= 147; ++y)
        for (int x = 5; x <= 125; ++x) ui::PutPixel(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 77);
    std::vector<uint32_t> before;
    for (int y = 56; y <= 147; ++y)
        for (int x = 5; x <= 125; ++x) before.push_back(ui::GetPixel(x, y));
    RunWindow("Down Down F10 a Down Esc");
    std::size_t i = 0, changed = 0;
    for (int y = 56; y <= 147; ++y)
        for (int x = 5; x <= 125; ++x) changed += ui::GetPixel(x, y) != before[i++];
    EXPECT_EQ(changed, 0u);
}

}  // namespace
