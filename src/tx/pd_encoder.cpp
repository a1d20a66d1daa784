// The PD line pair: a 20 ms sync at 1200 Hz and a 2.08 ms porch at 1500 Hz
// (sent as 1 ms and 1.04 ms ticks, short enough for the tone pipeline's
// 16-bit deadline arithmetic), then Y of the even row, R-Y and B-Y each the
// mean of the two rows' values, and Y of the odd row. Every element ends at
// its exact time from the picture's start, rounded to a clock unit, so no
// line drifts and each line period is within one unit of the published one.
#include <algorithm>
#include <vector>

#include "core/pd_modes.h"
#include "tx/encoder.h"
#include "tx/tone_tables.h"

namespace tx {
namespace {

struct PdClock {
    uint64_t t_us = 0;   // since the end of the VIS header
    uint64_t units = 0;  // PdUnits(t_us) at the last element's end
};

void Timed(PdClock& c, uint32_t us, uint16_t tone) {
    c.t_us += us;
    const uint64_t end = core::PdUnits(c.t_us);
    SendElement(tone, static_cast<uint32_t>(end - c.units));
    c.units = end;
}

}  // namespace

void SendPd() {
    const int pd = std::clamp(g_enc.pd, 0, core::kPdModeCount - 1);
    const core::PdMode& m = core::kPdModes[pd];
    const PdPicture& p = *g_enc.pd_picture;
    const std::size_t w = m.width;
    SendVisHeader(core::PdVisByte(pd));
    // A picture of another size (never from the tools) is sent grey.
    const bool fits = p.width == m.width && p.height == m.height &&
                      p.rgb.size() == static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3;
    std::vector<uint8_t> y0(w, 128), y1(w, 128), ry(w, 128), by(w, 128);
    PdClock clock;
    for (int n = 0; n < m.height / 2; ++n) {
        g_enc.r = n;
        for (int i = 0; i < 20; ++i) {
            Timed(clock, core::kPdSyncUs / 20, kTone1200);
            if (i == 2 && PollTransmitKey() != 0) {
                StopTransmission();
                return;
            }
        }
        Timed(clock, core::kPdPorchUs / 2, kTone1500);
        Timed(clock, core::kPdPorchUs / 2, kTone1500);
        if (fits) {
            const uint8_t* even = &p.rgb[static_cast<std::size_t>(2 * n) * w * 3];
            const uint8_t* odd  = even + w * 3;
            for (std::size_t x = 0; x < w; ++x) {
                const uint8_t* a = even + 3 * x;
                const uint8_t* b = odd + 3 * x;
                y0[x] = Luminance(a[0], a[1], a[2]);
                y1[x] = Luminance(b[0], b[1], b[2]);
                ry[x] = static_cast<uint8_t>((ChromaValue(a[0], y0[x], 14) + ChromaValue(b[0], y1[x], 14)) / 2);
                by[x] = static_cast<uint8_t>((ChromaValue(a[2], y0[x], 18) + ChromaValue(b[2], y1[x], 18)) / 2);
            }
        }
        for (const std::vector<uint8_t>* scan : {&y0, &ry, &by, &y1})
            for (std::size_t x = 0; x < w; ++x) Timed(clock, m.pixel_us, PixelToneTable[(*scan)[x]]);
        if (TransmissionOverBudget()) {
            StopTransmission();
            return;
        }
    }
}

}  // namespace tx
