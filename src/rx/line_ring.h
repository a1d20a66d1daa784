// The LineRing: 16 line records handed from the receive side (the decoder
// fills and commits them) to the foreground (the display pump draws and keeps
// them), with the lamp, mode-name and scope requests that travel beside it.
// Everything here is shared between the two sides and touched only under the
// receive lock (platform/rx_lock.h).
#pragma once

#include <cstdint>

namespace rx {

inline constexpr int kRingRecords = 16;
inline constexpr uint16_t kPictureStartMarker = 0xFFFF;

struct LineRecord {
    uint8_t pixels[1280] = {};   // up to 320 pixels in screen format
    uint16_t row = 0;            // picture row 0..255, or kPictureStartMarker
};

struct LineRing {
    LineRecord records[kRingRecords];
    uint8_t write_index = 0;     // advanced only by the decoder
    uint8_t read_index = 0;      // advanced only by the pump
    uint8_t pending = 0;         // committed and not yet handled
    uint16_t write_pos = 0;      // the decoder's byte offset into records[write_index].pixels
};

struct RingRequests {
    uint8_t lamp6 = 0, lamp7 = 0, lamp3 = 0;  // requested states 0..3
    bool lamp_refresh = false;
    bool mode_name_changed = false;           // the receive mode was switched automatically
};

}  // namespace rx
