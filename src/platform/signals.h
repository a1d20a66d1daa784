// Breaks and fatal signals: SIGINT and SIGTERM request a break (BreakFlag
// and Ctrl-C queued, waking a waiting key read); fatal signals and the exit
// run the registered safety hooks (the serial device drops RTS there).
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
