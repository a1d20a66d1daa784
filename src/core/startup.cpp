// Start-up: argument checks with the usage messages, the memory and video
// checks with their console messages, the configuration and the first
// screen, the callsign window of a first start, then the main loop.
#include "core/startup.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/config.h"
#include "core/exit.h"
#include "core/links.h"
#include "core/main_loop.h"
#include "core/main_screen.h"
#include "core/state.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/home_path.h"
#include "platform/key_script.h"
#include "platform/memory.h"
#include "platform/options.h"
#include "rx/receive_control.h"
#include "store/image_store.h"
#include "ui/dialogs.h"
#include "ui/popup.h"
#include "ui/text.h"
#include "ui/video.h"

namespace core {

namespace {

// Brings the station up in a fixed order and hands over to the main loop. RunStation checks the
// arguments, then the machine, and returns the first nonzero code; the checks report through Fail,
// which prints its lines and passes the exit code back. CheckArguments leaves its results in
// g_program, where CheckMachine finds the requested video mode. The switch to graphics is the last
// machine check, so the messages before it still go to a text console. After it LoadAndShowStation
// reads the configuration, draws the screen and, when defaults were taken, asks for a callsign.
int Fail(bool bell, std::initializer_list<const char*> lines, int code) {
    if (bell) platform::ConsoleBell();
    for (const char* line : lines) platform::ConsoleWrite(line);
    return code;
}

// Decimal value of the leading digits, 0 when there are none; large values
// saturate instead of overflowing.
uint32_t LeadingNumber(const char* text) {
    uint32_t value = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
         *p >= '0' && *p <= '9'; ++p) {
        value = value * 10u + (*p - '0');
        // Clamping after each digit keeps the next step at 1000009 or less, so 32 bits hold any
        // length of digits. "273x" gives 273, while "" and "x" give 0, which the caller rejects as
        // a mode.
        if (value > 100000u) value = 100000u;
    }
    return value;
}

// The rows are separated by NULs and the literal's own terminator ends the last one. The row count
// given to OpenPopup, 4 here and 6 for kDiskError, has to follow any change of rows.
constexpr char kLoginWindow[] =
    "         Login Window        \0"
    " Please enter your callsign! \0"
    "                             \0"
    "                             ";

constexpr char kDiskError[] =
    "        DISK - ERROR       \0"
    "                           \0"
    "   Current configuration   \0"
    "   could not be stored !   \0"
    "                           \0"
    "Press any key to continue..";

}  // namespace

// Accepts a header, a mode beginning with '#', or a header followed by a mode. The requested mode
// and the break flag are cleared first, so a run without a mode leaves 0 for DetectVideoMode. With
// two arguments the second must be the mode.
int CheckArguments(int argc, char** argv) {
    g_program.RequestedVesaMode = 0;
    BreakFlag.store(0);
    if (argc > 3) return Fail(true, {"\nInvoke: ZUMIR [header] [#VESA_MODE]", "\n"}, kExitUsage);
    if (argc < 2) return 0;
    const char* mode_text = nullptr;
    if (argv[1][0] != '#') {
        // strncpy writes no terminator when the argument has 32 characters or more; the cleared
        // 33rd byte supplies it.
        std::memset(g_program.HeaderText, 0, sizeof g_program.HeaderText);
        std::strncpy(g_program.HeaderText, argv[1], 32);
    }
    if (argc == 3) {
        if (argv[2][0] != '#')
            return Fail(true, {"\nInvoke: ZUMIR callsign #VESA_MODE", "\n"}, kExitUsage);
        mode_text = argv[2] + 1;
    } else if (argv[1][0] == '#') {
        mode_text = argv[1] + 1;
    }
    if (mode_text != nullptr) {
        const uint32_t mode = LeadingNumber(mode_text);
        if (mode != 272 && mode != 273 && mode != 274) {
            return Fail(true, {"\nInvalid VESA_MODE", "\n"}, kExitUsage);
        }
        g_program.RequestedVesaMode = static_cast<uint16_t>(mode);
    }
    return 0;
}

int CheckMachine() {
    // Stays 0 unless the allocation call reports a size, and 0 fails the check below. The division
    // drops the remainder, so 7616 (119 * 64) passes and 7615 gives 118 and fails.
    uint16_t largest = 0;
    platform::DosAllocate(65535, &largest);
    if (largest / 64 < 119) {
        return Fail(false,
                    {"\nNot enough conventional DOS-memory.",
                     "\nThis program needs 520K DOS-memory for executable code."},
                    kExitFailure);
    }
    // The results 0, 1 and 2 are failures with their own messages; any other value is the mode
    // number passed to SetVideoMode below.
    const int detected = ui::DetectVideoMode(g_program.RequestedVesaMode);
    if (detected == 0) {
        return Fail(true,
                    {"\nThis program requires a VESA 1.2 or hihger compatible",
                     "\nSuperVGA supporting one of the following VESA-modes:",
                     "\n     * Mode 272 (640*480  32768 colors),",
                     "\n     * Mode 273 (640*480  65536 colors),",
                     "\n     * Mode 274 (640*480  16,7 Mio. colors.",
                     "\nTry installing the Universal VESA VBE for your video card,",
                     "\nor contact your video card vendor and ask for a suitable TSR !"},
                    kExitFailure);
    }
    if (detected == 1) return Fail(true, {"\nUnusual video-RAM organisation"}, kExitFailure);
    if (detected == 2)
        return Fail(true, {"\nThe requested VESA-Mode is not supported"}, kExitFailure);
    if (!store::XmsDetect()) {
        // Fail's result is dropped here because the key wait has to come between the message and
        // the return; the exit code is returned separately.
        Fail(true,
             {"\nThe program needs at least 1MB extended memory !",
              "\nBe sure that the HIMEM.SYS driver is inttalled in config.sys."},
             kExitFailure);
        platform::ConsoleWaitKey();
        return kExitFailure;
    }
    if (store::XmsLargestFree() < 1024) {
        Fail(true,
             {"\nThis program requires at least 1MB extended (XMS) memory. ",
              "\nBe sure that HIMEM.SYS is inttalled in config.sys.",
              "\nDecrease the size of SMARTDRIVE and/or VDISK."},
             kExitFailure);
        platform::ConsoleWaitKey();
        return kExitFailure;
    }
    const int set = ui::SetVideoMode(static_cast<uint16_t>(detected));
    if (set == 1) return Fail(false, {"\nError by reading current VESA-mode !"}, kExitFailure);
    if (set == 2) return Fail(false, {"\nError by switching to the VESA mode !"}, kExitFailure);
    if (set != 0) return Fail(false, {"\nSet VESA-Mode: Bad error-code !"}, kExitFailure);
    return 0;
}

void ShowDiskError() {
    ui::OpenPopup(kDiskError, 220, 200, 6);
    // Said where it stays visible, beside the reason the store gave.
    std::fputs("DISK - ERROR: the current configuration could not be stored\n", stderr);
    // The break that ends the station was the key; headless, with no script
    // key left, no key would ever come.
    const bool no_key_coming = platform::g_options.headless && !platform::KeyScriptActive();
    // The popup stays up until a key arrives, so the wait is skipped when a break is already
    // pending or no key can come. ClosePopup runs in either case.
    if (BreakFlag.load() == 0 && !no_key_coming) rx::WaitWholeKey();
    ui::ClosePopup();
}

void InitScreenAndState() {
    // The clock (timer channel 0) and the break handling are the platform's,
    // set up before start-up; a failed configuration store shows its popup.
    g_config_hooks.store_failed = ShowDiskError;
    ui::SetDialogBreakAction(ExitProgram);
    if (g_links.clear_picture_text != nullptr) g_links.clear_picture_text();
    g_program.StartupDrive = static_cast<uint16_t>(platform::DosCurrentDrive());
    if (platform::DosGetCurrentDirectory(g_program.StartupDirectory,
                                         sizeof g_program.StartupDirectory) != platform::kDosOk) {
        // An empty string marks a start directory that could not be read, rather than leaving a
        // partly filled buffer.
        g_program.StartupDirectory[0] = '\0';
    }
    TakeLiveCopies();
    if (g_links.show_autosave_name != nullptr) g_links.show_autosave_name(1);
    if (g_links.close_load_browser_area != nullptr) g_links.close_load_browser_area();
    DrawMainScreen(0);
}

// Edits up to six letters or digits in place over a row of dots until Enter. Other keys, and
// characters beyond the sixth, are ignored. Enter with nothing typed leaves the callsign and
// callsign_entered as they were.
void AskCallsign() {
    ui::OpenPopup(kLoginWindow, 50, 280, 4);
    ui::TextCursor = ui::TextPoint{130, 322};
    ui::DrawText("......", ui::kLabelFont, 4);
    // Back to the first dot, so typed characters replace the dots from the left.
    ui::TextCursor.x = 130;
    char typed[7]    = {};
    int count        = 0;
    for (;;) {
        const int key = rx::WaitKey();
        if (BreakFlag.load() != 0) ExitProgram();
        if (key == 0) {
            rx::WaitKey();  // the scan code of an extended key is no character
            continue;
        }
        if (key == 13) break;
        const bool alnum =
            (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
        if (alnum && count < 6) {
            ui::DrawUiGlyph(static_cast<uint8_t>(key), ui::kLabelFont, 4);
            typed[count++] = static_cast<char>(key);
        } else if (key == 8 && count > 0) {
            // The steps count on 9 units per character. After two characters x is 148: it goes
            // back to 139, the dot covers the second character and moves x on, and the last step
            // returns to 139 for the next key.
            ui::TextCursor.x = static_cast<uint16_t>(ui::TextCursor.x - 9);
            typed[--count]   = '\0';
            ui::DrawText(".", ui::kLabelFont, 4);
            ui::TextCursor.x = static_cast<uint16_t>(ui::TextCursor.x - 9);
        }
    }
    if (count > 0) {
        // Upper case is applied here, so the window shows the letters as typed. At most 6
        // characters go into the cleared 8-byte field, which keeps it terminated.
        for (int i = 0; i < count; ++i) {
            typed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(typed[i])));
        }
        std::memset(g_program.CurrentCallsign, 0, sizeof g_program.CurrentCallsign);
        std::memcpy(g_program.CurrentCallsign, typed, static_cast<std::size_t>(count));
        SetStoredCallsign(g_program.CurrentCallsign);
        g_config.callsign_entered = true;
    }
    ui::ClosePopup();
}

void LoadAndShowStation() {
    // The station's own files stay in the start-up directory whatever the
    // browsers do to the current one.
    platform::TakeHomeDirectory();
    if (LoadConfiguration() == LoadResult::DefaultsTaken) {
        // The screen has to exist before the login window opens over it. With a stored callsign
        // the order is reversed: it is copied first, so it is in place when the screen is drawn.
        InitScreenAndState();
        AskCallsign();
    } else {
        StoredCallsignTo(g_program.CurrentCallsign);
        InitScreenAndState();
    }
    if (g_links.init_imaging != nullptr) g_links.init_imaging();
}

int RunStation(int argc, char** argv) {
    if (int code = CheckArguments(argc, argv); code != 0) return code;
    if (int code = CheckMachine(); code != 0) return code;
    LoadAndShowStation();
    // Set before the hook and the loop, so both start from Hold.
    g_program.run_state = RunState::Hold;
    if (g_links.before_main_loop != nullptr) g_links.before_main_loop();
    MainLoop();
}

}  // namespace core
