// The main key loop and the key filters the windows share: the T, H and R
// run-state commands, the stop of a reception, the extended keys handled
// here, and the hand-back of menu letters to the main loop.
#pragma once

#include <cstdint>

namespace core {

// Bits of FilterExtendedKey.
inline constexpr int kFunctionKeyBit = 1;  // a function-key hub code
inline constexpr int kRepaintBit     = 2;  // the zoom keys that repaint the screen

inline constexpr int kKeyAltX  = 45;
inline constexpr int kKeyAltI  = 23;
inline constexpr int kKeyAltW  = 17;
inline constexpr int kKeyAltF1 = 104;

void LetterAction(int key);
void StopReceive();
int FilterExtendedKey(int code);
int MenuLetterHandOff(int key);

// The " Exit to DOS ? " question; true for Yes.
bool AskExit();
// One pass of the main loop for a key already read (reads the second code of
// an extended key itself).
void DispatchMainKey(int key);
[[noreturn]] void MainLoop();

}  // namespace core
