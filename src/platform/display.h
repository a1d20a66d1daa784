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

}  // namespace platform
