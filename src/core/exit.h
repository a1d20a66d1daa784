// The orderly exit, the only way out of the running station: stops the
// reception, frees the received pictures, stores changed settings, restores
// the screen and the break handling, then ends the process.
#pragma once

namespace core {

struct ExitHooks {
    void (*restore_platform)()  = nullptr;  // video mode back, break handling off
    void (*terminate)(int code) = nullptr;  // must not return (tests throw); nullptr: std::exit
};
extern ExitHooks g_exit_hooks;
void ResetExitHooks();

// The orderly steps without the end of the process (tests call it).
void ExitProgramSteps();
[[noreturn]] void ExitProgram();

}  // namespace core
