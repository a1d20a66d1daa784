// Test fixture for the receive kernels: the station's default mode table and
// VIS table as data of our own, a bound lamp set with the pump's lamp step,
// a ring drain, and an edge feeder that turns a list of tones (half-period
// divisor, duration in clock units) into exact channel-0 counts and ticks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/config.h"
#include "rx/decoder.h"
#include "rx/edge_timer.h"
#include "rx/line_period.h"
#include "rx/rx_state.h"
#include "rx/sync.h"
#include "rx/vis.h"

namespace rxtest {

// mode: PixelTime PixelSplit TickTime LineCount LastPixel ModeType HalfWidth SyncTicks PorchTick
//       SeparatorTicks HalfChroma DoubleGreen | SyncMinCount ForceFreeRun PeriodOffset SyncPhaseGain
//       RxStartPhase RxStartPosition RxRestartOffset RxLineElements SyncWidth SyncFromFiltered
struct ModeRow {
    uint16_t pt, ps, tt, lc, lp;
    uint8_t type, hw, st, porch, sep, hc, dg;
    uint8_t smc, ffr, po, gain, sphase;
    uint16_t spos;
    uint8_t roff;
    uint16_t rle;
    uint8_t sw, sff;
};
inline constexpr ModeRow kModeRows[27] = {
    {1100, 240, 1050, 256, 319, 4, 0, 12, 12, 0, 0, 0, 5, 1, 0, 0, 4, 2, 0, 957, 9, 1},
    {1101, 85, 1050, 256, 160, 4, 1, 12, 12, 0, 0, 0, 5, 1, 0, 0, 4, 2, 0, 480, 9, 1},
    {1100, 240, 1050, 128, 319, 4, 0, 12, 12, 0, 0, 0, 5, 1, 0, 0, 4, 2, 0, 957, 9, 1},
    {1101, 85, 1050, 128, 160, 4, 1, 12, 12, 0, 0, 0, 5, 1, 0, 0, 4, 2, 0, 480, 9, 1},
    {833, 101, 823, 128, 160, 1, 1, 25, 21, 0, 0, 0, 8, 0, 0, 80, 6, 182, 3, 160, 12, 1},
    {830, 13, 836, 128, 319, 1, 0, 29, 23, 0, 0, 0, 7, 0, 38, 80, 6, 343, 4, 319, 14, 1},
    {830, 13, 836, 256, 319, 1, 0, 29, 23, 0, 0, 0, 7, 0, 38, 80, 6, 342, 5, 319, 14, 1},
    {879, 150, 837, 128, 319, 3, 0, 15, 15, 0, 1, 0, 5, 1, 30, 0, 6, 332, 0, 638, 12, 0},
    {879, 150, 837, 256, 319, 3, 0, 15, 15, 0, 1, 0, 5, 1, 30, 0, 6, 332, 0, 638, 12, 0},
    {879, 192, 854, 256, 319, 3, 0, 15, 15, 0, 0, 1, 5, 1, 33, 0, 6, 332, 0, 1276, 12, 0},
    {1759, 216, 837, 256, 319, 3, 0, 16, 16, 0, 0, 0, 5, 1, 6, 0, 3, 1, 0, 957, 10, 0},
    {1044, 303, 1040, 256, 319, 5, 0, 22, 21, 0, 0, 0, 5, 1, 6, 0, 3, 1, 0, 957, 21, 1},
    {1333, 147, 1040, 256, 160, 5, 1, 22, 21, 0, 0, 0, 5, 1, 23, 0, 3, 0, 0, 480, 12, 1},
    {1044, 303, 1040, 128, 319, 5, 0, 22, 21, 0, 0, 0, 5, 1, 6, 0, 3, 1, 0, 957, 21, 1},
    {1333, 147, 1040, 128, 160, 5, 1, 22, 21, 0, 0, 0, 5, 1, 23, 0, 3, 0, 0, 480, 12, 1},
    {2595, 160, 1040, 256, 319, 5, 0, 22, 21, 0, 0, 0, 5, 1, 0, 0, 3, 1, 0, 957, 11, 0},
    {879, 126, 863, 120, 160, 1, 1, 22, 16, 0, 0, 0, 9, 0, 18, 80, 6, 178, 4, 160, 16, 0},
    {687, 94, 689, 120, 319, 1, 0, 28, 19, 0, 0, 0, 12, 0, 44, 80, 6, 338, 6, 319, 19, 0},
    {659, 11, 670, 240, 319, 1, 0, 42, 32, 0, 0, 0, 20, 0, 18, 80, 6, 351, 7, 319, 33, 0},
    {1034, 76, 1034, 240, 319, 1, 0, 27, 21, 0, 0, 0, 11, 0, 0, 80, 6, 338, 3, 319, 18, 0},
    {876, 160, 878, 121, 160, 6, 1, 22, 16, 11, 0, 0, 9, 0, 25, 80, 6, 178, 1, 250, 12, 1},
    {688, 120, 691, 121, 319, 7, 0, 29, 20, 13, 0, 0, 11, 0, 40, 80, 6, 343, 4, 664, 17, 1},
    {656, 122, 669, 241, 319, 6, 0, 44, 33, 22, 0, 0, 18, 0, 8, 80, 6, 358, 7, 500, 35, 1},
    {1030, 151, 1065, 241, 319, 7, 0, 27, 21, 14, 0, 0, 10, 0, 0, 80, 6, 340, 2, 664, 17, 1},
    {1100, 244, 1050, 0, 319, 2, 0, 12, 12, 0, 0, 0, 5, 1, 0, 0, 4, 2, 0, 957, 12, 1},
    {1100, 244, 1050, 0, 319, 2, 0, 12, 12, 0, 0, 0, 5, 1, 0, 0, 4, 2, 0, 957, 12, 1},
    {836, 100, 836, 0, 319, 2, 0, 25, 25, 0, 0, 0, 5, 0, 0, 0, 4, 2, 0, 957, 12, 1},
};

// VIS byte, VisStartSkip, VisBitSamples, VisEntryPhase, VisEntryPosition, ToneMinBits, ToneMinSamples
struct VisRow {
    uint8_t vis, skip, bits, phase, pos, tone_bits;
    uint16_t tone_samples;
};
inline constexpr VisRow kVisRows[27] = {
    {0xAC, 10, 65, 4, 15, 8, 550}, {0x28, 10, 65, 4, 15, 6, 422}, {0x24, 10, 65, 4, 15, 8, 550},
    {0xA0, 10, 65, 4, 15, 6, 422}, {0x12, 10, 87, 1, 14, 1, 120}, {0x96, 12, 86, 4, 9, 3, 240},
    {0x1E, 12, 86, 4, 9, 3, 240},  {0x33, 13, 82, 3, 31, 5, 450}, {0xBB, 13, 82, 3, 29, 8, 700},
    {0x3F, 13, 82, 3, 16, 8, 700}, {0xB7, 10, 41, 3, 16, 8, 340}, {0x3C, 8, 68, 4, 15, 8, 580},
    {0xB8, 11, 54, 4, 15, 5, 300}, {0xB4, 8, 68, 4, 15, 8, 580},  {0x30, 11, 54, 4, 15, 5, 300},
    {0xCC, 12, 28, 4, 15, 8, 240}, {0x82, 10, 83, 4, 10, 9, 700}, {0x06, 10, 104, 4, 11, 9, 880},
    {0x0A, 10, 107, 4, 7, 9, 900}, {0x8E, 10, 69, 4, 10, 9, 590}, {0x00, 10, 81, 4, 12, 9, 690},
    {0x84, 10, 104, 4, 10, 9, 880}, {0x88, 10, 109, 4, 7, 9, 930}, {0x0C, 10, 69, 4, 11, 9, 590},
    {0x00, 10, 65, 4, 15, 9, 550}, {0x00, 10, 65, 4, 15, 9, 550}, {0x00, 10, 65, 4, 15, 9, 550},
};

inline constexpr uint64_t kTickUnits = 131072;

struct Station {
    core::ModeRecord modes[27]{};
    uint8_t vis[27][10]{};
    uint16_t current_mode = 0;
    uint16_t option_flags = core::opt::FreeRun | core::opt::VisDetect;
    uint8_t lamps[10]{};
    struct Row {
        uint16_t row;
        std::vector<uint8_t> pixels;
    };
    std::vector<Row> rows;  // every record committed, in order
    bool keep_rows = true;  // false: the pump only drains the ring
};

inline void FillTables(Station& s) {
    for (int m = 0; m < 27; ++m) {
        const ModeRow& r = kModeRows[m];
        core::ModeRecord& o = s.modes[m];
        o.PixelTime = r.pt; o.PixelSplit = r.ps; o.TickTime = r.tt; o.LineCount = r.lc;
        o.LastPixel = r.lp; o.ModeType = r.type; o.HalfWidth = r.hw; o.SyncTicks = r.st;
        o.PorchTick = r.porch; o.SyncMinCount = r.smc; o.ForceFreeRun = r.ffr;
        o.PeriodOffset = r.po; o.SyncPhaseGain = r.gain; o.RxStartPhase = r.sphase;
        o.RxStartPosition = r.spos; o.RxRestartOffset = r.roff; o.RxLineElements = r.rle;
        o.SeparatorTicks = r.sep; o.HalfChroma = r.hc; o.DoubleGreen = r.dg; o.SyncWidth = r.sw;
        o.SyncFromFiltered = r.sff;
        const VisRow& v = kVisRows[m];
        const uint8_t rec[10] = {v.vis, v.skip, v.bits, v.phase, v.pos, v.tone_bits,
                                 static_cast<uint8_t>(v.tone_samples & 0xFF),
                                 static_cast<uint8_t>(v.tone_samples >> 8), 0, 0};
        std::memcpy(s.vis[m], rec, 10);
    }
}

// Fresh receiver state bound to the station, set up for mode m as receive start does.
inline void StartReceive(Station& s, uint16_t m, uint16_t vesa_mode = 274, uint8_t bpp = 3) {
    FillTables(s);
    rx::g_demod = rx::DemodState{};
    rx::ResetDecoderState();
    rx::g_sync = rx::SyncState{};
    rx::g_vis = rx::VisState{};
    rx::g_line_period = rx::LinePeriodState{};
    rx::ResetRxShared();
    rx::g_sample_sink = &rx::DecodeSample;
    rx::g_rx_bind = rx::RxBindings{s.modes, s.vis, &s.current_mode, &s.option_flags, s.lamps, vesa_mode, bpp};
    s.current_mode = m;
    s.rows.clear();
    rx::g_rx_shared.requests.lamp6 = s.lamps[6];
    rx::g_rx_shared.requests.lamp7 = s.lamps[7];
    rx::g_rx_shared.requests.lamp3 = s.lamps[3];
    rx::SetupReceiveMode(m);
    rx::ResetVisState();
    rx::ResetDecoder();
}

// What the display pump does with the ring and the lamp requests.
inline void Pump(Station& s) {
    rx::LineRing& ring = rx::g_rx_shared.ring;
    while (ring.pending > 0) {
        const rx::LineRecord& rec = ring.records[ring.read_index];
        if (s.keep_rows) s.rows.push_back({rec.row, std::vector<uint8_t>(rec.pixels, rec.pixels + sizeof rec.pixels)});
        ring.read_index = static_cast<uint8_t>((ring.read_index + 1) & 15);
        --ring.pending;
    }
    rx::RingRequests& q = rx::g_rx_shared.requests;
    if (q.lamp_refresh) {
        q.lamp_refresh = false;
        s.lamps[6] = q.lamp6;
        s.lamps[7] = q.lamp7;
        s.lamps[3] = q.lamp3;
    }
}

// Turns tones into edges: each half-period lasts its divisor in clock units
// (the tone generator's rule) and takes the tone in force when it starts;
// channel 0's count at time t is the low 16 bits of 0xFFFF - t; a tick every
// 131072 units, fed in time order with the edges.
struct Feeder {
    Station* station = nullptr;
    uint64_t edge = 0;       // time of the last edge
    uint64_t end = 0;        // end of the tones given so far
    uint64_t next_tick = kTickUnits;
    uint64_t edges = 0;

    static uint16_t CountAt(uint64_t t) { return static_cast<uint16_t>((0xFFFFu - (t & 0xFFFFu)) & 0xFFFFu); }

    void TicksUpTo(uint64_t t) {
        while (next_tick <= t) {
            rx::TickHandler();
            next_tick += kTickUnits;
            if (station != nullptr) Pump(*station);
        }
    }
    void Edge(uint64_t t) {
        TicksUpTo(t);
        rx::EdgeTimer(CountAt(t));
        ++edges;
        if (station != nullptr && rx::g_rx_shared.ring.pending > 0) Pump(*station);
    }
    void Tone(uint16_t divisor, uint64_t units) {
        end += units;
        while (edge < end) {
            edge += divisor;
            Edge(edge);
        }
    }
    void Silence(uint64_t units) {
        end += units;
        edge = end;
        TicksUpTo(end);
        if (station != nullptr) Pump(*station);
    }
};

// Divisors of the fixed tones.
inline constexpr uint16_t kSync = 994, kBlack = 795, kGrey = 627, kWhite = 519, kOne = 1084, kZero = 917;

// The pixel tone of a level, 1500 Hz + 3.125 Hz per step.
inline uint16_t PixelDivisor(uint8_t v) {
    return static_cast<uint16_t>((1193182.0 / (1500.0 + 3.125 * v)) + 0.5);
}

// A VIS header for vis_byte, elements of ModeTable[0].PixelTime.
inline void Header(Feeder& f, uint8_t vis_byte, uint16_t unit = 1100) {
    f.Tone(kGrey, 650ull * unit);
    f.Tone(kSync, 25ull * unit);
    f.Tone(kGrey, 650ull * unit);
    f.Tone(kSync, 65ull * unit);
    for (int b = 0; b < 8; ++b) f.Tone((vis_byte >> b) & 1 ? kOne : kZero, 65ull * unit);
    f.Tone(kSync, 65ull * unit);
}

}  // namespace rxtest

namespace rxtest {

struct Rgb {
    uint8_t r, g, b;
};
using PictureFn = Rgb (*)(int row, int column);

// One scan's elements: columns x0, x0 + step, ... below 319, PixelTime and
// PixelTime + 1 after the split column.
template <typename ToneOf>
inline void Scan(Feeder& f, const core::ModeRecord& m, int x0, int step, int split, ToneOf tone_of) {
    for (int x = x0; x < 319; x += step) {
        const uint16_t units = static_cast<uint16_t>(x > split ? m.PixelTime + 1 : m.PixelTime);
        f.Tone(tone_of(x), units);
    }
}

// The lines of a Martin, Scottie or SC-2 picture after its header, element by
// element as the transmitter sends them (without its tone pipeline): `rows`
// lines of the picture fn.
inline void SendLines(Feeder& f, const core::ModeRecord& m, int rows, PictureFn fn, int robot_mode = 0) {
    const int xstep = m.LastPixel < 300 ? 2 : 1;
    const int lstep = m.LineCount <= 128 ? 2 : 1;
    const int bump = m.PixelSplit * xstep;
    auto sync = [&](int ticks) { f.Tone(kSync, static_cast<uint64_t>(ticks) * m.TickTime); };
    if (m.ModeType == 4) {
        for (int n = 0, r = 0; n < rows && r < 256; ++n, r += lstep) {
            sync(m.SyncTicks);
            f.Tone(kWhite, m.PixelTime);
            Scan(f, m, xstep, xstep, bump, [&](int x) { return PixelDivisor(fn(r, x).g); });
            Scan(f, m, 0, xstep, bump, [&](int x) { return PixelDivisor(fn(r, x).b); });
            Scan(f, m, 0, xstep, bump, [&](int x) { return PixelDivisor(fn(r, x).r); });
        }
    } else if (m.ModeType == 5) {
        for (int n = 0, r = 0; n < rows && r < 255; ++n, r += lstep) {
            Scan(f, m, 0, xstep, bump, [&](int x) { return PixelDivisor(fn(r, x).g); });
            Scan(f, m, 0, xstep, bump, [&](int x) { return PixelDivisor(fn(r, x).b); });
            f.Tone(kSync, static_cast<uint64_t>(m.PorchTick) * m.TickTime);
            f.Tone(kGrey, static_cast<uint64_t>(m.SyncTicks - m.PorchTick) * m.TickTime);
            Scan(f, m, 0, xstep, bump, [&](int x) { return PixelDivisor(r == 0 ? 128 : fn(r, x).r); });
        }
    } else if (m.ModeType == 1) {
        const int mode = robot_mode;  // the mode number
        const bool robot = mode >= 16 && mode <= 19;
        const int lead = mode == 4 ? 2 : (mode == 5 || mode == 6) ? 4 : 0;
        const uint16_t porch = robot ? kBlack : kGrey;
        for (int n = 0, r = robot ? 13 : 0; n < rows; ++n) {
            for (int i = 0; i < m.SyncTicks; ++i) {
                const uint16_t tone = i < lead ? kBlack : i < m.PorchTick ? kSync : i < m.PorchTick + lead ? porch : kBlack;
                f.Tone(tone, m.TickTime);
            }
            r += lstep;
            if (r >= 255) break;
            Scan(f, m, 0, xstep, bump, [&](int x) {
                const Rgb c = fn(r, x);
                return PixelDivisor(static_cast<uint8_t>((3 * c.r + 6 * c.g + c.b) / 10));
            });
        }
    } else if (m.ModeType == 6 || m.ModeType == 7) {
        // Robot colour, given the mode number in m.PorchTick's neighbour: the
        // separator split H and the sync's carry depend on the mode.
        const int mode = robot_mode;
        const int h = mode == 20 ? m.PorchTick / 2 : mode == 21 ? m.PorchTick / 2 - 1 : m.PorchTick / 2 + 1;
        auto luma = [&](int r, int x) {
            const Rgb c = fn(r, x);
            return static_cast<uint8_t>((3 * c.r + 6 * c.g + c.b) / 10);
        };
        auto chroma = [&](int r, int x, bool red) {
            const Rgb c0 = fn(r, x), c1 = fn(r, x + xstep);
            const int c = red ? (c1.r >> 1) + (c0.r >> 1) : (c1.b >> 1) + (c0.b >> 1);
            const int y = (luma(r, x + xstep) >> 1) + (luma(r, x) >> 1);
            const int k = red ? 14 : 18;
            if (c >= y) return static_cast<uint8_t>(128 + (c - y) * 10 / k >= 255 ? 255 : 128 + (c - y) * 10 / k);
            return static_cast<uint8_t>((y - c) * 10 / k >= 128 ? 0 : 128 - (y - c) * 10 / k);
        };
        int carry = 0;
        for (int n = 0, r = 13; n < rows; ++n) {
            f.Tone(kSync, static_cast<uint64_t>(m.PorchTick - carry) * m.TickTime);
            f.Tone(kBlack, static_cast<uint64_t>(m.SyncTicks - m.PorchTick) * m.TickTime);
            r += lstep;
            if (r >= 255) break;
            Scan(f, m, 0, xstep, bump, [&](int x) { return PixelDivisor(luma(r, x)); });
            auto difference = [&](bool red) {
                f.Tone(red ? kBlack : kWhite, static_cast<uint64_t>(h) * m.TickTime);
                f.Tone(PixelDivisor(128), static_cast<uint64_t>(m.SeparatorTicks - h) * m.TickTime);
                Scan(f, m, 0, 2 * xstep, bump & ~1, [&](int x) { return PixelDivisor(chroma(r, x, red)); });
            };
            if (m.ModeType == 6) {
                const bool blue = (r & lstep) != 0;
                difference(!blue);
                carry = mode == 20 ? 0 : 1;
            } else {
                difference(true);
                difference(false);
                carry = 1;
            }
        }
    } else if (m.ModeType == 3) {
        int carry = 0;
        for (int n = 0, r = 0; n < rows; ++n) {
            sync(m.SyncTicks - carry);
            r += lstep;
            if (r >= 255) break;
            const int rstep = m.HalfChroma ? 2 : 1;
            const int even_bump = bump & ~1;
            Scan(f, m, 0, rstep, m.HalfChroma ? even_bump : bump,
                 [&](int x) { return x == 0 ? kWhite : PixelDivisor(fn(r, x).r); });
            for (int x = 0; x < 319; ++x) {
                const uint16_t units = static_cast<uint16_t>(x > bump ? m.PixelTime + 1 : m.PixelTime);
                f.Tone(PixelDivisor(fn(r, x).g), units);
                if (m.DoubleGreen) f.Tone(PixelDivisor(fn(r, x).g), units);
            }
            Scan(f, m, 0, rstep, m.HalfChroma ? even_bump : bump, [&](int x) { return PixelDivisor(fn(r, x).b); });
            carry = m.HalfChroma ? 1 : 0;
        }
    }
}

}  // namespace rxtest
