// Platform start-up and shutdown, in order: options, signals, memory, the
// video BIOS table, extended memory, the display backend, keyboard and key
// script; shutdown closes the display and writes the --screenshot picture.
#include "platform/platform.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/display.h"
#include "platform/display_headless.h"
#include "platform/display_sdl.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "platform/signals.h"
#include "platform/surface.h"
#include "platform/terminal_keys.h"
#include "platform/video_bios.h"
#include "platform/xms.h"

namespace platform {
namespace {

// Brings the platform up from a set of options and takes it down again. Init resets the shared
// state of each part, picks the headless or SDL display and queues the key scripts through
// LoadScripts; a failed display or script makes it return 1. Shutdown relies on what Init left
// behind: g_options for the screenshot path and g_platform for whether SDL was started.
bool LoadScripts(const Options& options) {
    std::vector<ScriptStep> all;
    std::string error;
    const auto add = [&](const std::string& text, const std::string& where) {
        std::vector<ScriptStep> steps;
        if (!ParseKeyScript(text, &steps, &error)) {
            std::fprintf(stderr, "%s: %s\n", where.c_str(), error.c_str());
            return false;
        }
        // Shots land where the start-up directory says, wherever the
        // browsers have moved the current directory by then.
        for (ScriptStep& step : steps) {
            if (step.op != ScriptOp::Shot) continue;
            std::error_code failed;
            const auto absolute = std::filesystem::absolute(step.text, failed);
            if (!failed) step.text = absolute.lexically_normal().string();
        }
        all.insert(all.end(), steps.begin(), steps.end());
        return true;
    };
    // The file's steps come before those of --keys when both are given. Nothing is queued until
    // both have parsed, so an error in the second does not leave half a script loaded.
    if (!options.keys_file.empty()) {
        std::string text;
        if (!ReadKeyFile(options.keys_file, &text, &error)) {
            std::fprintf(stderr, "--keys-file: %s\n", error.c_str());
            return false;
        }
        if (!add(text, options.keys_file)) return false;
    }
    if (!options.keys.empty() && !add(options.keys, "--keys")) return false;
    LoadKeyScript(std::move(all));
    return true;
}

struct PlatformState {
    bool sdl = false;
};
PlatformState g_platform;

}  // namespace

int Init(const Options& options) {
    // Shutdown reads the screenshot path from g_options, so options passed from elsewhere are
    // copied there.
    if (&options != &g_options) g_options = options;
    InstallSignalHandlers();
    ResetMemory();
    SetConventionalKb(options.dos_kb);
    ResetVideoBios(options.vesa_274_bits);
    SetXmsCapacityKb(options.xms_kb);
    ResetMouse();
    if (options.headless) {
        UseDisplayBackend(HeadlessDisplay());
    } else {
        if (!SdlDisplayInit(options.scale, options.fullscreen)) return 1;
        UseDisplayBackend(SdlDisplay());
        // Set only after SdlDisplayInit has succeeded, so Shutdown does not shut down SDL for a
        // headless run or a failed start.
        g_platform.sdl = true;
    }
    ResetKeyboard();
    // The reset must come before LoadScripts, or it would discard the steps just queued.
    ResetKeyScript();
    if (!LoadScripts(options)) return 1;
    // The refusal is cleared first and set again only for a headless run with no script whose
    // terminal keys cannot start. StartTerminalKeys stands last in the condition, so a run with a
    // window or a script does not touch the terminal.
    RefuseKeyWaits(nullptr);
    if (options.headless && options.keys.empty() && options.keys_file.empty() &&
        !StartTerminalKeys()) {
        RefuseKeyWaits(
            "zumir: --headless has no keyboard: give a key script (--keys=SCRIPT or "
            "--keys-file=FILE, see docs/key-scripts.md) or start it in a terminal\n"
            "Try zumir --help\n");
    }
    return 0;
}

void Shutdown() {
    StopTerminalKeys();
    DisplayClose();
    if (g_platform.sdl) SdlDisplayShutdown();
    g_platform = PlatformState{};
    if (!g_options.screenshot.empty()) WriteScreenPng(g_options.screenshot.c_str());
    RemoveSignalHandlers();
}

}  // namespace platform
