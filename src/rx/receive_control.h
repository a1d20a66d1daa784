// Receive control: bringing the receiver up and down, the display pump that
// carries finished lines to the screen and the received-picture stack, and
// the key wait that keeps it running under every menu, dialog and tool.
#pragma once

#include <cstdint>

namespace rx {

int WaitKey();          // next key code (0 for an extended key), pumping while none waits
void DisplayPump();     // returns at once when the receiver is not active
void StartReceiver();
void StopReceiver();
void ResyncLine();              // F1 while receiving
void RestartPicture();          // F2 while receiving
void ToggleFreeRunReceiving();  // F3 while receiving

}  // namespace rx
