// The mouse driver functions (interrupt 33h) answered from the window's
// mouse state: the driver's x is 4 x the screen column, its y the screen row,
// clamped to the ranges the program set. Headless: present at (0, 0).
#pragma once

#include <cstdint>

namespace platform {

struct MouseReading {
    int16_t x        = 0;
    int16_t y        = 0;
    uint16_t buttons = 0;  // bit 0 left, bit 1 right
    bool inside      = true;  // the pointer lies within the ranges set (not clamped to them)
};

uint16_t MouseReset();                                     // function 0: 0xFFFF present
void MouseSetRatio(int16_t horizontal, int16_t vertical);  // function 15
void MouseSetXRange(int16_t low, int16_t high);            // function 7
void MouseSetYRange(int16_t low, int16_t high);            // function 8
MouseReading MouseRead();                                  // function 3
// The backend's view: screen pixel and buttons (the window sets them).
void SetMouseScreenState(int screen_x, int screen_y, uint16_t buttons);
// The pointer left the window (it reads as outside every range), or the
// window lost the focus (no button is held any more).
void MouseLeftWindow();
void MouseButtonsReleased();
void ResetMouse();

// Key scripts: the pointer moved to a screen pixel, a button pressed or
// released (bit 0 left, bit 1 right); and the count of function-3 reads, so
// that a script can wait until the program has seen a change.
void ScriptMouseMove(int screen_x, int screen_y);
void ScriptMouseButton(uint16_t bit, bool down);
uint32_t MouseReadCount();

// The host's own pointer over the window: hidden while the program draws its
// own cursor. The window backend sets the hook.
void ShowHostPointer(bool shown);
void SetHostPointerHook(void (*hook)(bool shown));

}  // namespace platform
