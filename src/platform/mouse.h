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
};

uint16_t MouseReset();                                     // function 0: 0xFFFF present
void MouseSetRatio(int16_t horizontal, int16_t vertical);  // function 15
void MouseSetXRange(int16_t low, int16_t high);            // function 7
void MouseSetYRange(int16_t low, int16_t high);            // function 8
MouseReading MouseRead();                                  // function 3
// The backend's view: screen pixel and buttons (the window sets them).
void SetMouseScreenState(int screen_x, int screen_y, uint16_t buttons);
void ResetMouse();

}  // namespace platform
