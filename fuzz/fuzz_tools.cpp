// Fuzz target: picture-colour settings and a callsign from random
// configuration bytes, then a random key stream through the test-card menu
// (drawing every card it picks) and through the text editor, whose block is
// drawn; then the editor's block builder and every card over random grids.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/config.h"
#include "core/exit.h"
#include "core/links.h"
#include "core/main_loop.h"
#include "core/state.h"
#include "platform/keyboard.h"
#include "platform/key_script.h"
#include "platform/memory.h"
#include "platform/video_bios.h"
#include "platform/xms.h"
#include "store/image_store.h"
#include "tools/test_cards.h"
#include "tools/words.h"
#include "ui/popup.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

#include "key_feed.h"

namespace {

struct Ended {};
[[noreturn]] void Throw(int) {
    throw Ended{};
}

constexpr uint8_t kExtended[16] = {72, 80, 75, 77, 71, 79, 73, 81, 83, 46, 49, 25, 23, 15, 17, 68};

// Keys that would start a transmission, a reception or the help window are
// left out: the tools are what is fuzzed here.
void TakeKey(const uint8_t* keys, size_t, size_t* next) {
    const uint8_t b = keys[(*next)++];
    if (b >= 0xF0) {
        platform::QueueExtendedKey(kExtended[b & 15]);
    } else if (b >= 0xE0) {
        static constexpr uint8_t kPlain[4] = {13, 8, 9, 10};
        platform::QueueKey(kPlain[b & 3]);
    } else {
        uint8_t c = static_cast<uint8_t>(32 + b % 95);
        if (std::strchr("TtRrHh?", c) != nullptr) c = 'x';
        platform::QueueKey(c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kSettings = 48 + 4 + 9 + 2;
    platform::ResetKeyboard();
    platform::ResetKeyScript();
    platform::ResetMemory();
    platform::ResetVideoBios();
    platform::SetXmsCapacityKb(platform::kXmsDefaultKb);
    static const uint16_t kModes[3] = {272, 273, 274};
    const uint16_t mode             = kModes[size % 3];
    ui::ResetVideoState();
    ui::UseVideoMode(mode, mode == 274 ? static_cast<uint8_t>(3 + (size / 3) % 2) : 2);
    ui::ResetLampStates();
    ui::ResetPopupState();
    ui::ResetTextState();
    store::ResetXmsState();
    store::XmsDetect();
    core::ResetConfigState();
    core::ResetProgramState();
    core::ResetStationLinks();
    core::ResetExitHooks();
    core::g_exit_hooks.terminate = Throw;
    core::g_config.block         = core::DefaultImage();
    core::g_config.path          = "/dev/null/zumir-fuzz";  // a store can never land
    core::g_config_hooks.store_failed = [] {};
    if (size >= kSettings) {
        core::ConfigBlock& b = core::g_config.block;
        std::memcpy(b.ColourSets, data, 48);
        std::memcpy(b.MonoColour, data + 48, 4);
        std::memcpy(b.StoredCallsign, data + 52, 9);
        std::memcpy(&b.SelectedColourSet, data + 61, 2);
        data += kSettings;
        size -= kSettings;
    }
    core::TakeLiveCopies();
    core::StoredCallsignTo(core::g_program.CurrentCallsign);
    tools::ResetTestCards();
    tools::ResetWords();

    const size_t half = size / 2;
    try {
        fuzz_keys::UseKeys(data, half, TakeKey);
        tools::TestCards();
        fuzz_keys::UseKeys(data + half, size - half, TakeKey);
        tools::Words(size % 2 == 0 ? 'w' : core::kKeyAltW);
    } catch (const Ended&) {
    }

    // The block builder over the grid as the keys left it, the live colours,
    // and raw bytes as colour characters.
    uint8_t block[tools::kOverlayBlockBytes];
    for (const tools::WordsGeometry* g : {&tools::kNormalWords, &tools::kDxWords}) {
        const char* fg = size >= 3 ? reinterpret_cast<const char*>(data) : "990";
        const char* bg = size >= 6 ? reinterpret_cast<const char*>(data + 3) : "009";
        const uint16_t n = tools::BuildOverlayBlock(*g, tools::g_words.grid.data(), fg, bg, block);
        ui::DrawOverlayText(block, n);
    }
    for (int card = 0; card < 6; ++card) tools::DrawCard(static_cast<tools::Card>(card));
    core::ResetExitHooks();
    return 0;
}
