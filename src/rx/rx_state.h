// The receiver's shared items and its bindings to the rest of the station:
// the LineRing with its requests (lamps, mode name), the scope capture
// buffers, and where the kernels find the mode table, the live settings, the
// lamp state bytes and the screen's pixel format. The foreground reads and
// writes everything in RxShared only under the receive lock.
#pragma once

#include <cstdint>

#include "core/config.h"
#include "rx/line_ring.h"

namespace rx {

enum class ScopeKind : uint8_t { None = 0, A = 1, B = 2 };

inline constexpr int kScopeSamples = 500;
inline constexpr int kScopeColumns = 160;

// What the decoder captures for the signal scope (one sample per DecodeSample);
// the pump's shown arrays, bin counts and drawing are the scope's own.
struct ScopeCapture {
    ScopeKind kind = ScopeKind::None;
    uint8_t sample_ring[kScopeSamples] = {};  // histogram bins 7..92 (A)
    uint16_t ring_index = 0;                  // 0..499, the slot written last
    uint8_t trace[kScopeColumns] = {};        // v / 7 per column (B)
    uint16_t current_column = 0;              // 0..159, the column written last
};

struct RxShared {
    LineRing ring{};
    RingRequests requests{};
    ScopeCapture scope{};
    uint8_t lamp_states[10] = {};  // used when no lamp table is bound
};

// Where the kernels read the station's tables and settings. The foreground
// binds the real ones at start-up (BindStationTables); tests bind their own.
struct RxBindings {
    core::ModeRecord* modes = nullptr;        // 27 records
    const uint8_t (*vis)[10] = nullptr;       // 27 VisCodeTable records
    uint16_t* current_mode = nullptr;         // live CurrentMode
    uint16_t* option_flags = nullptr;         // live OptionFlags
    uint8_t* lamp_states = nullptr;           // 10 lamp state bytes as last drawn
    uint16_t vesa_mode = 273;                 // 272 15-bit, 273 16-bit, 274 24-bit
    uint8_t bytes_per_pixel = 2;              // 2, 3 or 4
    uint16_t* design_mode = nullptr;          // live DesignMode (kept while a PD mode is current)
};

extern RxShared g_rx_shared;
extern RxBindings g_rx_bind;

void ResetRxShared();   // fresh ring, requests and scope capture
// Points the kernels at core::g_config, core::kVisCodeTable and the given lamp
// bytes and pixel format.
void BindStationTables(uint8_t* lamp_states, uint16_t vesa_mode, uint8_t bytes_per_pixel);

// Lamp requests to the display pump: set the requested state and the refresh flag.
void RequestLamp(int lamp, uint8_t state);   // lamps 3, 6 and 7
uint8_t LampShows(int lamp);                 // the lamp's state byte
uint16_t LiveCurrentMode();
uint16_t LiveOptionFlags();
void SetLiveCurrentMode(uint16_t mode);
void SetLiveOptionFlags(uint16_t flags);

}  // namespace rx
