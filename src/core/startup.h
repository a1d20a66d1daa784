// Start-up of the station in its order: the command-line checks, the
// machine checks (conventional memory, video BIOS, extended memory), the
// graphics mode, the configuration, the screen and state, the login window.
#pragma once

#include <cstdint>

namespace core {

// Exit codes of the process.
inline constexpr int kExitNormal  = 0;
inline constexpr int kExitFailure = 1;  // a start-up check failed
inline constexpr int kExitUsage   = 2;  // the command line is wrong

// Steps 1-3: the program's own arguments (platform options already taken
// out; argv[0] is the program). Sets HeaderText and RequestedVesaMode.
// 0 when they are good, else the exit code after the message.
int CheckArguments(int argc, char** argv);
// Steps 4-7: conventional memory, the video mode, extended memory and the
// switch to graphics. 0 when the station can run, else the exit code.
int CheckMachine();
// Steps 8-9: configuration, screen and state, the login window on a first start.
void LoadAndShowStation();

void InitScreenAndState();
void AskCallsign();
// The popup of a failed configuration store; waits for one key.
void ShowDiskError();

// The whole start-up and the main loop. Returns only when start-up failed,
// with the exit code; the running station ends through ExitProgram.
int RunStation(int argc, char** argv);

}  // namespace core
