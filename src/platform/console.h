// The text console of start-up: messages to standard output word for word,
// the bell as a separate output, and the one-key waits before the window.
#pragma once

namespace platform {

void ConsoleWrite(const char* text);
void ConsoleBell();  // the character 7 on its own
// A key wait of start-up: the key script's next key, else a key from the
// terminal when there is one, else returns at once (0).
int ConsoleWaitKey();

}  // namespace platform
