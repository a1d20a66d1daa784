// The tone generator: EmitElement keeps each element's deadline against the
// 32-bit down-counting clock and changes the divisor only at half-period
// boundaries, with a Blend transition, three calls behind the request.
// Takes T0 and DUR from the encoder; hands divisors to the output stage.
#pragma once

#include <cstdint>

namespace tx {

struct PipelineState {
    uint16_t T0 = 795, T1 = 795, T2 = 795, T3 = 795;  // T3 oldest
    uint16_t D = 0;              // divisor loaded last
    uint32_t DL = 0;             // deadline of the current element (clock value)
    uint32_t DUR = 1;            // duration of the current element, clock units
    uint32_t clock = 0xFFFFFFFF;
    uint16_t previous_reading = 0xFFFF;
    uint64_t previous_position = 0;   // a reading at the same instant is no wrap
    bool txd_toggle = false;
    uint64_t elements = 0;       // EmitElement calls of this transmission
    uint64_t skipped = 0;        // calls that found their deadline passed
};
extern PipelineState g_pipe;
void ResetPipeline();

// Half period of divisor d in clock units (0 counts as 65 536).
constexpr uint32_t DivisorUnits(uint16_t d) { return d == 0 ? 65536u : d; }

// Step 3 of a transmission: all four tones 795, the clock at 0xFFFFFFFF with
// the previous reading 0xFFFF, D the divisor the output stage holds.
void StartPipeline(uint16_t loaded_divisor, bool txd_toggle, uint32_t first_deadline,
                   uint32_t dur);
// Latches channel 0 and applies the wrap rule.
uint32_t ReadClock();
// Blocks until the element is over; T0 and DUR set by the caller.
void EmitElement();

}  // namespace tx
