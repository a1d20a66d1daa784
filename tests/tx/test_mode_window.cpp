// The mode selection window as decisions: cursor limits and scrolling over
// the design's list and the PD page, Enter with the free-run switch and the
// title row, M doing nothing, the hand-overs of Tab, Right and R, T
// transmitting from the open window, and the screen put back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/links.h"
#include "core/pd_modes.h"
#include "platform/key_script.h"
#include "platform/xms.h"
#include "store/image_store.h"
#include "tx/mode_window.h"
#include "tx_fixture.h"
#include "ui/popup.h"
#include "ui/text.h"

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
    for (int i = 0; i < 40; ++i) down += "Down ";
    EXPECT_EQ(RunWindow(down + "Esc"), -1);
    EXPECT_EQ(tx::g_mode_window.selection, tx::kModeListCount - 1);
    EXPECT_EQ(tx::g_mode_window.first, tx::kModeListCount - tx::kModeListRows);
    EXPECT_EQ(RunWindow("Home Esc"), -1);
    EXPECT_EQ(tx::g_mode_window.selection, 0);
    EXPECT_EQ(tx::g_mode_window.first, 0);
    EXPECT_EQ(RunWindow("Up Up End Up Up Up Up Up Up Esc"), -1);
    EXPECT_EQ(tx::g_mode_window.selection, 24);
    EXPECT_EQ(tx::g_mode_window.first, 24);
    // The window opens where it was left, not on the current mode.
    EXPECT_EQ(RunWindow("Up Esc"), -1);
    EXPECT_EQ(tx::g_mode_window.selection, 23);
    EXPECT_EQ(tx::g_mode_window.first, 23);
    EXPECT_EQ(core::g_config.live.CurrentMode, 0);
}

// The PD page after the design's list: every key of the window across both,
// each case from the window's first opening.
TEST_F(ModeWindowTest, KeysAcrossTheDesignListAndThePdPage) {
    std::string to23;
    for (int i = 0; i < 23; ++i) to23 += "Down ";
    struct Case { std::string script; int selection, first, pushed; };
    const Case cases[] = {
        {to23 + "Esc", 23, 18, -1},             // the design's list as it was
        {to23 + "Down Esc", 24, 19, -1},        // on across the join to PD 50
        {"PgDn Esc", 24, 24, -1},               // PgDn: the PD page's top
        {"PgDn PgDn Esc", 30, 25, -1},          // and from there the list's end
        {"PgDn Up Esc", 23, 23, -1},            // back across the join
        {"End Esc", 30, 25, -1},
        {"End Down Esc", 30, 25, -1},           // PD 290 is the last
        {"End PgUp Esc", 0, 0, -1},
        {"PgDn Home Esc", 0, 0, -1},
        {"PgDn F10 a Down Esc", 25, 24, -1},    // the help window on the PD page
        {"PgDn Down M m Esc", 25, 24, -1},
        {"PgDn Tab", 24, 24, 'l'},              // the hand-overs from the PD page
        {"PgDn Right", 24, 24, 'L'},
        {"PgDn R", 24, 24, 'R'},
        {"PgDn Down s", 25, 24, 's'},
    };
    for (const Case& c : cases) {
        tx::ResetModeWindow();
        EXPECT_EQ(RunWindow(c.script), c.pushed) << c.script;
        EXPECT_EQ(tx::g_mode_window.selection, c.selection) << c.script;
        EXPECT_EQ(tx::g_mode_window.first, c.first) << c.script;
        EXPECT_EQ(core::g_config.live.CurrentMode, 0) << c.script;
    }
}

std::vector<uint32_t> TitleField() {
    std::vector<uint32_t> px;
    for (int y = 8; y < 26; ++y)
        for (int x = 55; x < 205; ++x) px.push_back(ui::GetPixel(x, y));
    return px;
}

std::vector<uint32_t> TitleDrawn(const char* name) {
    ui::FillRect(55, 8, 204, 25, 0, 0, 0);
    ui::TextCursor = ui::TextPoint{61, 10};
    ui::DrawText(name, ui::kLabelFont, 1);
    return TitleField();
}

TEST_F(ModeWindowTest, EnterOnAPdModeMakesItCurrentAndNamesItInTheTitleRow) {
    struct Case { const char* script; int pd; };
    const Case cases[] = {{"PgDn Enter", 0}, {"PgDn Down Down Enter", 2}, {"End Enter", 6}};
    for (const Case& c : cases) {
        txtest::ResetStation(11, core::opt::FreeRun);
        tx::ResetModeWindow();
        EXPECT_EQ(RunWindow(c.script), -1) << c.script;
        EXPECT_EQ(core::g_config.live.CurrentMode, core::kPdModeBase + c.pd) << c.script;
        EXPECT_EQ(core::g_config.live.DesignMode, 11) << c.script;
        // PD records ask for no free-run: it goes off as for the design's modes.
        EXPECT_EQ(core::g_config.live.OptionFlags & core::opt::FreeRun, 0) << c.script;
        EXPECT_EQ(ui::LampState[3].load(), 0) << c.script;
        EXPECT_EQ(core::CurrentModeIndex(), 0) << c.script;  // never a PD index into the design's table
        const std::vector<uint32_t> shown = TitleField();
        EXPECT_EQ(shown, TitleDrawn(core::PdModeName(c.pd))) << c.script;
        EXPECT_NE(shown, TitleDrawn(core::ModeName(0))) << c.script;
    }
    // A design mode again: the PD choice and its title go, the block's mode follows.
    EXPECT_EQ(RunWindow("Home Down Enter"), -1);
    EXPECT_EQ(core::g_config.live.CurrentMode, 1);
    EXPECT_EQ(TitleField(), TitleDrawn(core::ModeName(1)));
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
    // On the PD page: the PD mode just chosen.
    g_sent_mode = -1;
    RunWindow("PgDn Down Down Enter");
    RunWindow("T Esc");
    EXPECT_EQ(g_sent_mode, core::kPdModeBase + 2);
}

// The list as drawn while the window is open, read at T.
std::vector<uint32_t> g_row_seen;
std::vector<uint32_t> ListRow(int row) {
    std::vector<uint32_t> px;
    for (int y = 64 + 13 * row; y < 64 + 13 * row + 12; ++y)
        for (int x = 13; x < 119; ++x) px.push_back(ui::GetPixel(x, y));
    return px;
}
int ReadRowOne() {
    g_row_seen = ListRow(1);
    return 1;
}

TEST_F(ModeWindowTest, TheCurrentPdModeIsMarkedInTheList) {
    core::g_links.transmit_picture = ReadRowOne;
    std::vector<uint32_t> seen[2];
    for (int scheme : {4, 3}) {
        // PD 90 current (scheme 4) or not (scheme 3), on row 1 of the PD page.
        core::g_config.live.CurrentMode = scheme == 4 ? core::PdStationMode(1) : 5;
        tx::ResetModeWindow();
        g_row_seen.clear();
        RunWindow("PgDn T Esc");
        ui::FillRect(13, 77, 118, 88, 128, 128, 128);
        ui::TextCursor = ui::TextPoint{13, 77};
        ui::DrawText(core::PdModeName(1), ui::kSmallFont, scheme);
        EXPECT_EQ(g_row_seen, ListRow(1)) << scheme;
        seen[scheme - 3] = g_row_seen;
    }
    EXPECT_NE(seen[0], seen[1]);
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
