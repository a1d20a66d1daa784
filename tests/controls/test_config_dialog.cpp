// The configuration dialog: the Left/Right rules and texts, apply, Escape,
// Ctrl-D with its store and screen, hostile settings and the speed row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controls/config_dialog.h"
#include "controls/function_keys.h"
#include "controls_fixture.h"
#include "core/state.h"
#include "platform/dosfs.h"
#include "ui/popup.h"
#include "ui/widgets.h"

namespace {

namespace fs = std::filesystem;
using controls::DialogAction;
using controls::DialogKey;
using controls::DialogState;

// The port in value[0] is passed along with the field's own value because several rows name the
// port in their text. The returned string is a copy, so the local buffer may go out of scope.
std::string Text(const DialogState& s, int field) {
    char buffer[32];
    controls::DialogValueText(field, s.value[static_cast<std::size_t>(field)], s.value[0], buffer, sizeof buffer);
    return buffer;
}

// Scan codes that follow a 0 byte; DialogKey takes them as its second argument.
constexpr int kUp = 72, kDown = 80, kLeft = 75, kRight = 77;

TEST(DialogKeys, TheEdgeCasesOfTheDesign) {
    DialogState s;
    // Up on the first row still reports Select, although the mark has nowhere to go and stays at
    // 0.
    EXPECT_EQ(DialogKey(s, 0, kUp), DialogAction::Select);
    EXPECT_EQ(s.field, 0);
    // Down and Page Down (81) alternate, and both must move the mark: five Downs alone would only
    // reach row 5. Ten steps over rows 0 to 7 also show that the mark stops at the end and does
    // not wrap.
    for (int i = 0; i < 10; ++i) DialogKey(s, 0, i % 2 == 0 ? kDown : 81);
    EXPECT_EQ(s.field, 7);
    // Interrupt at index 0: Left gives the last line.
    s.field = 1;
    DialogKey(s, 0, kLeft);
    EXPECT_EQ(Text(s, 1), "IRQ-15 (AT)  ");
    DialogKey(s, 0, kRight);
    EXPECT_EQ(s.value[1], 0);
    // COM_3 also picks its interrupt and names the port in the other texts.
    s         = DialogState{};
    s.value[2] = 3;
    s.value[3] = 1;
    // Two steps right take the port from index 0 to index 2, which is COM_3. The interrupt row was
    // never touched, so its new text comes from the port change alone.
    DialogKey(s, 0, kRight);
    DialogKey(s, 0, kRight);
    EXPECT_EQ(Text(s, 0), "COM_3 DSR-pin");
    EXPECT_EQ(Text(s, 1), "PRINT-2 IRQ-5");
    EXPECT_EQ(Text(s, 2), "COM_3 TxD+SPKR");
    EXPECT_EQ(Text(s, 3), "COM_3 RTS-PIN");
    // Three steps left from index 2 pass 1 and 0 and wrap to index 7, COM_8.
    DialogKey(s, 0, kLeft);
    DialogKey(s, 0, kLeft);
    DialogKey(s, 0, kLeft);
    EXPECT_EQ(Text(s, 0), "COM_8 DSR-pin");
    // A stored FAST & AUTO: Left gives AUTO SAVE, Right gives OFF.
    DialogState f;
    f.field    = 6;
    f.value[6] = 3;
    EXPECT_EQ(Text(f, 6), "FAST & AUTO  ");
    // Each direction starts from its own copy of the stored value 3, so the second key does not
    // build on the first.
    DialogState left = f, right = f;
    DialogKey(left, 0, kLeft);
    DialogKey(right, 0, kRight);
    EXPECT_EQ(Text(left, 6), "AUTO SAVE    ");
    EXPECT_EQ(Text(right, 6), "OFF          ");
    DialogKey(right, 0, kRight);
    EXPECT_EQ(Text(right, 6), "FAST SAVE    ");
    // Save-image wraps both ways; the switches toggle.
    DialogState g;
    g.field = 7;
    DialogKey(g, 0, kLeft);
    EXPECT_EQ(Text(g, 7), "TIF (24-bit) ");
    DialogKey(g, 0, kRight);
    EXPECT_EQ(Text(g, 7), "JPG LOW-Q    ");
    g.field = 4;
    DialogKey(g, 0, kLeft);
    EXPECT_EQ(Text(g, 4), "ON           ");
    // Plain letters and other extended keys do nothing; the three exits are plain codes.
    EXPECT_EQ(DialogKey(g, 'K', 0), DialogAction::None);
    EXPECT_EQ(DialogKey(g, 0, 27), DialogAction::None);
    EXPECT_EQ(DialogKey(g, 27, 0), DialogAction::Cancel);
    EXPECT_EQ(DialogKey(g, 10, 0), DialogAction::Apply);
    EXPECT_EQ(DialogKey(g, 4, 0), DialogAction::Defaults);
}

// The expected texts fit truncated quotients, 308000 / t1 and 30000 / t2: for 30000 they give 10
// and 1, for 32767 they give 9 and 0. Zero and negative times have no usable quotient and show
// 999. Numbers are padded to three places, so the row keeps its width.
TEST(DialogKeys, SpeedRowNeverDividesByZeroAndKeepsItsShape) {
    char text[32];
    const struct {
        int16_t t1, t2;
        const char* want;
    } cases[] = {
        {0, 0, "999% VGA=999%"},     {-300, -1, "999% VGA=999%"}, {3080, 300, "100% VGA=100%"},
        {30000, 30000, " 10% VGA=  1%"}, {32767, 32767, "  9% VGA=  0%"},
    };
    for (const auto& c : cases) {
        controls::SpeedText(c.t1, c.t2, text, sizeof text);
        EXPECT_STREQ(text, c.want);
    }
}

TEST(DialogKeys, VesaRowNamesTheColours) {
    char text[32];
    const struct {
        // Decimal forms of the VESA mode numbers 0x112, 0x111 and 0x110, the 640 by 480 modes with
        // 24, 16 and 15 bits of colour.
        uint16_t mode;
        const char* want;
    } cases[] = {{274, "274 16 mio."}, {273, "273 64.000"}, {272, "272 32.000"}};
    for (const auto& c : cases) {
        controls::VesaRowText(c.mode, text, sizeof text);
        EXPECT_STREQ(text, c.want);
    }
}

class Dialog : public ct::Station {};

// A timer that stands still makes measured times come out as 0, the case in which a division for
// the speed row would fail.
uint16_t Frozen() { return 1234; }

TEST_F(Dialog, EscapeAfterManyChangesLeavesEverythingAsItWas) {
    Start();
    controls::SetDialogChannel0Reader(Frozen);  // equal readings: both differences 0
    // A copy, not a reference: the settings are compared with it byte by byte after the dialog has
    // closed.
    const core::LiveSettings live = core::g_config.live;
    const ct::Screen before       = ct::TakeScreen();
    ct::Feed({"Right", "Down", "Left", "Down", "Right", "Down", "Right", "Down", "Down", "Right", "Down",
              "Down", "Left", "Esc"});
    controls::handleFunctionKey(controls::kKeyF2);
    controls::SetDialogChannel0Reader(nullptr);
    EXPECT_EQ(ct::g_feeder.next, ct::g_feeder.keys.size());
    EXPECT_EQ(std::memcmp(&live, &core::g_config.live, sizeof live), 0);
    EXPECT_TRUE(ct::TakeScreen() == before);
    EXPECT_FALSE(fs::exists(Config()));
    EXPECT_EQ(ui::g_popup.depth, 0);
}

// Apply writes to the live settings and not to disk. It also restarts the picture numbering, but
// only when the mark stands on the Fast-save row, so the dialog is run twice with the mark in
// different places.
TEST_F(Dialog, CtrlReturnChangesTheLiveSettingsOnly) {
    Start();
    core::g_config.live.PictureCounter = 40;
    core::g_config.live.SpareCounter   = 40;
    // A known start for the relative keys below. With the flags at 0 the save format is index 0,
    // and two Lefts wrap it to 7 and then 6.
    core::g_config.live.OptionFlags    = 0;
    // COM_2, PTT on, fast save on, BMP; the mark ends on Save-image.
    ct::Feed({"Right", "Down", "Down", "Down", "Right", "Down", "Down", "Down", "Right", "Down", "Left",
              "Left", "Ctrl-Enter"});
    controls::handleFunctionKey(controls::kKeyF2);
    // A reference, so the checks after the second dialog see the values as they are then.
    const core::LiveSettings& l = core::g_config.live;
    EXPECT_EQ(l.DemodulatorPort, 1);
    // The interrupt row was passed over without a change; its 1 was set by moving the port.
    EXPECT_EQ(l.InterruptLine, 1);
    EXPECT_NE(l.OptionFlags & core::opt::PttRts, 0);
    EXPECT_NE(l.OptionFlags & core::opt::FastSave, 0);
    EXPECT_EQ(l.OptionFlags >> core::opt::SaveFormatShift, 6);
    EXPECT_EQ(ui::LampState[5].load(), 1);
    EXPECT_EQ(l.PictureCounter, 40);  // the mark was not on Fast-save
    EXPECT_FALSE(fs::exists(Config()));
    // With the mark on Fast-save the numbering starts again.
    ct::Feed({"Down", "Down", "Down", "Down", "Down", "Down", "Ctrl-Enter"});
    controls::handleFunctionKey(controls::kKeyF2);
    EXPECT_EQ(l.PictureCounter, 1);
    EXPECT_EQ(l.SpareCounter, 1);
}

// Ctrl-D resets the settings and writes the file at once, unlike Ctrl-Return, but must keep the
// mode table, which holds the user's calibration. Values that differ from the defaults are planted
// first, so that both the reset and the exception can be seen.
TEST_F(Dialog, CtrlDStoresTheDefaultsAtOnceAndKeepsTheTable) {
    Start();
    std::strcpy(core::g_program.StartupDirectory, dir_.c_str());
    core::g_config.block.ModeTable[3].PixelTime = 999;  // a calibrated table
    core::g_config.live.OptionFlags = static_cast<uint16_t>(core::opt::FastSave | core::opt::VisDetect);
    core::g_config.live.CurrentMode = 5;
    std::strcpy(core::g_config.live.SaveDirectory, "/elsewhere");
    controls::SwitchVisDetect(true);
    // The Right leaves a pending change in the dialog, which the defaults must override.
    ct::Feed({"Down", "Right", "Ctrl-D"});
    controls::handleFunctionKey(controls::kKeyF2);
    ASSERT_TRUE(fs::exists(Config()));
    // Reading the file back into the block makes the checks on b test the stored contents.
    core::LoadConfigurationFrom(Config().c_str());
    const core::ConfigBlock& b = core::g_config.block;
    const core::ConfigBlock& d = core::DefaultImage();
    EXPECT_EQ(uint16_t{b.ModeTable[3].PixelTime}, 999);
    EXPECT_EQ(uint16_t{b.OptionFlags}, uint16_t{d.OptionFlags});
    EXPECT_EQ(uint16_t{b.CurrentMode}, uint16_t{d.CurrentMode});
    EXPECT_EQ(std::string(b.SaveDirectory), dir_.string());
    EXPECT_EQ(std::string(b.LoadDirectory), dir_.string());
    EXPECT_EQ(std::string(core::g_config.live.SaveDirectory), dir_.string());
    // The screen follows: the lamps and their state bytes match the defaults.
    EXPECT_EQ(ui::LampState[4].load(), (d.OptionFlags & core::opt::VisDetect) != 0 ? 1 : 0);
    EXPECT_EQ(ui::LampState[5].load(), (d.OptionFlags & core::opt::FastSave) != 0 ? 1 : 0);
}

// Settings outside their lists must be brought into range before they are used as indexes into the
// texts, both when the dialog opens and while keys move them.
TEST_F(Dialog, HostileSettingsOpenTheDialogWithoutAFault) {
    Start();
    core::g_config.live.DemodulatorPort = 200;
    core::g_config.live.InterruptLine   = 200;
    core::g_config.live.OptionFlags     = 0xFFFF;
    ct::Feed({"Right", "Down", "Left", "Down", "Down", "Right", "Esc"});
    controls::handleFunctionKey(controls::kKeyF2);
    EXPECT_EQ(ct::g_feeder.next, ct::g_feeder.keys.size());
    // Escape left the live values at 200, so this conversion meets them again: the port becomes 7,
    // the interrupt 8, and the full flag word gives the highest choice in rows 6 and 7.
    const controls::DialogState s = controls::DialogFromLive();
    EXPECT_EQ(s.value[0], 7);
    EXPECT_EQ(s.value[1], 8);
    EXPECT_EQ(s.value[6], 3);
    EXPECT_EQ(s.value[7], 7);
}

}  // namespace
