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
}  // namespace platform
