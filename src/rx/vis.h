// VIS and leader watcher: run after every sample; recognises the VIS header
// (leader, start bit, eight bits), switches to the mode it names when VIS
// detection is on, restarts the picture at the header's end, and restarts it
// on a long steady sync-level tone.
#pragma once

#include <cstdint>

namespace rx {

enum class VisPhase : uint8_t {
    Idle = 1, Collecting = 2, BitError = 3, Decoded = 4, OtherMode = 5, Unknown = 6, Done = 7,
};

struct VisState {
    uint8_t leader_state = 1;     // 1..5
    uint16_t leader_count = 0;
    uint16_t high_count = 0;
    uint16_t low_count = 0;
    VisPhase vis = VisPhase::Idle;
    uint16_t threshold = 384;
    uint16_t bit_sums[12] = {};   // sums, then means, of v per bit; 0 the start bit
    uint16_t bit_index = 0;
    uint16_t bit_sample_count = 0;  // samples summed into the running bit
    uint32_t bit_units = 0;         // clock units of the running bit so far
    uint16_t sample_units = 0;      // length of the sample being decoded
    uint16_t vis_sample_count = 0;
    uint8_t vis_code = 0;
};

extern VisState g_vis;

void VisWatcher();
void ResetVisState();                 // VIS state idle, bit sums cleared
// Mode 0..23 of a listed byte or of a sent byte with only its parity bit
// wrong, or -1 for an unknown byte.
int VisModeForByte(uint8_t vis_byte);

}  // namespace rx
