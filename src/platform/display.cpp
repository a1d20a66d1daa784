// The display backend in use and the present pacing: key polls present at
// most about 60 times a second, PresentNow at once.
// Takes the backend chosen at start-up; hands the surface to it.
#include "platform/display.h"

#include "platform/clock.h"
#include "platform/display_headless.h"
#include "platform/surface.h"

namespace platform {

DisplayBackend g_display = HeadlessDisplay();

namespace {
struct DisplayState {
    bool open                   = false;
    uint64_t last_present_units = 0;
};
DisplayState g_display_state;
}  // namespace

void UseDisplayBackend(const DisplayBackend& backend) {
    DisplayClose();
    g_display       = backend;
    g_display_state = DisplayState{};
}

bool DisplayOpen() {
    if (g_display_state.open) return true;
    if (g_display.open != nullptr && !g_display.open()) return false;
    g_display_state.open = true;
    return true;
}

void DisplayClose() {
    if (!g_display_state.open) return;
    if (g_display.close != nullptr) g_display.close();
    g_display_state.open = false;
}

void PresentNow() {
    if (!g_display_state.open || g_display.present == nullptr) return;
    g_display.present();
    g_display_state.last_present_units = MonotonicUnits();
}

void PresentThrottled() {
    if (!g_display_state.open || g_display.present == nullptr) return;
    const uint64_t now = MonotonicUnits();
    if (now - g_display_state.last_present_units >= kClockUnitsPerSecond / 60) PresentNow();
}

void PumpEvents() {
    if (g_display.pump_events != nullptr) g_display.pump_events();
}

// Room for the window manager's title bar above a window.
constexpr int kTitleBarAllowance = 40;
constexpr int kMaxWindowScale    = 8;

int DefaultWindowScale(int usable_width, int usable_height) {
    int scale = 1;
    for (int k = 2; k <= kMaxWindowScale; ++k) {
        if (kSurfaceWidth * k <= usable_width &&
            kSurfaceHeight * k + kTitleBarAllowance <= usable_height)
            scale = k;
    }
    return scale;
}

int FullScreenScale(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const int across = width / kSurfaceWidth;
    const int down   = height / kSurfaceHeight;
    return across < down ? across : down;
}

}  // namespace platform
