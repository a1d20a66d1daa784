// The headless display: no window, nothing presented, no events; the
// screen is read back only through screenshots.
#include "platform/display_headless.h"

namespace platform {

DisplayBackend HeadlessDisplay() {
    DisplayBackend backend;
    backend.name        = "headless";
    backend.open        = [] { return true; };
    backend.close       = [] {};
    backend.present     = [] {};
    backend.pump_events = [] {};
    backend.wait_event  = [](int) { return false; };
    return backend;
}

}  // namespace platform
