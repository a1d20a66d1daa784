// The original hardware comparator on a serial port's DSR pin: modem-line
// changes waited for with TIOCMIWAIT, time-stamped on the monotonic clock and
// handed to the sink as edges between the ticks.
#pragma once

#include <atomic>
#include <string>

#include "platform/comparator.h"

namespace platform {

// Runs until stop is set. A device that cannot be opened or watched gives
// ticks only, with one message on standard error.
void RunDsrSource(const std::string& path, std::atomic<bool>& stop, const ComparatorSink& sink);

}  // namespace platform
