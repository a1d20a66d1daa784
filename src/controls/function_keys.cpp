// Function-key hub: the free-run (F3) and VIS (F4) switches with their lamps,
// the fast save (F5), the scope cycle (F9) and, while receiving, F1-F3 handed
// to the receiver. Takes the extended key code; changes OptionFlags and lamps.
#include "controls/function_keys.h"

#include <chrono>
#include <thread>

#include "core/config.h"
#include "core/links.h"
#include "core/main_screen.h"
#include "core/state.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/rx_lock.h"
#include "rx/receive_control.h"
#include "ui/popup.h"
#include "ui/widgets.h"

namespace controls {

namespace {

void ChangeOption(uint16_t bit, bool on) {
    platform::InterruptsOff off;
    uint16_t flags = core::g_config.live.OptionFlags;
    flags          = on ? static_cast<uint16_t>(flags | bit) : static_cast<uint16_t>(flags & ~bit);
    core::g_config.live.OptionFlags = flags;
}

bool Receiving() {
    return core::g_program.run_state == core::RunState::Receive;
}

void Run(void (*function)()) {
    if (function != nullptr) function();
}

// A one-key popup of the hub: the receive-aware wait, an extended key's
// second byte dropped.
void HelpPopup(const char* block, int x, int y, int n) {
    ui::OpenPopup(block, x, y, n);
    if (rx::WaitKey() == 0) rx::WaitKey();
    ui::ClosePopup();
}

constexpr char kFastSaveHelp[] =
    "      HELP WINDOW     \0"
    "The Fast-Save Function\0"
    " is disabled.  Please \0"
    "enable it in the main \0"
    " configuration (F2) ! ";

void FreeRunKey() {
    core::PressFunctionKeyButton(2, true);
    SwitchFreeRun(ui::LampState[3].load() == 0);
    waitKeyRelease(true);
    core::PressFunctionKeyButton(2, false);
}

void VisKey() {
    core::PressFunctionKeyButton(3, true);
    SwitchVisDetect(ui::LampState[4].load() == 0);
    waitKeyRelease(true);
    core::PressFunctionKeyButton(3, false);
}

void FastSaveKey() {
    core::PressFunctionKeyButton(4, true);
    if ((core::g_config.live.OptionFlags & core::opt::FastSave) != 0) {
        Run(core::g_links.fast_save);
        waitKeyRelease(true);
    } else {
        HelpPopup(kFastSaveHelp, 145, 360, 5);
    }
    core::PressFunctionKeyButton(4, false);
}

void ScopeKey() {
    core::PressFunctionKeyButton(8, true);
    core::ShowScopeLamp(2);
    if (Receiving()) Run(core::g_links.select_scope);
    waitKeyRelease(true);
    core::PressFunctionKeyButton(8, false);
}

}  // namespace

void SwitchFreeRun(bool on) {
    if (on) {
        core::SetLamp(3, core::kLampBright);
        ui::LampState[3].store(1);
        ChangeOption(core::opt::FreeRun, true);
    } else if (core::CurrentModeRecord().ForceFreeRun == 0) {
        core::SetLamp(3, core::kLampDim);
        ui::LampState[3].store(0);
        ChangeOption(core::opt::FreeRun, false);
    }
}

void SwitchVisDetect(bool on) {
    core::SetLamp(4, on ? core::kLampBright : core::kLampDim);
    ui::LampState[4].store(on ? 1 : 0);
    ChangeOption(core::opt::VisDetect, on);
}

void handleFunctionKey(int code) {
    switch (code) {
        case kKeyF1:
            if (Receiving()) Run(core::g_links.resync_line);
            break;
        case kKeyF2:
            if (Receiving()) Run(core::g_links.restart_picture);
            break;
        case kKeyF3:
            if (Receiving()) {
                Run(core::g_links.toggle_free_run_receiving);
            } else {
                FreeRunKey();
            }
            break;
        case kKeyF4:
            VisKey();
            break;
        case kKeyF5:
            FastSaveKey();
            break;
        case kKeyF9:
            ScopeKey();
            break;
        default:
            break;  // the other functions are not part of this station yet
    }
}

void waitKeyRelease(bool with_pump) {
    while (!platform::LastKeyEventWasRelease()) {
        if (core::BreakFlag.load() != 0) return;
        if (with_pump) rx::DisplayPump();
        platform::PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace controls
