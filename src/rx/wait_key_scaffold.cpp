// Temporary key wait until the display pump exists: plain keyboard read.
#include "platform/keyboard.h"
#include "rx/receive_control.h"

namespace rx {
int WaitKey() { return platform::ReadKey(); }
void DisplayPump() {}
}  // namespace rx
