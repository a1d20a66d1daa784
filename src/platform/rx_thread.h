// The receive thread: the interrupt side of the PC. It reads the receive
// source (a recording, the capture device, the DSR pin, or nothing), runs it
// through the comparator and calls the receiver's edge and tick handlers under
// the receive lock, in time order. Arm starts it, disarm stops it.
#pragma once

#include <cstddef>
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
    // What the receiver tells the front end before each piece (each takes the lock).
    ComparatorHints front;
    // Automatic slant correction; null: none, no edges kept. These run with
    // the lock held. after: once after each edge or tick, with the input
    // index it came from; asks for the kept edges again (kRxReplay, from
    // *from_index at clock scale *scale) or a new scale for the input to
    // come (kRxScale). replay_ended: the replay has come to the present; may
    // ask for a scale. source_end: a recording and its tail have ended (a
    // replay asked there gets a tail of its own). keep_from: the oldest input index whose edges must be
    // kept; edges_lost: more edges than kMaxKeptEdges were wanted.
    int (*after)(double input_index, bool replaying, double* from_index, double* scale) = nullptr;
    int (*replay_ended)(double* scale) = nullptr;
    int (*source_end)(double* from_index, double* scale) = nullptr;  // the recording's tail has run out
    double (*keep_from)() = nullptr;
    void (*edges_lost)() = nullptr;
};

inline constexpr int kRxReplay = 1;
inline constexpr int kRxScale = 2;
inline constexpr std::size_t kMaxKeptEdges = std::size_t{1} << 22;  // about fifteen minutes of a 2300 Hz tone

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

// The pending count at which a fast source waits for the pump. The ring
// holds 16 records and one handler run may commit up to ten: a PD
// picture's last rows, its grey bottom margin and the end marker.
inline constexpr uint8_t kFastSourceWaitPending = 6;

}  // namespace platform
