// Random mode tables through the transmitter: the input's bytes replace the
// ModeTable (and pick the current mode, 27 to 33 the PD modes, whose times
// follow the table's mode 0); the transmission of a test picture is rendered
// into memory, capped at two seconds of audio per input. Any record must end,
// stay inside every buffer and never divide by zero.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/config.h"
#include "core/state.h"
#include "tx/encoder.h"
#include "tx/output_stage.h"
#include "tx/transmit.h"
#include "ui/video.h"

namespace {

bool g_ready = false;
volatile int64_t g_sink = 0;

void SetUp() {
    ui::UseVideoMode(274, 4);
    for (int y = 182; y <= 437; ++y)
        for (int x = 0; x < 320; ++x)
            ui::PutPixel(x, y, static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(x ^ y));
    g_ready = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_ready) SetUp();
    core::ResetConfigState();
    core::g_config.block = core::DefaultImage();
    std::memcpy(core::g_config.block.ModeTable, data, size < core::kModeTableSize ? size : core::kModeTableSize);
    core::TakeLiveCopies();
    core::g_config.live.CurrentMode = size > core::kModeTableSize ? data[core::kModeTableSize] : 0;
    if (size > core::kModeTableSize + 1) core::g_config.live.OptionFlags = data[core::kModeTableSize + 1];
    tx::ResetEncoder();
    tx::ResetOutputState();
    tx::g_enc.max_units = 2ull * 2386364;
    std::vector<int16_t> samples;
    tx::RenderToSamples(44100, samples);
    int64_t sum = 0;
    for (int16_t s : samples) sum += s;
    g_sink = g_sink + sum + static_cast<int64_t>(samples.size());
    return 0;
}
