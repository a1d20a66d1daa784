// The display backend in use (a window or none), chosen at start-up as a
// struct of function pointers: open when a graphics mode is set, present the
// surface, pump window events into the keyboard, close at mode restore.
#pragma once

#include <cstdint>

namespace platform {

struct DisplayBackend {
    const char* name      = "none";
    bool (*open)()        = nullptr;  // the surface layout is already set
    void (*close)()       = nullptr;
    void (*present)()     = nullptr;  // show the surface as it is now
    void (*pump_events)() = nullptr;  // window events -> keyboard, breaks
    // Waits for a window event up to timeout_ms; false when the backend has
    // nothing to wait on (the caller sleeps instead).
    bool (*wait_event)(int timeout_ms) = nullptr;
};

extern DisplayBackend g_display;
void UseDisplayBackend(const DisplayBackend& backend);

bool DisplayOpen();
void DisplayClose();
// Presents when the last present is at least 1/60 s old (key polls call it).
void PresentThrottled();
// Presents at once, for callers that must show progress (transmission).
void PresentNow();
void PumpEvents();

// The window scale a screen's usable area (the desktop without its panels)
// takes: the largest whole factor, 1 to 8, whose window with its title bar
// fits; 1 when not even that fits.
int DefaultWindowScale(int usable_width, int usable_height);
// The largest whole factor at which the 640 x 480 screen fits a full screen
// of w x h; 0 when it does not fit at all (then it is fitted keeping its aspect).
int FullScreenScale(int width, int height);

}  // namespace platform
