// The PD line pair: a 20 ms sync at 1200 Hz and a 2.08 ms porch at 1500 Hz
// (sent as 1 ms and 1.04 ms ticks, short enough for the tone pipeline's
// 16-bit deadline arithmetic), then Y of the even row, R-Y and B-Y each the
// mean of the two rows' values, and Y of the odd row. Every element ends at
// its exact time from the picture's start, rounded to a clock unit, so no
// line drifts and each line period is within one unit of the published one.
//
// The tone pipeline starts an element's tone at the deadline of the request
// two calls later, its deadlines primed for the header's elements of mode 0's
// pixel time: element j is heard from (the requested times of elements
// 0 .. j + 1) less two header units. With elements of unequal length (1 ms
// sync ticks against pixels of 190 to 532 us) that would move every change of
// tone by the next two elements' lengths against two header units. So each
// tone is handed with the length of the element two before it (the first two
// with the header's unit): every tone is then heard exactly from its own time.
#include <algorithm>
#include <vector>

#include "core/pd_modes.h"
#include "tx/encoder.h"
#include "tx/tone_tables.h"
#include "ui/video.h"

namespace tx {
namespace {

struct PdClock {
    uint64_t t_us = 0;   // since the end of the VIS header
    uint64_t units = 0;  // PdUnits(t_us) at the last element's end
    uint32_t later[2] = {0, 0};  // the last two elements' lengths, not yet handed
};

void Timed(PdClock& c, uint32_t us, uint16_t tone) {
    c.t_us += us;
    const uint64_t end = core::PdUnits(c.t_us);
    SendElement(tone, c.later[0]);
    c.later[0] = c.later[1];
    c.later[1] = static_cast<uint32_t>(end - c.units);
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
    // The header's last two elements, as the pipeline's deadlines stand.
    clock.later[0] = clock.later[1] = core::g_config.block.ModeTable[0].PixelTime;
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

namespace {

constexpr int kWindowWidth = 319;
constexpr int kWindowHeight = 256;
constexpr int kMarkerEnd = 316;

// The TX-window as T found it, and the progress marker over it: the dashed
// orange line on the window row of the line pair being sent (the picture sent
// is a copy, so the marker never reaches the air).
struct PdMarker {
    std::vector<uint8_t> window;  // kWindowWidth x kWindowHeight x 3
    int lines = 1;                // transmitted lines
    int row = -1;                 // window row carrying the marker, -1 none
    void (*outer)(int row) = nullptr;
};
PdMarker g_marker;

void RepaintMarkerRow() {
    const int row = g_marker.row;
    if (row < 0 || g_marker.window.empty()) return;
    for (int x = 2; x < kMarkerEnd; x += 4)
        for (int d = 0; d < 2; ++d) {
            const uint8_t* p =
                &g_marker.window[(static_cast<std::size_t>(row) * kWindowWidth + static_cast<std::size_t>(x + d)) * 3];
            ui::PutPixel(x + d, kWindowTop + row, p[0], p[1], p[2]);
        }
    g_marker.row = -1;
}

void MarkLine(int line) {
    if (line >= 0 && line < g_marker.lines) {
        const int row = line * kWindowHeight / g_marker.lines;
        if (row != g_marker.row) {
            RepaintMarkerRow();
            if (row != 0) {
                for (int x = 2; x < kMarkerEnd; x += 4)
                    for (int d = 0; d < 2; ++d) ui::PutPixel(x + d, kWindowTop + row, 255, 64, 0);
                g_marker.row = row;
            }
        }
    }
    if (g_marker.outer != nullptr) g_marker.outer(line);
}

// Source position of destination pixel d of n (pixel centres aligned) over a
// source of m, in 1/256 pixel, kept inside the source.
int64_t SourceAt(int d, int n, int m) {
    const int64_t p = ((2 * static_cast<int64_t>(d) + 1) * m * 256) / (2 * static_cast<int64_t>(n)) - 128;
    return std::clamp<int64_t>(p, 0, static_cast<int64_t>(m - 1) * 256);
}

std::vector<uint8_t> ReadWindow() {
    std::vector<uint8_t> window(static_cast<std::size_t>(kWindowWidth) * kWindowHeight * 3);
    for (int y = 0; y < kWindowHeight; ++y)
        for (int x = 0; x < kWindowWidth; ++x) {
            const uint32_t c = ui::GetPixel(x, kWindowTop + y);
            uint8_t* p = &window[(static_cast<std::size_t>(y) * kWindowWidth + static_cast<std::size_t>(x)) * 3];
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
        }
    return window;
}

}  // namespace

void WindowToPdPicture(int pd, PdPicture* out) {
    const core::PdMode& m = core::kPdModes[std::clamp(pd, 0, core::kPdModeCount - 1)];
    const std::vector<uint8_t> window = ReadWindow();
    out->width = m.width;
    out->height = m.height;
    out->rgb.assign(static_cast<std::size_t>(m.width) * m.height * 3, 0);
    for (int y = 0; y < m.height; ++y) {
        const int64_t sy = SourceAt(y, m.height, kWindowHeight);
        const auto y0 = static_cast<std::size_t>(sy >> 8);
        const std::size_t y1 = std::min<std::size_t>(y0 + 1, kWindowHeight - 1);
        const int64_t fy = sy & 0xFF;
        for (int x = 0; x < m.width; ++x) {
            const int64_t sx = SourceAt(x, m.width, kWindowWidth);
            const auto x0 = static_cast<std::size_t>(sx >> 8);
            const std::size_t x1 = std::min<std::size_t>(x0 + 1, kWindowWidth - 1);
            const int64_t fx = sx & 0xFF;
            const uint8_t* a = &window[(y0 * kWindowWidth + x0) * 3];
            const uint8_t* b = &window[(y0 * kWindowWidth + x1) * 3];
            const uint8_t* c = &window[(y1 * kWindowWidth + x0) * 3];
            const uint8_t* d = &window[(y1 * kWindowWidth + x1) * 3];
            uint8_t* to = &out->rgb[(static_cast<std::size_t>(y) * m.width + static_cast<std::size_t>(x)) * 3];
            for (int k = 0; k < 3; ++k) {
                const int64_t top = a[k] * (256 - fx) + b[k] * fx;
                const int64_t bottom = c[k] * (256 - fx) + d[k] * fx;
                to[k] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy + 32768) >> 16);
            }
        }
    }
}

bool TransmitCurrentMode() {
    const int pd = core::PdOfMode(core::g_config.live.CurrentMode);
    if (pd < 0 || g_enc.pd >= 0) return Transmit();
    DrawHeaderStrip(core::PdModeRecord(pd), core::PdStationMode(pd));
    PdPicture picture;
    WindowToPdPicture(pd, &picture);
    g_marker = PdMarker{};
    g_marker.window = ReadWindow();
    g_marker.lines = core::kPdModes[pd].height / 2;
    g_marker.outer = g_enc.progress;
    g_enc.progress = MarkLine;
    g_enc.pd = pd;
    g_enc.pd_picture = &picture;
    const bool sent = Transmit();
    RepaintMarkerRow();
    g_enc.progress = g_marker.outer;
    g_marker = PdMarker{};
    g_enc.pd = -1;
    g_enc.pd_picture = nullptr;
    return sent;
}

}  // namespace tx
