// The mouse driver stand-in: functions 0, 3, 7, 8 and 15 of interrupt 33h
// over the screen position the window reports (x reported as 4 x column).
#include "platform/mouse.h"

#include <algorithm>

namespace platform {
namespace {
// Keeps one global mouse state that the host side writes and the program reads. The window backend
// or a key script stores screen pixels and buttons as they come; MouseRead scales and clamps them
// at each read, so a changed range also applies to a position stored earlier. The host pointer
// hook lies outside this state, and neither reset clears it.
struct MouseState {
    int screen_x     = 0;
    int screen_y     = 0;
    uint16_t buttons = 0;
    int16_t x_low    = 0;
    int16_t x_high   = 639 * 4;
    int16_t y_low    = 0;
    int16_t y_high   = 479;
    bool in_window   = true;
    uint32_t reads   = 0;
};
MouseState g_mouse;
void (*g_pointer_hook)(bool shown) = nullptr;
}  // namespace

// The ranges go back to their defaults, but position, buttons and window presence describe the
// host's pointer and survive. The read count survives too, so a script waiting for it to grow does
// not see it fall to 0.
uint16_t MouseReset() {
    const MouseState keep_position = g_mouse;
    g_mouse                        = MouseState{};
    g_mouse.screen_x               = keep_position.screen_x;
    g_mouse.screen_y               = keep_position.screen_y;
    g_mouse.buttons                = keep_position.buttons;
    g_mouse.in_window              = keep_position.in_window;
    g_mouse.reads                  = keep_position.reads;
    return 0xFFFF;
}

void MouseSetRatio(int16_t, int16_t) {}  // the window moves in screen pixels

// The bounds are sorted because std::clamp in MouseRead needs low <= high.
void MouseSetXRange(int16_t low, int16_t high) {
    g_mouse.x_low  = std::min(low, high);
    g_mouse.x_high = std::max(low, high);
}

void MouseSetYRange(int16_t low, int16_t high) {
    g_mouse.y_low  = std::min(low, high);
    g_mouse.y_high = std::max(low, high);
}

MouseReading MouseRead() {
    MouseReading reading;
    ++g_mouse.reads;
    const int raw_x = g_mouse.screen_x * 4;
    // With the default ranges, screen_x 700 gives raw_x 2800, above 639 * 4 = 2556: inside is
    // false while x still reads 2556.
    reading.inside  = g_mouse.in_window && raw_x >= g_mouse.x_low && raw_x <= g_mouse.x_high &&
                     g_mouse.screen_y >= g_mouse.y_low && g_mouse.screen_y <= g_mouse.y_high;
    reading.x = static_cast<int16_t>(std::clamp(
        g_mouse.screen_x * 4, static_cast<int>(g_mouse.x_low), static_cast<int>(g_mouse.x_high)));
    reading.y = static_cast<int16_t>(std::clamp(g_mouse.screen_y, static_cast<int>(g_mouse.y_low),
                                                static_cast<int>(g_mouse.y_high)));
    reading.buttons = g_mouse.buttons;
    return reading;
}

void SetMouseScreenState(int screen_x, int screen_y, uint16_t buttons) {
    // Kept unclamped: a pointer beside the screen is outside the ranges.
    g_mouse.screen_x = std::clamp(screen_x, -4096, 4096);
    g_mouse.screen_y = std::clamp(screen_y, -4096, 4096);
    g_mouse.buttons  = buttons;
    g_mouse.in_window = true;
}

void MouseLeftWindow() {
    g_mouse.in_window = false;
}

void MouseButtonsReleased() {
    g_mouse.buttons = 0;
}

void ResetMouse() {
    g_mouse = MouseState{};
}

// Passing through SetMouseScreenState also brings a pointer that had left the window back in; held
// buttons stay held.
void ScriptMouseMove(int screen_x, int screen_y) {
    SetMouseScreenState(screen_x, screen_y, g_mouse.buttons);
}

void ScriptMouseButton(uint16_t bit, bool down) {
    g_mouse.buttons = static_cast<uint16_t>(down ? g_mouse.buttons | bit : g_mouse.buttons & ~bit);
}

uint32_t MouseReadCount() {
    return g_mouse.reads;
}

void ShowHostPointer(bool shown) {
    if (g_pointer_hook != nullptr) g_pointer_hook(shown);
}

void SetHostPointerHook(void (*hook)(bool shown)) {
    g_pointer_hook = hook;
}

}  // namespace platform
