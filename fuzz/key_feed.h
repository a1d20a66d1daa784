// Key streams for fuzz targets: the keyboard holds only a few keys, so each
// key is handed out when the program waits for one (through the display
// backend's wait hook); after the last, Escapes and then a break end the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display.h"
#include "platform/keyboard.h"

namespace fuzz_keys {

// Queues the key(s) made from keys[*next], advancing *next.
using TakeKey = void (*)(const uint8_t* keys, std::size_t count, std::size_t* next);

struct Feeder {
    const uint8_t* keys = nullptr;
    std::size_t count   = 0;
    std::size_t next    = 0;
    int escapes         = 0;
    TakeKey take        = nullptr;
};
inline Feeder g_feeder;

inline bool Feed(int) {
    Feeder& f = g_feeder;
    if (f.next < f.count) {
        f.take(f.keys, f.count, &f.next);
    } else if (f.escapes++ < 8) {
        platform::QueueKey(27);
    } else {
        platform::RequestBreak();
    }
    return true;
}

// The stream for the next run, with an empty keyboard; the first call also
// puts the feeder in as the display backend.
inline void UseKeys(const uint8_t* keys, std::size_t count, TakeKey take) {
    static const bool installed = [] {
        platform::DisplayBackend backend;
        backend.name       = "fuzz";
        backend.wait_event = Feed;
        platform::UseDisplayBackend(backend);
        return true;
    }();
    (void)installed;
    platform::ResetKeyboard();
    g_feeder = Feeder{keys, count, 0, 0, take};
}

}  // namespace fuzz_keys
