// The SDL2 window display: a streaming texture in the surface's own layout,
// scaled by an integer factor with nearest-neighbour pixels, Alt-Enter for
// full screen, keyboard and window events turned into BIOS keys and breaks.
#pragma once

#include "platform/display.h"

namespace platform {
// Starts SDL's video subsystem; false with a message when no display can be
// used (for instance SDL fell back to "offscreen" without DISPLAY).
bool SdlDisplayInit(int scale, bool fullscreen);
void SdlDisplayShutdown();
DisplayBackend SdlDisplay();

// For tests: queue the events a window system sends for one key press (the
// key-down, its text when `text` is not null, the key-up when `release`) with
// the given modifiers held; false when SDL does not know the key name.
bool SdlInjectKey(const char* sdl_key_name, bool shift, bool ctrl, bool alt, const char* text,
                  bool release);
void SdlInjectWindowClose();
}  // namespace platform
