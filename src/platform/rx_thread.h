// The receive thread: the interrupt side of the PC. It reads the receive
// source (a recording, the capture device, the DSR pin, or nothing), runs it
// through the comparator and calls the receiver's edge and tick handlers under
// the receive lock, in time order. Arm starts it, disarm stops it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/comparator.h"

namespace platform {

// What the thread calls. edge, tick, pending and line_period_units run with
// the receive lock held.
struct RxHandlers {
    void (*edge)(uint16_t count) = nullptr;       // EdgeTimer
    void (*tick)() = nullptr;                     // TickHandler
    uint8_t (*pending)() = nullptr;               // records committed and not yet handled
    uint32_t (*line_period_units)() = nullptr;    // of the current receive mode
    uint32_t (*element_units)() = nullptr;        // the receive mode's element, for the front end (takes the lock)
};

struct RxSource {
    std::string file;     // a recording, played in real time unless fast
    std::string device;   // capture device name ("" the default) when no file
    std::string dsr;      // a serial device whose DSR pin carries the comparator
    bool fast = false;    // as fast as the pump keeps up
    bool use_device = true;  // false: no file and no device means no signal at all
    FilterSetting filter{};
};

// Starts the thread; any running thread is stopped first.
void StartRxThread(const RxSource& source, const RxHandlers& handlers);
void StopRxThread();
bool RxThreadRunning();

// The source was read to its end, the tail ticked out and the ring drained.
bool RxSourceEnded();
// Receive audio time so far, seconds.
double RxAudioSeconds();
// The sample rate of the audio the running (or last) thread reads.
int RxAudioRate();

// The pending count at which a fast source waits for the pump.
inline constexpr uint8_t kFastSourceWaitPending = 14;

}  // namespace platform
