// Binds the receive kernels to the station's own configuration: the mode
// table in the configuration block, the VIS table, the live CurrentMode and
// OptionFlags, the lamp state bytes and the screen's pixel format.
#include "core/config.h"
#include "rx/rx_state.h"

namespace rx {

void BindStationTables(uint8_t* lamp_states, uint16_t vesa_mode, uint8_t bytes_per_pixel) {
    g_rx_bind.modes = core::g_config.block.ModeTable;
    g_rx_bind.vis = core::kVisCodeTable;
    g_rx_bind.current_mode = &core::g_config.live.CurrentMode;
    g_rx_bind.design_mode = &core::g_config.live.DesignMode;
    g_rx_bind.option_flags = &core::g_config.live.OptionFlags;
    g_rx_bind.lamp_states = lamp_states;
    g_rx_bind.vesa_mode = vesa_mode;
    g_rx_bind.bytes_per_pixel = bytes_per_pixel;
}

}  // namespace rx
