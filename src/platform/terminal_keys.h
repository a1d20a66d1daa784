// Keys from the terminal for a headless station with no key script: standard
// input in raw mode (restored at exit), the bytes and escape sequences a
// terminal sends turned into the BIOS keys the window would give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// One key as the keyboard queue takes it: code != 0 a character, else the
// scan code of an extended key; break_key for Ctrl-C.
struct TerminalKey {
    uint8_t code = 0;
    uint8_t scan = 0;
    bool break_key = false;
};

// Turns terminal bytes into keys. A lone Esc at the end of the bytes is the
// Esc key (the terminal sends a sequence in one write). Bytes that name no key
// are dropped.
std::vector<TerminalKey> ParseTerminalKeys(const uint8_t* bytes, std::size_t count);

// Raw mode on standard input when it is a terminal; false when it is not.
bool StartTerminalKeys();
bool TerminalKeysActive();
// Reads what the terminal has sent, without waiting, into the keyboard.
void PollTerminalKeys();
// Puts the terminal back as it was (also run at exit).
void StopTerminalKeys();

}  // namespace platform
