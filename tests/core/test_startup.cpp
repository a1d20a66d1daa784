// Start-up: the command-line cases with their usage messages and exit
// codes, the memory and video checks with their console messages, and the
// login window's callsign entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/startup.h"
#include "station_fixture.h"

namespace {

// Builds an argument list like the one main receives. The pointers in argv lead into the strings
// of text, so the object must outlive the call that uses them, text must not change after
// construction, and a copy would still point into the strings of its source.
struct Args {
    std::vector<std::string> text;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> a) : text(std::move(a)) {
        // The program name goes in before any pointer is taken, since an insertion moves the
        // strings and would leave earlier pointers invalid.
        text.insert(text.begin(), "zumir");
        for (std::string& s : text) argv.push_back(s.data());
        // The list ends with a null pointer, as the C++ standard promises for main; argc() counts
        // text and so leaves it out.
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text.size()); }
};

TEST(StartupArguments, Cases) {
    // Longer than the header may be: the row that uses it expects only the first 32 characters to
    // be kept.
    const std::string forty(40, 'H');
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* output;
        uint16_t mode;
        std::string header;
    };
    // Mode 0 means that none was requested. With two "#" arguments the second wins, so "#274 #272"
    // gives 272. A refused second argument leaves the header already taken in place, as "TEST 273"
    // shows. The very long number ends in 273 but must be refused, not cut down or wrapped into a
    // valid mode.
    const Case cases[] = {
        {                          {}, 0,                                        "",   0,             ""},
        {                    {"#273"}, 0,                                        "", 273,             ""},
        {            {"TEST", "#273"}, 0,                                        "", 273,         "TEST"},
        {                    {"TEST"}, 0,                                        "",   0,         "TEST"},
        {                     {forty}, 0,                                        "",   0, forty.substr(0,32)},
        {            {"#274", "#272"}, 0,                                        "", 272,             ""              }, // a "#" first argument is never header text
        {                   {"#272x"}, 0,                                        "", 272,             ""}, // the leading digits count
        {             {"TEST", "273"}, 2,   "\a\nInvoke: ZUMIR callsign #VESA_MODE\n",   0,         "TEST"              },
        {                    {"#100"}, 2,                   "\a\nInvalid VESA_MODE\n",   0,             ""},
        {                       {"#"}, 2,                   "\a\nInvalid VESA_MODE\n",   0,             ""              },
        {{"#99999999999999999999273"}, 2,                   "\a\nInvalid VESA_MODE\n",   0,             ""},
        {             {"A", "B", "C"}, 2, "\a\nInvoke: ZUMIR [header] [#VESA_MODE]\n",   0,             ""              },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        // A fresh station for each row keeps the header and the mode of one row from showing up in
        // the next.
        zt::FreshStation();
        Args a(c.args);
        testing::internal::CaptureStdout();
        const int code        = core::CheckArguments(a.argc(), a.argv.data());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(core::g_program.RequestedVesaMode, c.mode);
        EXPECT_EQ(std::string(core::g_program.HeaderText), c.header);
    }
}

// The output is compared character by character, so a change to the program's wording or line
// breaks has to be made here as well.
const char* const kVesaLines =
    "\a\nThis program requires a VESA 1.2 or hihger compatible"
    "\nSuperVGA supporting one of the following VESA-modes:"
    "\n     * Mode 272 (640*480  32768 colors),"
    "\n     * Mode 273 (640*480  65536 colors),"
    "\n     * Mode 274 (640*480  16,7 Mio. colors."
    "\nTry installing the Universal VESA VBE for your video card,"
    "\nor contact your video card vendor and ask for a suitable TSR !";

// Each row spoils one condition of an otherwise sufficient machine and expects the message of that
// check alone. The arrange functions capture nothing, which lets them be stored as plain function
// pointers.
TEST(StartupMachine, RefusalsWithTheirMessages) {
    struct Case {
        const char* name;
        void (*arrange)();
        const char* output;
    };
    const Case cases[] = {
        {         "memory 118 KB",[] { platform::SetConventionalKb(118); },
         "\nNot enough conventional DOS-memory.\nThis program needs 520K DOS-memory for executable "
         "code."                                                                                                                       },
        {         "no video BIOS",       [] { platform::g_video_bios.present = false; },                                     kVesaLines},
        {"requested mode missing",
         [] {
         platform::g_video_bios.mode_count = 1;  // only 272 listed
         core::g_program.RequestedVesaMode = 274;
         }, "\a\nThe requested VESA-Mode is not supported"                                                                             },
        {                "no XMS",                [] { platform::SetXmsCapacityKb(0); },
         "\a\nThe program needs at least 1MB extended memory !"
         "\nBe sure that the HIMEM.SYS driver is inttalled in config.sys."                                                             },
        {           "XMS 1023 KB",             [] { platform::SetXmsCapacityKb(1023); },
         "\a\nThis program requires at least 1MB extended (XMS) memory. "
         "\nBe sure that HIMEM.SYS is inttalled in config.sys."
         "\nDecrease the size of SMARTDRIVE and/or VDISK."                                                                             },
        {       "mode unreadable", [] { platform::g_video_bios.get_mode_fails = true; },
         "\nError by reading current VESA-mode !"                                                                                      },
        {     "mode switch fails", [] { platform::g_video_bios.set_mode_fails = true; },
         "\nError by switching to the VESA mode !"                                                                                     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt::FreshStation();
        zt::Keys("x");  // the key a refusal of the extended memory waits for
        // The shortage is arranged after FreshStation, so that preparing the station cannot undo
        // it.
        c.arrange();
        testing::internal::CaptureStdout();
        const int code        = core::CheckMachine();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, core::kExitFailure);
        EXPECT_EQ(out, c.output);
    }
}

// The lower limits from the passing side: 119 KB and 1024 KB are enough where the refusals above
// use 118 and 1023. With no mode requested, the choice falls on 274, the one with the most colours
// of the three.
TEST(StartupMachine, EnoughOfEverythingSetsTheBestMode) {
    for (uint32_t xms : {1024u, 65535u}) {
        zt::FreshStation();
        platform::SetConventionalKb(119);
        platform::SetXmsCapacityKb(xms);
        testing::internal::CaptureStdout();
        EXPECT_EQ(core::CheckMachine(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(ui::g_video.SelectedVesaMode, 274);
    }
}

// The entry is full at DL1ABC, so x and y are dropped. The two Backspaces then remove C and B,
// leaving DL1A, and z completes DL1AZ. Had x and y been taken, the Backspaces would have removed
// only them and the result would still begin with DL1ABC.
TEST(Login, AtMostSixLettersOrDigitsStoredUpperCase) {
    zt::FreshStation();
    // F7 (0, 65 = "A") is an extended key, not a letter; "-" is no callsign character.
    zt::Keys("d l - 1 F7 a b c x y Backspace Backspace z Enter");  // DL1ABC, -C -B, +Z
    core::AskCallsign();
    EXPECT_STREQ(core::g_program.CurrentCallsign, "DL1AZ");
    // Room for the six characters of the longest callsign and the terminating zero.
    char stored[8] = {};
    core::StoredCallsignTo(stored);
    EXPECT_STREQ(stored, "DL1AZ");
    EXPECT_TRUE(core::g_config.callsign_entered);
    EXPECT_EQ(ui::g_popup.depth, 0);  // the window is closed again
}

// Backspace with nothing typed must not reach before the start of the entry, and Esc must not
// leave a character behind. Without a callsign the entered flag stays false as well.
TEST(Login, EmptyEntryLeavesTheCallsignEmpty) {
    zt::FreshStation();
    zt::Keys("Backspace Esc Enter");
    core::AskCallsign();
    EXPECT_STREQ(core::g_program.CurrentCallsign, "");
    EXPECT_FALSE(core::g_config.callsign_entered);
    // The unary plus passes the character on as an int value.
    EXPECT_EQ(+core::g_config.block.StoredCallsign[0], '\0');
}

TEST(Login, BreakEndsTheProgramThroughTheOrderlyExit) {
    zt::FreshStation();
    int stored                        = 0;
    // The hook below captures nothing, so it reaches the local counter through this static
    // pointer. The initialiser runs only once; the assignment after it renews the pointer when the
    // test is repeated in one process, where it would otherwise point to the local of an earlier
    // run.
    static int* counter               = &stored;
    counter                           = &stored;
    // An empty handler, so that a failed store during this exit has no further effect on the test.
    core::g_config_hooks.store_failed = [] {};
    core::g_links.release_stack       = [] { ++*counter; };
    // A key is waiting as well, yet the break has to end the login although no Enter follows.
    zt::Keys("a");
    platform::BreakFlag.store(1);
    try {
        core::AskCallsign();
        ADD_FAILURE() << "the login window returned after a break";
    } catch (const zt::ProgramEnded& e) {
        EXPECT_EQ(e.code, 0);
    }
    // The count of the release hook: the exit passed through it exactly once.
    EXPECT_EQ(stored, 1);
}

TEST(DiskError, PopupWaitsForOneKeyAndLeavesTheScreenAsItWas) {
    // Mode 274 holds 24-bit colours, so the pixels can be compared exactly; 15 or 16 bits would
    // lose the low bits of values such as 1, 2, 3.
    zt::FreshStation(274, 4);
    ui::FillRect(0, 0, 639, 479, 10, 20, 30);
    // A single pixel unlike its surroundings shows that the saved picture comes back, which
    // refilling the area with the background colour would not achieve.
    ui::PutPixel(300, 250, 1, 2, 3);
    zt::Keys("F1 Enter");
    core::ShowDiskError();
    EXPECT_EQ(ui::g_popup.depth, 0);
    EXPECT_EQ(ui::GetPixel(300, 250), 0x010203u);
    EXPECT_EQ(ui::GetPixel(320, 240), 0x0A141Eu);
    EXPECT_TRUE(platform::KeyAvailable());  // F1 alone was the key: Enter is still waiting
    // During the exit of a break there is no key left to wait for.
    platform::ResetKeyboard();
    // Both the waiting Enter and the script are cleared, so no key is left that could end a wait
    // by chance. With the break set, the message goes to the standard error stream and the call
    // returns without a key.
    platform::ResetKeyScript();
    platform::BreakFlag.store(1);
    testing::internal::CaptureStderr();
    core::ShowDiskError();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("DISK - ERROR"), std::string::npos);
    EXPECT_EQ(ui::g_popup.depth, 0);
}

}  // namespace
