// Program state: the run state, the callsign, the header text of transmitted
// pictures, the requested video mode and the start-up directory. Read by
// every subsystem; reset with ResetProgramState().
#pragma once

#include <cstdint>

#include "platform/keyboard.h"  // BreakFlag lives with the keyboard and signal device

namespace core {

enum class RunState : uint8_t { Transmit = 1, Receive = 2, Hold = 3 };

struct ProgramState {
    RunState run_state = RunState::Hold;
    char CurrentCallsign[8] = {};   // at most 6 characters, upper case
    char HeaderText[33] = {};       // at most 32 characters
    uint16_t RequestedVesaMode = 0;
    uint16_t StartupDrive = 3;
    char StartupDirectory[256] = {};
};

extern ProgramState g_program;
void ResetProgramState();

// Set by Ctrl-C, SIGINT, SIGTERM and closing the window; a key loop that sees
// it after a key read calls ExitProgram.
using platform::BreakFlag;

}  // namespace core
