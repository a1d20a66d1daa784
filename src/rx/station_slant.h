// The station's automatic slant correction: the receive thread keeps the
// comparator's edges; each picture is measured as it comes in, and one whose
// clock is off is decoded again from its header out of the kept edges at the
// corrected clock before it ends, so that the RX-window, the stack and AUTO
// SAVE get the straight picture (the slanted first decoding is drawn over
// row by row and never ends as a picture).
#pragma once

#include "platform/rx_thread.h"

namespace rx {

// Fresh state and the thread's slant handlers when the setting is on (else
// the handlers stay null); call before the thread starts.
void StationSlantStart(platform::RxHandlers* handlers, bool on);
// After the thread has stopped: the plain sample sink again.
void StationSlantStop();
// The picture in progress is not to be decoded again (F2 starts a new one
// where the operator says); under the receive lock.
void StationSlantForget();
// Pictures decoded again so far (for the tests' look at the station).
int StationSlantCorrections();

}  // namespace rx
