// The receiver's shared items (ring, requests, scope capture) and the small
// accessors the kernels use to reach the bound tables, settings and lamps.
#include "rx/rx_state.h"

namespace rx {

RxShared g_rx_shared{};
RxBindings g_rx_bind{};

void ResetRxShared() { g_rx_shared = RxShared{}; }

static uint8_t* LampBytes() {
    return g_rx_bind.lamp_states != nullptr ? g_rx_bind.lamp_states : g_rx_shared.lamp_states;
}

void RequestLamp(int lamp, uint8_t state) {
    RingRequests& q = g_rx_shared.requests;
    if (lamp == 3) q.lamp3 = state;
    else if (lamp == 6) q.lamp6 = state;
    else if (lamp == 7) q.lamp7 = state;
    else return;
    q.lamp_refresh = true;
}

uint8_t LampShows(int lamp) {
    if (lamp < 0 || lamp > 9) return 0;
    return LampBytes()[lamp];
}

static uint16_t g_unbound_mode = 0;
static uint16_t g_unbound_flags = 0;

uint16_t LiveCurrentMode() {
    return g_rx_bind.current_mode != nullptr ? *g_rx_bind.current_mode : g_unbound_mode;
}
uint16_t LiveOptionFlags() {
    return g_rx_bind.option_flags != nullptr ? *g_rx_bind.option_flags : g_unbound_flags;
}
void SetLiveCurrentMode(uint16_t mode) {
    (g_rx_bind.current_mode != nullptr ? *g_rx_bind.current_mode : g_unbound_mode) = mode;
}
void SetLiveOptionFlags(uint16_t flags) {
    (g_rx_bind.option_flags != nullptr ? *g_rx_bind.option_flags : g_unbound_flags) = flags;
}

}  // namespace rx
