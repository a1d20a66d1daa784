// Clock calibration arithmetic over the mode table: main (all modes 0..23
// from a Martin M1 or Scottie S1 measurement) and single-mode corrections.
// Takes the slant n and its direction; hands back the changed records.
#include "controls/calibration.h"

#include <algorithm>
#include <array>

namespace controls {

namespace {

// Scan count k of the main calibration; 0 for a record the table does not cover.
uint64_t ScanCount(const core::ModeRecord& r, int mode) {
    switch (r.ModeType) {
        case 1:
            return 1;
        case 3:
            if (mode == 7 || mode == 8) return 2;
            if (mode == 9) return 4;
            if (mode == 10) return 3;
            return 0;
        case 4:
        case 5:
            return 3;
        case 6:
            return 1;
        case 7:
            return 2;
        default:
            return 0;
    }
}

constexpr std::array<uint16_t, core::kModeCount> kSingleModeDivisor = {
    0,   1536, 384, 768, 256, 128, 256, 256, 512, 512, 768, 0,   1536, 384,
    768, 768,  256, 128, 256, 256, 384, 256, 384, 512, 768, 768, 768,
};

}  // namespace

uint32_t SingleModeDivisor(uint16_t mode) {
    return mode < core::kModeCount ? kSingleModeDivisor[mode] : 0;
}

void ChangeElementTiming(core::ModeRecord& record, uint64_t v, Direction direction) {
    const uint64_t d = record.LastPixel;
    if (d == 0) return;
    // Signed 64-bit work: a hostile split or a huge V can neither wrap nor spin.
    int64_t p = record.PixelTime;
    int64_t s = record.PixelSplit;
    // "while V > D: step p, V -= D" done in one division.
    const uint64_t steps = v > d ? (v - 1) / d : 0;
    const int64_t vv     = static_cast<int64_t>(v - steps * d);
    const int64_t dd     = static_cast<int64_t>(d);
    const int64_t whole  = static_cast<int64_t>(std::min<uint64_t>(steps, 0x10000u));
    if (direction == Direction::Longer) {
        p += whole;
        if (s > vv) {
            s -= vv;
        } else {
            p += 1;
            s = s + dd - vv;
        }
    } else {
        p -= whole;
        if (s + vv > dd) {
            p -= 1;
            s = s + vv - dd;
        } else {
            s += vv;
        }
    }
    // A shorter step stops at one unit per element instead of wrapping to a
    // record that would send for hours; a longer one at the field's top.
    p = std::clamp<int64_t>(p, 1, 0xFFFF);
    if ((s & 0xFFFF) == 0) s = 1;
    record.PixelTime  = static_cast<uint16_t>(p);
    record.PixelSplit = static_cast<uint16_t>(s & 0xFFFF);
}

void MainCalibration(core::ModeRecord* table, uint16_t m, uint32_t n, Direction direction) {
    if (m >= core::kModeCount) return;
    const core::ModeRecord& ref = table[m];
    const uint64_t p_factor     = (uint64_t{ref.PixelTime} * n) / 16u;
    const uint64_t q            = (957u * uint64_t{ ref.PixelTime} + uint64_t{ref.SyncTicks} * ref.TickTime +
                        3u * (319u - uint64_t{ref.PixelSplit})) /
                       16u;
    if (q == 0) return;
    for (int i = 0; i < 24; ++i) {
        core::ModeRecord& r = table[i];
        const uint64_t k    = ScanCount(r, i);
        if (k == 0) continue;
        const uint64_t d    = r.LastPixel;
        const uint64_t pt   = r.PixelTime;
        const uint64_t ps   = r.PixelSplit;
        const uint64_t tick = r.TickTime;
        uint64_t s_extra    = 0;
        if (r.ModeType == 6) s_extra = (pt * d + d - ps) / 2u + uint64_t{r.SeparatorTicks} * tick;
        if (r.ModeType == 7) s_extra = 2u * r.SeparatorTicks * tick;
        const uint64_t line = s_extra + k * d * pt + uint64_t{r.SyncTicks} * tick + k * (d - ps);
        const uint64_t t    = ((line / 16u) * p_factor / q) * 16u;
        const uint64_t v    = r.ModeType == 6 ? t * 2u / 768u : t / (256u * k);
        ChangeElementTiming(r, v, direction);
    }
}

void SingleModeCalibration(core::ModeRecord* table, uint16_t m, uint32_t n, Direction direction) {
    const uint32_t divisor = SingleModeDivisor(m);
    if (divisor == 0) return;
    core::ModeRecord& r = table[m];
    const uint64_t x    = uint64_t{r.PixelTime} * n;
    ChangeElementTiming(r, x / divisor, direction);
}

bool CorrectTiming(core::ModeRecord* table, uint16_t current_mode, uint16_t a, uint16_t b) {
    if (a == b || current_mode >= core::kModeCount) return false;
    const uint32_t n          = b > a ? uint32_t{b} - a : uint32_t{a} - b;
    const Direction direction = b > a ? Direction::Longer : Direction::Shorter;
    if (current_mode == 0 || current_mode == 11) {
        MainCalibration(table, current_mode, n, direction);
    } else {
        SingleModeCalibration(table, current_mode, n, direction);
    }
    return true;
}

}  // namespace controls
