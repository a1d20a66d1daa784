// A station in a known state for the core tests: the screen in a chosen
// pixel format, the default configuration with its live copies, empty
// links, a key script, and an exit that throws instead of ending the process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/exit.h"
#include "core/links.h"
#include "core/state.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/video_bios.h"
#include "platform/xms.h"
#include "store/image_store.h"
#include "ui/dialogs.h"
#include "ui/popup.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace zt {

struct ProgramEnded {
    int code;
};

[[noreturn]] inline void ThrowOnTerminate(int code) {
    throw ProgramEnded{code};
}

inline void Keys(const std::string& script) {
    std::vector<platform::ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(platform::ParseKeyScript(script, &steps, &error)) << error;
    platform::LoadKeyScript(std::move(steps));
}

inline void FreshStation(uint16_t mode = 273, uint8_t bytes_per_pixel = 2) {
    platform::ResetKeyboard();
    platform::ResetKeyScript();
    platform::ResetMemory();
    platform::ResetVideoBios();
    platform::SetXmsCapacityKb(platform::kXmsDefaultKb);
    platform::BreakFlag.store(0);
    ui::ResetVideoState();
    ui::UseVideoMode(mode, bytes_per_pixel);
    ui::ResetLampStates();
    ui::ResetPopupState();
    ui::ResetTextState();
    ui::ResetLineMarker();
    ui::SetDialogBreakAction(nullptr);
    store::ResetXmsState();
    store::XmsDetect();
    core::ResetConfigState();
    core::ResetProgramState();
    core::ResetStationLinks();
    core::ResetExitHooks();
    core::g_exit_hooks.terminate = ThrowOnTerminate;
    core::g_config.block         = core::DefaultImage();
    core::TakeLiveCopies();
}

}  // namespace zt
