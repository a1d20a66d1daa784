// ExitProgram: stop receiving, release the received-picture blocks, store
// the settings when they changed, restore the video mode and the platform,
// and end with exit code 0. Re-entered from inside one of its steps (a key
// wait that sees the break), it goes on with the steps not yet begun.
#include "core/exit.h"

#include <cstdio>
#include <cstdlib>

#include "core/config.h"
#include "core/links.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "core/state.h"
#include "ui/video.h"

namespace core {

ExitHooks g_exit_hooks{};

void ResetExitHooks() {
    g_exit_hooks = ExitHooks{};
}

namespace {

// The step begun last: 0 none, 1 receive stop, 2 stack release, 3 store, 4 restore.
int g_exit_step = 0;

[[noreturn]] void Terminate(int code) {
    g_exit_step = 0;
    if (g_exit_hooks.terminate != nullptr) g_exit_hooks.terminate(code);
    std::fflush(stdout);
    std::exit(code);
}

}  // namespace

void ExitProgramSteps() {
    if (g_exit_step < 1) {
        g_exit_step = 1;
        if (g_program.run_state == RunState::Receive) StopReceive();
    }
    if (g_exit_step < 2) {
        g_exit_step = 2;
        if (g_links.release_stack != nullptr) g_links.release_stack();
    }
    if (g_exit_step < 3) {
        g_exit_step = 3;
        g_config.store_failed = false;
        StoreIfChanged();
    }
    if (g_exit_step < 4) {
        g_exit_step = 4;
        ui::RestoreVideoMode();
        if (g_exit_hooks.restore_platform != nullptr) g_exit_hooks.restore_platform();
    }
}

void ExitProgram() {
    ExitProgramSteps();
    // Settings that could not be stored are a failure the caller must see.
    Terminate(g_config.store_failed ? kExitFailure : 0);
}

}  // namespace core
