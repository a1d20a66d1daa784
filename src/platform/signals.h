// Breaks and fatal signals: SIGINT, SIGTERM and SIGHUP request a break (BreakFlag
// and Ctrl-C queued, waking a waiting key read); SIGPIPE is ignored; every
// other signal that ends the process, and the exit, run the registered safety
// hooks (the serial device drops RTS, the file layer removes temporary files).
#pragma once

namespace platform {

void InstallSignalHandlers();
void RemoveSignalHandlers();

// Hooks run on a fatal signal and at process exit; each must be
// async-signal-safe. At most 8; false when the list is full.
using SafetyHook = void (*)();
bool AddSafetyHook(SafetyHook hook);
void RunSafetyHooks();
void ClearSafetyHooks();

}  // namespace platform
