// EmitElement and the clock it keeps time with.
#include "tx/tone_pipeline.h"

#include "tx/output_stage.h"
#include "tx/tone_tables.h"

namespace tx {

PipelineState g_pipe;
void ResetPipeline() { g_pipe = PipelineState{}; }

void StartPipeline(uint16_t loaded_divisor, bool txd_toggle, uint32_t first_deadline,
                   uint32_t dur) {
    g_pipe = PipelineState{};
    g_pipe.D = loaded_divisor;
    g_pipe.txd_toggle = txd_toggle;
    g_pipe.DL = first_deadline;
    g_pipe.DUR = dur;
    g_pipe.previous_position = 0;  // the stream starts at position 0
}

namespace {
// Clock differences are compared as signed 32-bit values, so a transmission
// repeated past the 32-bit wrap (about 30 minutes) keeps its timing.
bool Below(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
}  // namespace

uint32_t ReadClock() {
    const uint64_t pos = g_output.backend.position ? g_output.backend.position() : 0;
    const auto reading = static_cast<uint16_t>(0xFFFFu - (pos & 0xFFFFu));
    if (reading >= g_pipe.previous_reading && pos != g_pipe.previous_position) {
        g_pipe.clock -= 0x10000u;
    }
    g_pipe.clock = (g_pipe.clock & 0xFFFF0000u) | reading;
    g_pipe.previous_reading = reading;
    g_pipe.previous_position = pos;
    return g_pipe.clock;
}

void EmitElement() {
    PipelineState& p = g_pipe;
    if (p.DUR == 0) p.DUR = 1;  // an element lasts at least one clock unit
    ++p.elements;
    uint32_t clock = ReadClock();
    if (Below(clock, p.DL)) {
        ++p.skipped;
    } else {
        for (;;) {
            if (g_output.backend.wait_boundary) g_output.backend.wait_boundary();
            if (p.txd_toggle) FlipTxdBreak();
            clock = ReadClock();
            const uint32_t e = clock - DivisorUnits(p.D);
            const uint32_t dur = p.DUR;
            uint16_t next = p.T0;
            if (!Below(e, p.DL)) {
                next = Blend(p.T3, p.T2, static_cast<int32_t>(e - p.DL));
            } else if (!Below(e + dur, p.DL)) {
                next = Blend(p.T2, p.T1, static_cast<int32_t>(e + dur - p.DL));
            } else if (Below(p.DL, e + 2 * dur)) {
                next = Blend(p.T1, p.T0, static_cast<int32_t>(e + 2 * dur - p.DL));
            }
            p.D = next;
            LoadToneDivisor(next);
            if (Below(clock, p.DL)) break;
            if (!g_output.backend.wait_boundary) break;  // no timer: nothing can advance
        }
    }
    p.DL -= p.DUR;
    p.T3 = p.T2;
    p.T2 = p.T1;
    p.T1 = p.T0;
}

}  // namespace tx
