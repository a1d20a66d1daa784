// Start-up and shutdown of the platform layer in their order: signals,
// memory, video BIOS table, display backend, keyboard and key script.
#pragma once

#include "platform/options.h"

namespace platform {

// 0 ok; 1 a start-up failure (the message is already on standard error).
int Init(const Options& options);
void Shutdown();  // closes the display, writes --screenshot, restores signals

}  // namespace platform
