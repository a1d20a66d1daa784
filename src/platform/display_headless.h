// The headless display: the screen lives only in memory, nothing is shown,
// no window events arrive.
#pragma once

#include "platform/display.h"

namespace platform {
DisplayBackend HeadlessDisplay();
}  // namespace platform
