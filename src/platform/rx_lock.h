// The receive lock: what "interrupts disabled" was on the PC. The receive
// thread holds it around every EdgeTimer and TickHandler run; the foreground
// takes it exactly where the receiver's design disables interrupts.
// Also the commit signal that lets a key wait sleep until a line arrives.
#pragma once

#include <mutex>

namespace platform {

std::mutex& RxMutex();
void DisableInterrupts();   // takes the receive lock
void EnableInterrupts();    // releases it

// Scoped "interrupts disabled".
struct InterruptsOff {
    InterruptsOff() { DisableInterrupts(); }
    ~InterruptsOff() { EnableInterrupts(); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;
};

// The receive side calls this after a handler run that committed a record;
// WaitForCommit returns early when one arrives (or after timeout_ms).
void SignalCommit();
void WaitForCommit(int timeout_ms);

}  // namespace platform
