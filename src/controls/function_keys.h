// The function-key hub: the extended codes of F1-F10 and the shifted keys
// the station serves, and the wait for a key's release that keeps a button
// pressed while the key is held.
#pragma once

#include <cstdint>

namespace controls {

inline constexpr int kKeyF1      = 59;
inline constexpr int kKeyF2      = 60;
inline constexpr int kKeyF3      = 61;
inline constexpr int kKeyF4      = 62;
inline constexpr int kKeyF5      = 63;
inline constexpr int kKeyF6      = 64;
inline constexpr int kKeyF7      = 65;
inline constexpr int kKeyF8      = 66;
inline constexpr int kKeyF9      = 67;
inline constexpr int kKeyF10     = 68;
inline constexpr int kKeyShiftF6 = 89;
inline constexpr int kKeyShiftF7 = 90;
inline constexpr int kKeyShiftF8 = 91;
inline constexpr int kKeyCtrlF8  = 101;
inline constexpr int kKeyAltF6   = 109;
inline constexpr int kKeyAltF7   = 110;
inline constexpr int kKeyHelp    = 127;  // a plain "?" from the main loop and the windows

// Runs the function of an extended key code; codes the hub does not serve
// return at once.
void handleFunctionKey(int code);

// Waits until the keyboard reports the last key as released; with_pump runs
// the receive display pump on every poll. A break ends the wait.
void waitKeyRelease(bool with_pump);

// Function-key button k drawn pressed with its label highlighted, or
// released with its normal label (F1 and F2 while their windows are open).
void HighlightFunctionButton(int k, bool pressed);

// F3 and F4 switches without the button and the wait, for callers that set
// the state themselves (mode selection, receive set-up). The free-run switch
// refuses to go off while the current mode forces free-run.
void SwitchFreeRun(bool on);
void SwitchVisDetect(bool on);

}  // namespace controls
