// The phase steps of each line structure (ModeTypes 1 to 7): which scan a
// sample belongs to, what it fills, when the scan ends and how long the next
// sample lasts. Every buffer index is checked, so no record can reach outside
// the 320-entry scans.
#include "rx/decoder.h"
#include "rx/edge_timer.h"
#include "rx/line_period.h"
#include "rx/sync.h"

namespace rx {

namespace {

// Runs one small state machine per line structure, advanced by one sample per call of
// RunPhaseStep. Phases 1 and 2 search for sync, 3 to 5 fill scans, 8 and 9 pass separators, and 6
// counts out the rest of the line before LineEnd commits it. Colour modes keep the earlier scans
// in the buffers of g_decoder and write pixels once the components of a pixel are available. Steps
// lengthen or reset the sample interval as they go, so the position count and the timing must
// change together.
uint8_t Get(const uint8_t* buf, int i) { return (i >= 0 && i < kScanLength) ? buf[i] : 0; }
// Writes outside 0..319 are dropped, so steps that fill p and p + 1 may run over the end of a
// scan.
void Set(uint8_t* buf, int i, uint8_t v) {
    if (i >= 0 && i < kScanLength) buf[i] = v;
}
// Halves before adding, so two odd inputs lose one: 255 and 255 give 254.
uint8_t Half(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a / 2u + b / 2u); }

DecoderState& D() { return g_decoder; }
int Pos() { return g_decoder.position; }
void Advance(unsigned n = 1) { g_decoder.position = static_cast<uint16_t>(g_decoder.position + n); }
// Uses >= because scans that advance by two can jump over an odd LastPixel: 318 goes to 320 past
// 319.
bool ScanDone() { return g_decoder.position >= g_decoder.t.LastPixel; }

// Spreads a fractional pixel time: with PixelTime 100 and PixelSplit 200, positions 0 to 199 last
// 100 units and later ones 101. The longer interval holds until something sets it anew.
void ExactCheck() {
    if (g_decoder.position == g_decoder.t.PixelSplit) SetSampleInterval(g_demod.SampleInterval + 1u);
}
// Clears the low bit because a position moving in twos would miss an odd split; 201 acts at 200.
void EvenCheck() {
    if (g_decoder.position == (g_decoder.t.PixelSplit & 0xFFFEu)) SetSampleInterval(g_demod.SampleInterval + 1u);
}
void NextScan(uint8_t phase) {
    g_decoder.position = 0;
    g_decoder.phase = phase;
    SetSampleInterval(g_decoder.t.PixelTime);
}
// The position is kept, so phase 6 continues from LastPixel up to LineLength, about SyncTicks
// ticks.
void ToSyncSegment(uint8_t phase) {
    SetSampleInterval(g_decoder.t.TickTime);
    g_decoder.phase = phase;
}

// The flywheel enters the line at the mode's start phase and position with an empty record. A
// pulse instead resumes near the line's end: LineLength 330 and RxRestartOffset 4 give position
// 326. The record is not rewound there, because LineEnd still has to commit it.
void SearchSync(bool flywheel) {
    DecoderState& d = D();
    if (flywheel) {
        if (FlywheelSync()) {
            d.phase = d.t.RxStartPhase;
            d.position = d.t.RxStartPosition;
            StartLine();
        }
    } else if (PulseSync()) {
        d.phase = 6;
        d.position = sub16(d.t.LineLength, d.t.RxRestartOffset);
    }
}

// Phases a mode has no case for just count round the line and stay in that phase.
void OtherPhase() {
    Advance();
    if (g_decoder.position >= g_decoder.t.LineLength) g_decoder.position = 0;
}

void SyncSegment() {
    Advance();
    if (g_decoder.position >= g_decoder.t.LineLength) LineEnd();
}

void BlackWhite(uint8_t L) {
    DecoderState& d = D();
    switch (d.phase) {
    case 1: case 2: SearchSync(d.free_run != 0); break;
    case 4:
        PutLinePixel(L, L, L);
        Advance();
        // In free run the line end is counted out; otherwise the next sync pulse has to be found.
        if (ScanDone()) ToSyncSegment(d.free_run != 0 ? 6 : 1);
        else ExactCheck();
        break;
    case 6: SyncSegment(); break;
    default: OtherPhase(); break;
    }
}

void WraaseSc2(uint8_t L) {
    DecoderState& d = D();
    const int p = Pos();
    switch (d.phase) {
    case 1: case 2: SearchSync(true); break;
    case 3:
        // One sample covers two pixels: the first is averaged with its left neighbour, the second
        // takes the sample. After 60, a sample of 100 stores 80 and 100.
        if (d.t.HalfChroma != 0) {
            Set(d.R, p, p == 0 ? L : Half(Get(d.R, p - 1), L));
            Set(d.R, p + 1, L);
            Advance(2);
        } else {
            Set(d.R, p, L);
            Advance();
        }
        if (ScanDone()) {
            NextScan(4);
            d.pair_flag = 1;
        } else {
            EvenCheck();
        }
        break;
    case 4:
        if (d.t.DoubleGreen != 0) {
            // Two samples make one green pixel. The first is kept without advancing, so neither
            // the scan end nor the split is tested on it.
            if (d.pair_flag == 1) {
                d.pair_first = L;
                d.pair_flag = 0;
                break;
            }
            Set(d.G, p, Half(L, d.pair_first));
            d.pair_flag = 1;
        } else {
            Set(d.G, p, L);
        }
        Advance();
        if (ScanDone()) NextScan(5);
        else ExactCheck();
        break;
    case 5:
        if (d.t.HalfChroma != 0) {
            Set(d.B, p, p == 0 ? L : Half(Get(d.B, p - 1), L));
            PutLinePixel(Get(d.R, p), Get(d.G, p), Get(d.B, p));
            Advance();
        }
        // Pos() is read afresh because the half-rate branch has already advanced by one pixel.
        PutLinePixel(Get(d.R, Pos()), Get(d.G, Pos()), L);
        Set(d.B, Pos(), L);
        Advance();
        if (ScanDone()) ToSyncSegment(6);
        else EvenCheck();
        break;
    case 6: SyncSegment(); break;
    default: OtherPhase(); break;
    }
}

// Scans arrive green, blue, red, so pixels are written during the red one, when the other two
// buffers are full.
void Martin(uint8_t L) {
    DecoderState& d = D();
    const int p = Pos();
    switch (d.phase) {
    case 1: SearchSync(true); break;
    case 4:
        Set(d.G, p, L);
        Advance();
        if (ScanDone()) NextScan(5);
        else ExactCheck();
        break;
    case 5:
        Set(d.B, p, L);
        Advance();
        if (ScanDone()) NextScan(3);
        else ExactCheck();
        break;
    case 3:
        Set(d.R, p, L);
        PutLinePixel(L, Get(d.G, p), Get(d.B, p));
        Advance();
        if (ScanDone()) ToSyncSegment(6);
        else ExactCheck();
        break;
    case 6: SyncSegment(); break;
    default: OtherPhase(); break;
    }
}

void Scottie(uint8_t L) {
    DecoderState& d = D();
    const int p = Pos();
    switch (d.phase) {
    case 1: SearchSync(true); break;
    case 3:
        Set(d.R, p, L);
        if (d.line != 0) PutLinePixel(L, Get(d.G, p), Get(d.B, p));
        Advance();
        if (ScanDone()) NextScan(4);
        else ExactCheck();
        break;
    case 4:
        Set(d.G, p, L);
        Advance();
        if (ScanDone()) NextScan(5);
        else ExactCheck();
        break;
    case 5:
        Set(d.B, p, L);
        Advance();
        if (ScanDone()) ToSyncSegment(6);
        else ExactCheck();
        break;
    case 6: SyncSegment(); break;
    default: OtherPhase(); break;
    }
}

// A colour difference at half rate into buf (ModeType 6).
void HalfRateDifference(uint8_t* buf, uint8_t L) {
    DecoderState& d = D();
    const int p = Pos();
    // Samples land on even entries, and the odd entry between is filled in afterwards: 60 at p - 2
    // and 100 at p put 80 at p - 1.
    if (p != 0) Set(buf, p - 1, Half(Get(buf, p - 2), L));
    Set(buf, p, L);
    Advance(2);
    if (ScanDone()) ToSyncSegment(d.free_run != 0 ? 6 : 1);
    else EvenCheck();
}

void RobotAlternating(uint8_t L) {
    DecoderState& d = D();
    const int p = Pos();
    switch (d.phase) {
    case 1: case 2: SearchSync(d.free_run != 0); break;
    case 4:
        if (d.line >= d.t.RowSkip) {
            const uint8_t y = Get(d.P, p);
            const uint8_t k = d.chroma_kind == 1 ? Get(d.R, p) : Get(d.S, p);
            const uint8_t r = RobotRed(y, k);
            const uint8_t b = RobotBlue(y, Get(d.B, p));
            PutLinePixel(r, RobotGreen(y, r, b), b);
            if (d.chroma_kind == 1) Set(d.S, p, Get(d.R, p));
        }
        // P must take the older luminance before G is overwritten, and after the pixel above has
        // used P.
        Set(d.P, p, Get(d.G, p));
        Set(d.G, p, L);
        Advance();
        if (ScanDone()) {
            ToSyncSegment(8);
            // Phase 8 counts separator ticks from zero, but ToSyncSegment leaves the position at
            // the scan's end.
            d.position = 0;
            d.separator_sum = 0;
        } else {
            EvenCheck();
        }
        break;
    case 8:
        // Summing avoids a division: with 6 ticks the threshold is 768, so six levels of 200 total
        // 1200 and select B-Y.
        d.separator_sum = add16(d.separator_sum, L);
        Advance();
        if (d.position >= d.t.SeparatorTicks) {
            // Mean above mid level: the 2300 Hz separator before B-Y.
            const bool blue_next = d.separator_sum > 128u * d.t.SeparatorTicks;
            d.chroma_kind = blue_next ? 1 : 2;
            NextScan(blue_next ? 5 : 3);
        }
        break;
    case 3: HalfRateDifference(d.R, L); break;
    case 5: HalfRateDifference(d.B, L); break;
    case 6: SyncSegment(); break;
    default: OtherPhase(); break;
    }
}

void RobotPixel(int p) {
    DecoderState& d = D();
    const uint8_t y = Get(d.G, p);
    const uint8_t r = RobotRed(y, Get(d.R, p));
    const uint8_t b = RobotBlue(y, Get(d.B, p));
    PutLinePixel(r, RobotGreen(y, r, b), b);
}

// The order is luminance, separator, R-Y, separator, B-Y; pixels are written in the last scan.
void RobotFull(uint8_t L) {
    DecoderState& d = D();
    const int p = Pos();
    switch (d.phase) {
    case 1: case 2: SearchSync(d.free_run != 0); break;
    case 4:
        Set(d.G, p, L);
        Advance();
        if (ScanDone()) {
            NextScan(8);
            // Has to follow NextScan, which sets the interval to PixelTime.
            SetSampleInterval(d.t.TickTime);
        } else {
            ExactCheck();
        }
        break;
    case 8: case 9:
        Advance();
        if (d.position >= d.t.SeparatorTicks) NextScan(d.phase == 8 ? 3 : 5);
        break;
    case 3:
        Set(d.R, p, p == 0 ? L : Half(Get(d.R, p - 1), L));
        Set(d.R, p + 1, L);
        Advance(2);
        if (ScanDone()) {
            NextScan(9);
            SetSampleInterval(d.t.TickTime);
        } else {
            EvenCheck();
        }
        break;
    case 5:
        Set(d.B, p, p == 0 ? L : Half(Get(d.B, p - 1), L));
        // RobotPixel reads B from the buffer, so each entry must be stored before its pixel is
        // made.
        RobotPixel(p);
        Set(d.B, p + 1, L);
        RobotPixel(p + 1);
        Advance(2);
        if (ScanDone()) ToSyncSegment(d.free_run != 0 ? 6 : 1);
        else EvenCheck();
        break;
    case 6: SyncSegment(); break;
    default: OtherPhase(); break;
    }
}

}  // namespace

void RunPhaseStep() {
    // Type 2 searches on line periods and needs no pixel level.
    if (g_decoder.t.ModeType == 2) {
        LinePeriodSearch();
        return;
    }
    const uint8_t L = PixelLevel();
    switch (g_decoder.t.ModeType) {
    case 1: BlackWhite(L); break;
    case 3: WraaseSc2(L); break;
    case 4: Martin(L); break;
    case 5: Scottie(L); break;
    case 6: RobotAlternating(L); break;
    case 7: RobotFull(L); break;
    default: break;
    }
}

}  // namespace rx
