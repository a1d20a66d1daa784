// Random configuration blocks and key streams through the configuration
// dialog (F2) and the clock calibration window (F1): the first 1382 bytes are
// the block as mode_def.cfg would hold it (any byte values), the next byte
// picks the window and the pixel layout, the rest are keys (0 followed by a
// scan code makes an extended key). Each key is handed out when the window
// waits for one; after the last, Escapes and then a break end the window.
// Stores go to a directory that does not exist, so the DISK - ERROR window
// opens over the windows' own areas.
#include <cstdint>
#include <cstring>

#include "controls/function_keys.h"
#include "core/config.h"
#include "core/exit.h"
#include "core/main_screen.h"
#include "core/startup.h"
#include "core/state.h"
#include "platform/keyboard.h"
#include "platform/xms.h"
#include "store/image_store.h"
#include "ui/popup.h"
#include "ui/video.h"
#include "ui/widgets.h"

#include "key_feed.h"

namespace {

struct Ended {};
[[noreturn]] void Throw(int) { throw Ended{}; }

// 0 followed by a scan code is an extended key, 3 a break.
void TakeKey(const uint8_t* keys, size_t count, size_t* next) {
    const uint8_t code = keys[(*next)++];
    if (code == 0 && *next < count) {
        platform::QueueExtendedKey(keys[(*next)++]);
    } else if (code == 3) {
        platform::RequestBreak();
    } else {
        platform::QueueKey(code);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < core::kConfigBlockSize + 1) return 0;
    const uint8_t choice = data[core::kConfigBlockSize];
    static constexpr struct {
        uint16_t mode;
        uint8_t p;
    } kLayouts[] = {{272, 2}, {273, 2}, {274, 3}, {274, 4}};
    ui::ResetVideoState();
    ui::UseVideoMode(kLayouts[(choice >> 1) & 3].mode, kLayouts[(choice >> 1) & 3].p);
    ui::ResetPopupState();
    ui::ResetLampStates();
    platform::SetXmsCapacityKb(platform::kXmsDefaultKb);
    store::ResetXmsState();
    store::XmsDetect();
    core::ResetConfigState();
    core::ResetProgramState();
    core::g_exit_hooks.terminate   = Throw;
    core::g_config_hooks.store_failed = core::ShowDiskError;
    std::memcpy(&core::g_config.block, data, core::kConfigBlockSize);
    core::g_config.path = "/nonexistent-zumir-dir/mode_def.cfg";
    core::TakeLiveCopies();
    // The live values as hostile as the block's, where the windows read them.
    core::g_config.live.DemodulatorPort = core::g_config.block.DemodulatorPort;
    core::g_config.live.InterruptLine   = core::g_config.block.InterruptLine;
    core::g_config.live.CurrentMode     = core::g_config.block.CurrentMode;
    fuzz_keys::UseKeys(data + core::kConfigBlockSize + 1, size - core::kConfigBlockSize - 1, TakeKey);
    try {
        controls::handleFunctionKey((choice & 1) != 0 ? controls::kKeyF1 : controls::kKeyF2);
    } catch (const Ended&) {
    }
    // Whatever the keys did, no popup or saved area is left open.
    if (ui::g_popup.popup_open && core::BreakFlag.load() == 0) __builtin_trap();
    return 0;
}
