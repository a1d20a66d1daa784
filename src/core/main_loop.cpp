// Main loop: waits for keys with the receive pump running, dispatches menu
// letters, icon keys and function keys, and runs the T, H and R commands
// with their buttons and lamps. Takes keys; hands on to every subsystem.
#include "core/main_loop.h"

#include "controls/function_keys.h"
#include "core/config.h"
#include "core/exit.h"
#include "core/links.h"
#include "core/main_screen.h"
#include "core/state.h"
#include "platform/keyboard.h"
#include "rx/receive_control.h"
#include "ui/dialogs.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace core {

namespace {

// The text after the embedded NUL holds the two answers, Yes first. AskExit takes answer 0 as Yes,
// so swapping them would invert the exit decision.
constexpr char kExitQuestion[] = " Exit to DOS ? \0  Yes     No   ";

// Run-state buttons 6 "Tx   ", 7 "Hld  ", 8 "RX   ": pressed sunken, released
// raised, the label left as it is.
void PressMenuButton(int i, bool pressed) {
    ui::ButtonRecord b = MenuButton(i);
    b.style            = pressed ? 2 : 4;
    b.label            = "";
    ui::DrawButton(b);
}

// Runs before start_receiver, so that lamp states the receiver sets later are not wiped back to 0.
// StopReceive undoes both the F1 and F2 names and the lamps.
void ReadyForReception() {
    LabelReceiveButtons(true);
    for (int n = 6; n <= 7; ++n) {
        SetLamp(n, kLampDim);
        ui::LampState[static_cast<std::size_t>(n)].store(0);
    }
}

void Transmit() {
    // Saved first because StopReceive sets run_state to Hold, which would lose the choice of the
    // key pushed back at the end.
    const RunState previous = g_program.run_state;
    if (previous == RunState::Hold) SetLamp(1, kHoldLampOff);
    if (previous == RunState::Receive) StopReceive();
    PressMenuButton(6, true);
    g_program.run_state = RunState::Transmit;
    SetLamp(0, kLampOrange);
    if (g_links.transmit_picture != nullptr) g_links.transmit_picture();
    PressMenuButton(6, false);
    // The follow-up state is requested as a key instead of a direct call, so it goes through the
    // normal dispatch. run_state is still Transmit when that key arrives, which is how Hold or
    // Receive knows to switch the Tx lamp off.
    platform::PushBackKey(previous == RunState::Receive ? 'r' : 'h');
}

void Hold() {
    if (g_program.run_state == RunState::Receive) StopReceive();
    if (g_program.run_state == RunState::Transmit) SetLamp(0, kTxLampOff);
    g_program.run_state = RunState::Hold;
    SetLamp(1, kLampOrange);
    PressMenuButton(7, true);
    controls::waitKeyRelease(false);
    PressMenuButton(7, false);
}

void Receive() {
    // A second R during reception must not start the receiver again. Further down run_state is not
    // set here, because start_receiver does that.
    if (g_program.run_state == RunState::Receive) return;
    if (g_program.run_state == RunState::Hold) SetLamp(1, kHoldLampOff);
    if (g_program.run_state == RunState::Transmit) SetLamp(0, kTxLampOff);
    PressMenuButton(8, true);
    ReadyForReception();
    if (g_links.start_receiver != nullptr) g_links.start_receiver();
}

// T, H and R are absent, so MenuLetterHandOff does not give them back to the main loop unless a
// break is pending.
bool IsMenuLetter(int key) {
    switch (key) {
        case 'M':
        case 'm':
        case 'L':
        case 'l':
        case 'S':
        case 's':
        case 'P':
        case 'p':
        case 'F':
        case 'f':
        case 'W':
        case 'w':
            return true;
        default:
            return false;
    }
}

// These are plain key codes. The same numbers after a leading 0 mean something else: 23 is then
// kKeyAltI and 45, the '-' here, is kKeyAltX. That is why icon_selection is also told whether the
// key was extended.
bool IsIconKey(int key) {
    switch (key) {
        case 4:
        case 10:
        case 11:
        case 12:
        case 13:
        case 18:
        case 20:
        case 22:
        case 23:
        case 26:
        case '+':
        case '-':
            return true;
        default:
            return false;
    }
}

void ModeSelection() {
    if (g_links.mode_selection == nullptr) return;
    const bool was_receiving = g_program.run_state == RunState::Receive;
    if (was_receiving) {
        StopReceive();
        g_program.run_state = RunState::Hold;
        // StopReceive dims the RX lamp but leaves the hold lamp alone, so it is lit here. The 'R'
        // pushed back below finds the state Hold, turns this lamp off and resumes reception.
        SetLamp(1, kLampOrange);
    }
    g_links.mode_selection();
    if (was_receiving) platform::PushBackKey('R');
}

void ExtendedKey() {
    int code = rx::WaitKey();
    if (BreakFlag.load() != 0) ExitProgram();
    if (code == kKeyAltX) {
        // Zeroed so that FilterExtendedKey, which also handles Alt-X, does not ask the exit
        // question a second time after a No.
        code = 0;
        if (AskExit()) ExitProgram();
    }
    if ((FilterExtendedKey(code) & kFunctionKeyBit) != 0) controls::handleFunctionKey(code);
    // The filter returns 0 for 71 to 81, so a code never reaches both the function keys and the
    // icon strip.
    if (code >= 71 && code <= 81 && g_links.icon_selection != nullptr) {
        g_links.icon_selection(code, true);
    }
}

}  // namespace

bool AskExit() {
    return ui::ChoiceDialog(kExitQuestion, 100, 300, 2, 2, 1) == 0;
}

void LetterAction(int key) {
    switch (key) {
        case 'T':
        case 't':
            Transmit();
            break;
        case 'H':
        case 'h':
            Hold();
            break;
        case 'R':
        case 'r':
            Receive();
            break;
        default:
            break;
    }
}

// Leaves run_state at Hold without lighting the hold lamp, since Transmit also comes through here.
// A caller that stays in hold lights lamp 1 itself. Callers check for RunState::Receive first.
void StopReceive() {
    if (g_links.stop_receiver != nullptr) g_links.stop_receiver();
    SetLamp(2, kLampDim);
    PressMenuButton(8, false);
    LabelReceiveButtons(false);
    for (int n = 6; n <= 7; ++n) {
        // Lamps 6 and 7 are shown only during reception, so they are painted over with the button
        // face instead of dimmed.
        ui::ClearLamp(n, ui::kButtonFace[0], ui::kButtonFace[1], ui::kButtonFace[2]);
        ui::LampState[static_cast<std::size_t>(n)].store(0);
    }
    g_program.run_state = RunState::Hold;
}

// Function keys are only classified, and the caller runs them: 66 gives 1 | 2 = 3, 59 gives 1. The
// Alt keys are carried out on the spot and return 0, so the caller has nothing left to do for
// them.
int FilterExtendedKey(int code) {
    switch (code) {
        case 66:
        case 91:
            return kFunctionKeyBit | kRepaintBit;
        case 59:
        case 60:
        case 61:
        case 62:
        case 63:
        case 64:
        case 65:
        case 67:
        case 68:
        case 89:
        case 90:
        case 101:
        case 109:
        case 110:
            return kFunctionKeyBit;
        case kKeyAltF1:
            if (g_links.save_screen_bmp != nullptr) g_links.save_screen_bmp();
            return 0;
        case kKeyAltI:
            if (g_program.CurrentCallsign[0] != '\0') ui::StampCallsign(g_program.CurrentCallsign);
            return 0;
        case kKeyAltW:
            if (g_links.words != nullptr) g_links.words(kKeyAltW);
            return 0;
        case kKeyAltX:
            if (AskExit()) ExitProgram();
            return 0;
        default:
            return 0;
    }
}

int MenuLetterHandOff(int key) {
    if (key == '?') {
        controls::handleFunctionKey(controls::kKeyHelp);
        return 0;
    }
    // With a break pending, any key except '?' is put back and 1 returned, so that the key is
    // still there for the next reader. Otherwise only menu letters are handed back, and other keys
    // return 0.
    if (IsMenuLetter(key) || BreakFlag.load() != 0) {
        platform::PushBackKey(key);
        return 1;
    }
    return 0;
}

void DispatchMainKey(int key) {
    // Comes first for every key. T, H and R match nothing further down, so they act once, and any
    // other key passes through LetterAction without effect.
    LetterAction(key);
    if (key == 0) {
        ExtendedKey();
        return;
    }
    if (IsIconKey(key)) {
        if (g_links.icon_selection != nullptr) g_links.icon_selection(key, false);
        return;
    }
    switch (key) {
        case '?':
            controls::handleFunctionKey(controls::kKeyHelp);
            break;
        case 'F':
        case 'f':
            if (g_links.test_cards != nullptr) g_links.test_cards();
            break;
        case 'L':
        case 'l':
            if (g_links.load_browser != nullptr) g_links.load_browser(-1);
            break;
        case 'M':
        case 'm':
            ModeSelection();
            break;
        case 'P':
        case 'p':
            if (g_links.paint != nullptr) g_links.paint();
            break;
        case 'S':
        case 's':
            if (g_links.save_browser != nullptr) g_links.save_browser(-1);
            break;
        case 'W':
        case 'w':
            if (g_links.words != nullptr) g_links.words(key);
            break;
        default:
            break;
    }
}

void MainLoop() {
    for (;;) {
        const int key = rx::WaitKey();
        // Tested before dispatch, so a key that arrives together with a break is dropped and the
        // orderly exit runs instead.
        if (BreakFlag.load() != 0) ExitProgram();
        DispatchMainKey(key);
    }
}

}  // namespace core
