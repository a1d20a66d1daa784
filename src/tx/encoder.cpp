// The encoder's line structures over the TX-window: Martin, Scottie, SC-2,
// black and white, Robot colour and the SC-1 colour header; each element
// goes to EmitElement (or a test's element hook).
#include "tx/encoder.h"

#include <algorithm>
#include <cstring>

#include "core/pd_modes.h"
#include "core/state.h"
#include "platform/keyboard.h"
#include "tx/output_stage.h"
#include "tx/tone_pipeline.h"
#include "tx/tone_tables.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace tx {

// Turns the picture in the TX-window into a stream of timed tones, with all progress kept in the
// one global g_enc. Transmit resets the per-run state, draws the header strip, keys PTT, primes
// the pipeline and starts the output, then runs SendPicture or SendPd until no repeat is wanted.
// SendPicture derives the column and row steps, sends the VIS header and picks a line routine by
// ModeType. The line routines read pixels back from the screen and pass tones through Element,
// while TickPhase checks for a stop during each sync.
EncoderState g_enc;
void ResetEncoder() { g_enc = EncoderState{}; }

namespace {

constexpr int kScanEnd = 319;   // column 319 (the divider) is never sent
constexpr int kMarkerEnd = 316;
constexpr uint32_t kPrimedCalls = 3;  // the pipeline's lag: a tone is heard three calls after its request

// One element: the tone and duration go into the pipeline.
void Element(uint16_t tone, uint32_t dur) {
    // A zero duration is raised to 1 so that an element takes some time. The sum is kept before
    // the hook test, so the time budget also works when a test takes the elements.
    if (dur == 0) dur = 1;
    g_enc.units_sent += dur;
    if (g_enc.element_hook) {
        g_enc.element_hook(tone, dur);
        return;
    }
    g_pipe.T0 = tone;
    g_pipe.DUR = dur;
    EmitElement();
}

// Pixels after column bumpx run one unit longer, which lets a scan's total length fall between
// whole multiples of PixelTime. With PixelTime 100, bumpx 160 and steps of 1, columns 0 to 160
// take 100 units and columns 161 to 318 take 101.
uint32_t PixelDur(bool bumped) {
    return static_cast<uint32_t>(g_enc.mode.PixelTime) + (bumped ? 1u : 0u);
}
uint32_t TickDur() { return g_enc.mode.TickTime; }

// A max_units of 0 means no limit. The check is made between phases or lines, so a transmission
// can run somewhat past the budget before it stops.
bool OverBudget() { return g_enc.max_units != 0 && g_enc.units_sent >= g_enc.max_units; }

// The pixel comes from the screen itself, with red in bits 16 to 23, green in 8 to 15 and blue in
// 0 to 7. Row r must be read before Marker paints on it, or the orange dashes would be
// transmitted.
void ReadPixel(int x, int r) {
    const uint32_t p = ui::GetPixel(x, kWindowTop + r);
    const auto i = static_cast<std::size_t>(x);
    g_enc.red[i] = static_cast<uint8_t>(p >> 16);
    g_enc.green[i] = static_cast<uint8_t>(p >> 8);
    g_enc.blue[i] = static_cast<uint8_t>(p);
}

// Marker restores the old marker row from these copies, so they may be replaced only after that
// row has been repainted.
void CopyRowToPrevious() {
    g_enc.prev_red = g_enc.red;
    g_enc.prev_green = g_enc.green;
    g_enc.prev_blue = g_enc.blue;
}

// The dashed progress line: orange on row r at the dash columns, and the
// previous marker row's dash at x | 2 repainted from the previous-row copies.
void Marker(int x, int r) {
    // Bit 1 of x splits the columns into groups of four. At x = 4 the call restores column 6 of
    // the old marker row, and at x = 6 it paints column 6 of row r.
    if (x >= kMarkerEnd || x < 0) return;
    if (x & 2) {
        ui::PutPixel(x, kWindowTop + r, 255, 64, 0);
    } else if (g_enc.marker_prev_row >= 0) {
        const auto c = static_cast<std::size_t>(x | 2);
        ui::PutPixel(x | 2, kWindowTop + g_enc.marker_prev_row, g_enc.prev_red[c], g_enc.prev_green[c],
                     g_enc.prev_blue[c]);
    }
}

// Repaints every dash of the last marker row from the given buffers.
void RepaintMarkerRow(const std::array<uint8_t, 320>& rr, const std::array<uint8_t, 320>& gg,
                      const std::array<uint8_t, 320>& bb) {
    const int row = g_enc.marker_prev_row;
    if (row < 0) return;
    for (int x = 0; x < kMarkerEnd; x += g_enc.xstep) {
        if ((x & 2) == 0) continue;
        const auto c = static_cast<std::size_t>(x);
        ui::PutPixel(x, kWindowTop + row, rr[c], gg[c], bb[c]);
    }
}
// The caller must pick the buffers that hold the marker row. That is the previous-row copies at
// the start of a line, but the current arrays in Scottie, whose sync comes after the marker and
// before the copy.
void RepaintFromPrevious() { RepaintMarkerRow(g_enc.prev_red, g_enc.prev_green, g_enc.prev_blue); }
void RepaintFromCurrent() { RepaintMarkerRow(g_enc.red, g_enc.green, g_enc.blue); }

void SetRepeatLamp(bool repeat) {
    if (repeat) {
        ui::DrawLamp(0, 255, 32, 32);
        ui::LampState[0].store(3);
    } else {
        ui::DrawLamp(0, 255, 128, 32);
        ui::LampState[0].store(2);
    }
}

// A sync or separator phase from the position counter's value to count - 1;
// tone_of(i) gives element i's tone. With poll, the key check follows the
// third element (or the phase's end when it is shorter). Returns true when
// the transmission is to stop.
template <typename ToneOf>
bool TickPhase(int count, bool poll, ToneOf tone_of) {
    // The loop goes on from the value x already has, so a caller that leaves x at 1 gets a phase
    // one tick shorter. This counter holds the elements sent, not the position.
    int sent = 0;
    bool stop = false;
    bool polled = !poll;
    for (; g_enc.x < count; ++g_enc.x) {
        Element(tone_of(g_enc.x), TickDur());
        if (++sent == 3 && !polled) {
            polled = true;
            stop = PollTransmitKey() != 0;
            if (stop && g_enc.mode.ModeType != 1) return true;  // b/w finishes its sync phase
        }
    }
    if (!polled) stop = PollTransmitKey() != 0;
    // Testing the budget here lets a line routine without a test of its own, such as
    // SendBlackWhite, stop at its next sync.
    return stop || OverBudget();
}

// The unit is ModeTable[0].PixelTime whatever mode follows. Two leaders of 650 elements surround a
// short break, then come a start bit, eight data bits with the lowest first, and a stop bit, 65
// elements each. For vis 0x2C the bits go out as 0, 0, 1, 1, 0, 1, 0, 0. The byte is sent as it
// stands, with no parity worked out here.
void VisHeaderOf(uint8_t vis) {
    const uint32_t unit = core::g_config.block.ModeTable[0].PixelTime;
    for (int i = 0; i < 650; ++i) Element(kTone1900, unit);
    for (int i = 0; i < 25; ++i) Element(kTone1200, unit);
    for (int i = 0; i < 650; ++i) Element(kTone1900, unit);
    for (int i = 0; i < 65; ++i) Element(kTone1200, unit);
    for (int bit = 0; bit < 8; ++bit) {
        const uint16_t tone = ((vis >> bit) & 1) ? kTone1100 : kTone1300;
        for (int i = 0; i < 65; ++i) Element(tone, unit);
    }
    for (int i = 0; i < 65; ++i) Element(kTone1200, unit);
}

void VisHeader() {
    // The remainder keeps the index below kModeCount for a larger station mode number.
    const auto mode = static_cast<std::size_t>(g_enc.mode_number % core::kModeCount);
    VisHeaderOf(core::kVisCodeTable[mode][0]);
}

// This only marks the state, so a line routine must return by itself after calling it. Transmit
// reads the flag to leave its repeat loop and to report the stop.
void Stop() {
    g_enc.stopped = true;
    g_enc.r = kStoppedRow;
}

// ModeType 4.
void SendMartin() {
    const core::ModeRecord& m = g_enc.mode;
    for (g_enc.r = 0; g_enc.r < 256; g_enc.r += g_enc.lstep) {
        const int r = g_enc.r;
        g_enc.x = 0;
        if (TickPhase(m.SyncTicks, true, [](int) { return kTone1200; })) {
            RepaintFromPrevious();
            Stop();
            return;
        }
        // This element takes the place of green column 0, which is why the scan below starts at
        // xstep. Column 0 is not read, so its blue and red come from the arrays that Transmit
        // cleared.
        Element(kTone2300, PixelDur(false));
        bool bump = false;
        for (g_enc.x = g_enc.xstep; g_enc.x < kScanEnd; g_enc.x += g_enc.xstep) {
            ReadPixel(g_enc.x, r);
            Element(PixelToneTable[g_enc.green[static_cast<std::size_t>(g_enc.x)]], PixelDur(bump));
            // The flag is set after the element at bumpx has gone out, so the longer time begins
            // with the next pixel.
            if (g_enc.x == g_enc.bumpx) bump = true;
        }
        bump = false;
        for (g_enc.x = 0; g_enc.x < kScanEnd; g_enc.x += g_enc.xstep) {
            Element(PixelToneTable[g_enc.blue[static_cast<std::size_t>(g_enc.x)]], PixelDur(bump));
            if (g_enc.x == g_enc.bumpx) bump = true;
            // Row 0 gets no marker, so marker_prev_row stays -1 and the next row finds no dashes
            // to restore.
            if (r != 0) Marker(g_enc.x, r);
        }
        if (r != 0) g_enc.marker_prev_row = r;
        bump = false;
        for (g_enc.x = 0; g_enc.x < kScanEnd; g_enc.x += g_enc.xstep) {
            Element(PixelToneTable[g_enc.red[static_cast<std::size_t>(g_enc.x)]], PixelDur(bump));
            if (g_enc.x == g_enc.bumpx) bump = true;
        }
        // This has to follow the blue scan, where Marker still needs the previous row's colours.
        CopyRowToPrevious();
        if (OverBudget()) { Stop(); return; }
    }
    RepaintFromPrevious();
}

// ModeType 5.
void SendScottie() {
    const core::ModeRecord& m = g_enc.mode;
    for (g_enc.r = 0; g_enc.r < 255; g_enc.r += g_enc.lstep) {
        const int r = g_enc.r;
        bool bump = false;
        for (g_enc.x = 0; g_enc.x < kScanEnd; g_enc.x += g_enc.xstep) {
            ReadPixel(g_enc.x, r);
            Element(PixelToneTable[g_enc.green[static_cast<std::size_t>(g_enc.x)]], PixelDur(bump));
            if (g_enc.x == g_enc.bumpx) bump = true;
        }
        bump = false;
        for (g_enc.x = 0; g_enc.x < kScanEnd; g_enc.x += g_enc.xstep) {
            Element(PixelToneTable[g_enc.blue[static_cast<std::size_t>(g_enc.x)]], PixelDur(bump));
            if (g_enc.x == g_enc.bumpx) bump = true;
            if (r != 0) Marker(g_enc.x, r);
        }
        if (r != 0) g_enc.marker_prev_row = r;
        g_enc.x = 0;
        const int porch = m.PorchTick;
        // Ticks below PorchTick carry the 1200 tone and the rest the 1900 tone. With SyncTicks 12
        // and PorchTick 10, ticks 0 to 9 are sync and 10 and 11 are porch.
        if (TickPhase(m.SyncTicks, true, [porch](int i) { return i >= porch ? kTone1900 : kTone1200; })) {
            RepaintFromCurrent();
            Stop();
            return;
        }
        bump = false;
        for (g_enc.x = 0; g_enc.x < kScanEnd; g_enc.x += g_enc.xstep) {
            // The first line sends the middle level 128 in place of the row's own red.
            const uint8_t v = r == 0 ? 128 : g_enc.red[static_cast<std::size_t>(g_enc.x)];
            Element(PixelToneTable[v], PixelDur(bump));
            if (g_enc.x == g_enc.bumpx) bump = true;
        }
        CopyRowToPrevious();
        if (OverBudget()) { Stop(); return; }
    }
    RepaintFromCurrent();
}

// ModeType 3.
void SendSc2() {
    const core::ModeRecord& m = g_enc.mode;
    const int chroma_step = m.HalfChroma ? 2 : 1;
    // Clearing bit 0 gives a column that a scan in steps of 2 really visits. A bumpx of 161
    // becomes 160; left at 161, the equality test would not match.
    const int chroma_bump = g_enc.bumpx & ~1;
    g_enc.r = 0;
    g_enc.x = 0;
    for (;;) {
        if (TickPhase(m.SyncTicks, true, [](int) { return kTone1200; })) {
            RepaintFromPrevious();
            Stop();
            return;
        }
        g_enc.r += g_enc.lstep;
        if (g_enc.r >= 255) break;
        const int r = g_enc.r;
        bool bump = false;
        for (g_enc.x = 0; g_enc.x < kScanEnd; g_enc.x += chroma_step) {
            ReadPixel(g_enc.x, r);
            // The green scan visits each column, so the odd one skipped by this loop must be read
            // here too.
            if (m.HalfChroma && g_enc.x + 1 < 320) ReadPixel(g_enc.x + 1, r);
            const uint16_t tone =
                g_enc.x == 0 ? kTone2300 : PixelToneTable[g_enc.red[static_cast<std::size_t>(g_enc.x)]];
            Element(tone, PixelDur(bump));
            if (g_enc.x == chroma_bump) bump = true;
        }
        bump = false;
        for (g_enc.x = 0; g_enc.x < kScanEnd; ++g_enc.x) {
            const auto i = static_cast<std::size_t>(g_enc.x);
            Element(PixelToneTable[g_enc.green[i]], PixelDur(bump));
            if (m.DoubleGreen) {
                // Each value is halved before the addition so that the sum fits a byte: 101 and 50
                // give 50 + 25 = 75, and two values of 255 give 254.
                const auto mid = static_cast<uint8_t>((g_enc.green[i + 1] >> 1) + (g_enc.green[i] >> 1));
                Element(PixelToneTable[mid], PixelDur(bump));
            }
            if (g_enc.x == g_enc.bumpx) bump = true;
            Marker(g_enc.x, r);
        }
        g_enc.marker_prev_row = r;
        bump = false;
        for (g_enc.x = 0; g_enc.x < kScanEnd; g_enc.x += chroma_step) {
            Element(PixelToneTable[g_enc.blue[static_cast<std::size_t>(g_enc.x)]], PixelDur(bump));
            if (g_enc.x == chroma_bump) bump = true;
        }
        CopyRowToPrevious();
        // In steps of 2 the blue scan ends at x = 320 and leaves 1, so the next sync begins at
        // tick 1. In steps of 1 it ends at 319 and leaves 0.
        g_enc.x = std::max(0, g_enc.x - kScanEnd);  // the overshoot shortens the next sync
        if (OverBudget()) { Stop(); return; }
    }
    RepaintFromPrevious();
}

// ModeType 1.
void SendBlackWhite() {
    const core::ModeRecord& m = g_enc.mode;
    const int n = g_enc.mode_number;
    const bool robot = n >= 16 && n <= 19;
    const int lead = n == 4 ? 2 : (n == 5 || n == 6) ? 4 : 0;
    const uint16_t porch_tone = (n >= 4 && n <= 6) ? kTone1900 : kTone1500;
    const int porch = m.PorchTick;
    // Rows 0 to 12 are the grey band that DrawHeaderStrip paints for these modes. As r advances
    // after the sync, the first row sent is 13 + lstep.
    g_enc.r = robot ? 13 : 0;
    for (;;) {
        g_enc.x = 0;
        // With lead 2 and PorchTick 10, ticks 0 and 1 are 1500, 2 to 9 are 1200, 10 and 11 take
        // porch_tone and the rest are 1500. With lead 0 the phase is 1200 up to the porch and 1500
        // after it.
        const bool stop = TickPhase(m.SyncTicks, true, [lead, porch, porch_tone](int i) {
            if (i < lead) return kTone1500;
            if (i < porch) return kTone1200;
            if (i < porch + lead) return porch_tone;
            return kTone1500;
        });
        if (stop) {
            RepaintFromPrevious();
            Stop();
            return;
        }
        g_enc.r += g_enc.lstep;
        if (g_enc.r >= 255) break;
        const int r = g_enc.r;
        bool bump = false;
        for (g_enc.x = 0; g_enc.x < kScanEnd; g_enc.x += g_enc.xstep) {
            const auto i = static_cast<std::size_t>(g_enc.x);
            ReadPixel(g_enc.x, r);
            const uint8_t y = Luminance(g_enc.red[i], g_enc.green[i], g_enc.blue[i]);
            Element(PixelToneTable[y], PixelDur(bump));
            if (g_enc.x == g_enc.bumpx) bump = true;
            // The copies can be overwritten during the scan because Marker restores column x | 2,
            // which lies ahead of x and still holds the old row's colour.
            g_enc.prev_red[i] = g_enc.red[i];
            g_enc.prev_green[i] = g_enc.green[i];
            g_enc.prev_blue[i] = g_enc.blue[i];
            Marker(g_enc.x, r);
        }
        g_enc.marker_prev_row = r;
    }
    RepaintFromPrevious();
}

// One colour-difference scan (R-Y with k 14 from red, B-Y with k 18 from blue).
void ChromaScan(bool red_minus_y) {
    const int bump_at = g_enc.bumpx & ~1;
    const int step = 2 * g_enc.xstep;
    const auto& colour = red_minus_y ? g_enc.prev_red : g_enc.prev_blue;
    const int k = red_minus_y ? 14 : 18;
    bool bump = false;
    for (g_enc.x = 0; g_enc.x < kScanEnd; g_enc.x += step) {
        const auto i = static_cast<std::size_t>(g_enc.x);
        const auto j = std::min<std::size_t>(i + static_cast<std::size_t>(g_enc.xstep), 319);
        const int c = (colour[j] >> 1) + (colour[i] >> 1);
        const int y = (g_enc.luma[j] >> 1) + (g_enc.luma[i] >> 1);
        Element(PixelToneTable[ChromaValue(c, y, k)], PixelDur(bump));
        if (g_enc.x == bump_at) bump = true;
    }
}

// The first h ticks carry the tone that marks which colour difference follows, the rest the
// neutral level 128. The result of TickPhase is not used, so a line runs on past its separators
// and the budget takes effect at the line's end.
void Separator(int h, uint16_t first_tone) {
    g_enc.x = 0;
    TickPhase(g_enc.mode.SeparatorTicks, false,
              [h, first_tone](int i) { return i < h ? first_tone : PixelToneTable[128]; });
}

// ModeTypes 6 and 7.
void SendRobotColour() {
    const core::ModeRecord& m = g_enc.mode;
    const int n = g_enc.mode_number;
    // This is half the porch, with one tick less in mode 21 and one more in modes 22 and 23. A
    // PorchTick of 8 gives 4, 3 and 5.
    int h = m.PorchTick / 2;
    if (n == 21) h = m.PorchTick / 2 - 1;
    if (n == 22 || n == 23) h = m.PorchTick / 2 + 1;
    const int porch = m.PorchTick;
    g_enc.r = 13;
    g_enc.x = 0;
    for (;;) {
        if (TickPhase(m.SyncTicks, true, [porch](int i) { return i < porch ? kTone1200 : kTone1500; })) {
            RepaintFromPrevious();
            Stop();
            return;
        }
        g_enc.r += g_enc.lstep;
        if (g_enc.r >= 255) break;
        const int r = g_enc.r;
        bool bump = false;
        for (g_enc.x = 0; g_enc.x < kScanEnd; g_enc.x += g_enc.xstep) {
            const auto i = static_cast<std::size_t>(g_enc.x);
            ReadPixel(g_enc.x, r);
            g_enc.luma[i] = Luminance(g_enc.red[i], g_enc.green[i], g_enc.blue[i]);
            g_enc.prev_red[i] = g_enc.red[i];
            g_enc.prev_green[i] = g_enc.green[i];
            g_enc.prev_blue[i] = g_enc.blue[i];
            Element(PixelToneTable[g_enc.luma[i]], PixelDur(bump));
            if (g_enc.x == g_enc.bumpx) bump = true;
            Marker(g_enc.x, r);
        }
        g_enc.marker_prev_row = r;
        const bool both = m.ModeType == 7;
        // Type 6 alternates the two colour differences between lines, and testing the lstep bit
        // keeps that up when rows advance by 2. With lstep 1, row 14 carries R-Y and row 15 B-Y.
        // With lstep 2, row 15 gives 15 & 2 = 2 and carries B-Y, while row 17 gives 0 and carries
        // R-Y.
        const bool blue_line = !both && (r & g_enc.lstep) != 0;
        if (both || !blue_line) {
            Separator(h, kTone1500);
            ChromaScan(true);
            // The chroma scan's overshoot shortens the next sync, except in mode 20, whose sync
            // starts from 0. Type 7 leaves this to the B-Y scan that ends its line.
            if (!both) g_enc.x = n == 20 ? 0 : std::max(0, g_enc.x - kScanEnd);
        }
        if (both || blue_line) {
            Separator(h, kTone2300);
            ChromaScan(false);
            g_enc.x = n == 20 ? 0 : std::max(0, g_enc.x - kScanEnd);
        }
        if (OverBudget()) { Stop(); return; }
    }
    RepaintFromPrevious();
}

}  // namespace

void SendElement(uint16_t tone, uint32_t dur) { Element(tone, dur); }
void SendVisHeader(uint8_t vis) { VisHeaderOf(vis); }
void StopTransmission() { Stop(); }
bool TransmissionOverBudget() { return OverBudget(); }

// Modes 16 to 19 are tested by number, the same range that SendBlackWhite treats as Robot.
bool IsRobotMode(const core::ModeRecord& m, int mode_number) {
    return m.ModeType == 6 || m.ModeType == 7 || (mode_number >= 16 && mode_number <= 19);
}

// Level 128 stands for no difference, and the result is held within 0 to 255. With k = 14, c = 200
// and y = 60 give 128 + 1400 / 14 = 228, and the two swapped give 28. With c = 254 and y = 0 the
// sum would be 309 and is cut to 255.
uint8_t ChromaValue(int c, int y, int k) {
    if (c >= y) {
        const int v = 128 + (c - y) * 10 / k;
        return static_cast<uint8_t>(v >= 255 ? 255 : v);
    }
    const int d = (y - c) * 10 / k;
    return static_cast<uint8_t>(d >= 128 ? 0 : 128 - d);
}

// The strip is painted into the window itself, where ReadPixel later picks it up as part of the
// picture, so it must be drawn before the first row is read.
void DrawHeaderStrip(const core::ModeRecord& m, int mode_number) {
    const bool robot = IsRobotMode(m, mode_number);
    int top = kWindowTop;
    if (robot) {
        ui::FillRect(0, 182, 319, 194, 128, 128, 128);
        top = 195;
    }
    const char* call = core::g_program.CurrentCallsign;
    const int len = static_cast<int>(strnlen(call, 7));
    // At most 7 characters count, at 9 pixels each. A callsign of 6 characters gives w = 60.
    const int w = 9 * len + 6;
    ui::FillRect(0, top, w, top + 12, 0, 0, 255);
    char call_text[8] = {};
    std::memcpy(call_text, call, static_cast<std::size_t>(len));
    ui::TextCursor = ui::TextPoint{2, static_cast<uint16_t>(top)};
    ui::DrawText(call_text, ui::kLabelFont, 6);
    if ((core::g_config.live.OptionFlags & core::opt::GrayScale) == 0 || robot) return;
    int byte = 0;
    for (int i = 0; i <= 318 - w; ++i) {
        // The mask makes steps of 16 but keeps bit 8, so 256 is cut to 255 instead of wrapping to
        // black. With w = 42, i = 20 gives 19 and then 16, and i = 258 gives 256 and then 255.
        const int v = std::min((i * 256 / (300 - w)) & 0x1F0, 255);
        const auto level = static_cast<uint8_t>(v);
        byte = ui::AppendRowColour(byte, level, level, level);
    }
    for (int y = 182; y <= 194; ++y) ui::WriteRow(y, w, 319 - w);
    const char* text = core::g_program.HeaderText;
    if (text[0] == 0) return;
    // Only the characters that end before column 319: the divider and the
    // RX-window stay untouched.
    const int start = w + 10;
    // With w = 42 the text starts at column 52, and (319 - 52) / 9 leaves room for 29 characters.
    const int fit = std::max(0, (319 - start) / 9);
    const int n = std::min(static_cast<int>(strnlen(text, 32)), fit);
    char clipped[33] = {};
    std::memcpy(clipped, text, static_cast<std::size_t>(n));
    ui::TextCursor = ui::TextPoint{static_cast<uint16_t>(start), 182};
    ui::DrawText(clipped, ui::kLabelFont, 6);
}

int PollTransmitKey() {
    if (g_enc.progress) g_enc.progress(g_enc.r);
    // Losing the radio's sound drops PTT once, but the transmission itself goes on.
    if (g_enc.ptt_keyed && g_enc.radio_audible && !g_enc.radio_audible()) {
        SetPtt(false);  // no sound reaches the radio any more
        g_enc.ptt_keyed = false;
    }
    if (platform::BreakFlag.load() != 0) return 1;
    if (!g_enc.keys || !platform::KeyAvailable()) return 0;
    const int key = platform::ReadKey();
    // A 0 announces an extended key, whose code must be read as well or the next check would take
    // it for a typed key. Extended keys other than F3 are swallowed and leave the repeat setting
    // alone.
    if (key == 0) {
        const int code = platform::ReadKey();
        if (code == 61) {  // F3: free-run, whatever the mode
            uint16_t& flags = core::g_config.live.OptionFlags;
            if (flags & core::opt::FreeRun) {
                flags = static_cast<uint16_t>(flags & ~core::opt::FreeRun);
                ui::DrawLamp(3, 32, 80, 32);
                ui::LampState[3].store(0);
            } else {
                flags = static_cast<uint16_t>(flags | core::opt::FreeRun);
                ui::DrawLamp(3, 32, 255, 32);
                ui::LampState[3].store(1);
            }
        }
        return 0;
    }
    switch (key) {
        case 'T': case 't':
            g_enc.repeat = !g_enc.repeat;
            SetRepeatLamp(g_enc.repeat);
            return 0;
        case 'R': case 'r': case 'H': case 'h': case 27:
            return 1;
        // Any other typed key cancels a pending repeat, which makes the current pass the last.
        default:
            if (g_enc.repeat) {
                g_enc.repeat = false;
                SetRepeatLamp(false);
            }
            return 0;
    }
}

void SendPicture() {
    const core::ModeRecord& m = g_enc.mode;
    // The steps must be set before the line routine runs. PixelSplit counts elements, so it is
    // doubled to become a column when every second column is sent: 80 becomes 160.
    g_enc.xstep = m.LastPixel < 300 ? 2 : 1;
    g_enc.lstep = m.LineCount <= 128 ? 2 : 1;
    g_enc.bumpx = g_enc.xstep == 2 ? 2 * m.PixelSplit : m.PixelSplit;
    VisHeader();
    g_pipe.DUR = m.PixelTime;
    switch (m.ModeType) {
        case 1: SendBlackWhite(); break;
        case 3: SendSc2(); break;
        case 4: SendMartin(); break;
        case 5: SendScottie(); break;
        case 6: case 7: SendRobotColour(); break;
        default: break;  // SC-1 colour and unknown types: the header only
    }
}

bool Transmit() {
    const int mode_number = core::CurrentModeIndex();
    // PD needs both a valid index and a picture; otherwise the current mode is sent from the
    // window.
    const bool pd = g_enc.pd >= 0 && g_enc.pd < core::kPdModeCount && g_enc.pd_picture != nullptr;
    g_enc.mode = pd ? core::PdModeRecord(g_enc.pd) : core::g_config.block.ModeTable[mode_number];
    g_enc.mode_number = mode_number;
    g_enc.stopped = false;
    g_enc.repeat = false;
    // This is reset once here and not for each pass, so max_units covers all repeats together.
    g_enc.units_sent = 0;
    g_enc.marker_prev_row = -1;
    g_enc.red = {}; g_enc.green = {}; g_enc.blue = {}; g_enc.luma = {};
    g_enc.prev_red = {}; g_enc.prev_green = {}; g_enc.prev_blue = {};
    if (!pd) DrawHeaderStrip(g_enc.mode, mode_number);

    const uint16_t flags = core::g_config.live.OptionFlags;
    g_output.port_index = core::g_config.live.DemodulatorPort < 8 ? core::g_config.live.DemodulatorPort : 0;
    g_enc.ptt_keyed = g_enc.allow_ptt && (flags & core::opt::PttRts) != 0;
    // PTT is keyed before the first tone and released only after the output has stopped.
    SetPtt(g_enc.ptt_keyed);
    g_output.txd_toggle = (flags & core::opt::ModTxD) != 0;
    const uint32_t pixel_time = g_enc.mode.PixelTime;
    // The pipeline starts primed: the leader's tone is loaded and in all four
    // places, and the first calls' deadlines lie kPrimedCalls elements back,
    // where the three-call lag would have put them, so the first sample is
    // already the leader and it is heard whole, about 300 ms.
    const uint32_t vis_unit = core::g_config.block.ModeTable[0].PixelTime;
    // The sum wraps at 32 bits to 2 * vis_unit - 1, so a vis_unit of 100 gives 199.
    const uint32_t first_deadline = 0xFFFFFFFFu - vis_unit + kPrimedCalls * vis_unit;
    g_output.current_divisor = kTone1900;
    StartPipeline(kTone1900, g_output.txd_toggle, first_deadline, pixel_time);
    g_pipe.T0 = g_pipe.T1 = g_pipe.T2 = g_pipe.T3 = kTone1900;
    if (!g_enc.element_hook) StartToneOutput();
    do {
        // A repeat thus starts like the first pass, with no old dashes to restore.
        g_enc.marker_prev_row = -1;
        if (pd)
            SendPd();
        else
            SendPicture();
    } while (!g_enc.stopped && g_enc.repeat && !OverBudget());
    if (!g_enc.element_hook) StopToneOutput();
    SetPtt(false);
    // A repeat refused by the budget after a full pass still returns true, because only Stop sets
    // the flag.
    return !g_enc.stopped;
}

}  // namespace tx
