// The main screen: title row with the mode name, the letter-menu bar with the
// run-state lamps, the window title bars and divider, the function-key row
// with its lamps; drawn whole at start-up or around the pictures afterwards.
#pragma once

#include <cstdint>

#include "ui/widgets.h"

namespace core {

// Lamp colours of the screen.
struct LampColour {
    uint8_t red, green, blue;
};
inline constexpr LampColour kLampBright{32, 255, 32};
inline constexpr LampColour kLampDim{32, 80, 32};
inline constexpr LampColour kLampOrange{255, 128, 32};
inline constexpr LampColour kLampRed{255, 32, 32};
inline constexpr LampColour kTxLampOff{80, 32, 32};
inline constexpr LampColour kHoldLampOff{64, 32, 32};
void SetLamp(int n, LampColour colour);

// Menu-bar button i (0..8: Mode, Load, Save, Fill, Paint, Words, Tx, Hld, RX).
ui::ButtonRecord MenuButton(int i);
// Function-key button k (0 = F1 .. 9 = F10) with its "Fn" label.
ui::ButtonRecord FunctionKeyButton(int k);
// Draws function-key button k pressed (sunken) or released (raised), leaving
// its labels as they are.
void PressFunctionKeyButton(int k, bool pressed);
// The F1 and F2 buttons with their receive names ("H-res", "V-res") or their
// normal names ("/osc/", "Confg").
void LabelReceiveButtons(bool receiving);

extern const char* const kFunctionKeyNames[10];

void DrawMainScreen(int partial);
void ShowScopeLamp(int cycle);

}  // namespace core
