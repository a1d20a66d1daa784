// ExitProgram: stop receiving, release the received-picture blocks, store
// the settings when they changed, restore the video mode and the platform,
// and end with exit code 0. Re-entered during its own steps, it ends at once.
#include "core/exit.h"

#include <cstdio>
#include <cstdlib>

#include "core/config.h"
#include "core/links.h"
#include "core/main_loop.h"
#include "core/state.h"
#include "ui/video.h"

namespace core {

ExitHooks g_exit_hooks{};

void ResetExitHooks() {
    g_exit_hooks = ExitHooks{};
}

namespace {
bool g_exiting = false;

[[noreturn]] void Terminate(int code) {
    g_exiting = false;
    if (g_exit_hooks.terminate != nullptr) g_exit_hooks.terminate(code);
    std::fflush(stdout);
    std::exit(code);
}
}  // namespace

void ExitProgramSteps() {
    g_exiting = true;
    if (g_program.run_state == RunState::Receive) StopReceive();
    if (g_links.release_stack != nullptr) g_links.release_stack();
    StoreIfChanged();
    ui::RestoreVideoMode();
    if (g_exit_hooks.restore_platform != nullptr) g_exit_hooks.restore_platform();
}

void ExitProgram() {
    // A key wait inside the exit steps (the DISK - ERROR popup) may see the
    // break again; the exit already under way then simply ends.
    if (!g_exiting) ExitProgramSteps();
    Terminate(0);
}

}  // namespace core
