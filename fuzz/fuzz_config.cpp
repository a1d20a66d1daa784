// Fuzz target: any bytes as mode_def.cfg, loaded as the station loads it,
// its live copies and callsign taken (and nothing stored back for a run
// without changes), both calibrations run over its mode table, and the
// whole main screen drawn from it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/calibration.h"
#include "core/config.h"
#include "core/main_screen.h"
#include "core/state.h"
#include "platform/keyboard.h"
#include "ui/popup.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace {

void RemoveCfg();

const std::string& CfgPath() {
    static const std::string path = [] {
        std::atexit(RemoveCfg);
        return "/tmp/zumir_fuzz_config_" + std::to_string(::getpid()) + ".cfg";
    }();
    return path;
}

void RemoveCfg() {
    std::remove(CfgPath().c_str());
}

volatile uint32_t g_sink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (std::FILE* f = std::fopen(CfgPath().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    core::ResetConfigState();
    core::ResetProgramState();
    core::g_config_hooks.store_failed = [] {};
    platform::ResetKeyboard();
    ui::ResetLampStates();
    ui::ResetTextState();
    static const uint16_t kModes[3] = {272, 273, 274};
    const uint16_t mode             = kModes[size % 3];
    ui::UseVideoMode(mode, mode == 274 ? static_cast<uint8_t>(3 + (size / 3) % 2) : 2);

    core::LoadConfigurationFrom(CfgPath().c_str());
    core::TakeLiveCopies();
    core::StoredCallsignTo(core::g_program.CurrentCallsign);
    // Whatever the file holds, a run that changes nothing stores nothing.
    if (core::StoreIfChanged()) __builtin_trap();

    // Both calibrations over the loaded table, in both directions.
    const uint16_t a = size > 1382 ? data[1382] : 0;
    const uint16_t b = size > 1383 ? data[1383] : 50;
    for (uint16_t m = 0; m < core::kModeCount; ++m) {
        controls::CorrectTiming(core::g_config.block.ModeTable, m, a, b);
        controls::CorrectTiming(core::g_config.block.ModeTable, m, b, a);
    }

    core::DrawMainScreen(0);
    core::DrawMainScreen(1);
    uint32_t sum = 0;
    for (int y = 0; y < 480; y += 7) {
        for (int x = 0; x < 640; x += 5) sum += ui::GetPixel(x, y);
    }
    for (int m = 0; m < core::kModeCount; ++m) sum += core::g_config.block.ModeTable[m].PixelSplit;
    g_sink = g_sink + sum;
    return 0;
}
