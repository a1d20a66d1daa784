// Line and pixel decoder, the common part: loading the receive timing,
// DecodeSample's dispatch with the scope capture and the VIS watcher, pixel
// levels, pixel packing into the current LineRing record, the Robot colour
// conversions, committing lines and starting pictures.
#include "rx/decoder.h"

#include "rx/edge_timer.h"
#include "rx/line_period.h"
#include "rx/pd_decoder.h"
#include "rx/rx_state.h"
#include "rx/sync.h"
#include "rx/vis.h"

namespace rx {

// Takes one demodulated sample at a time, hands it to the step for the receive mode and gathers
// the resulting pixels into rows for the display side. SetupReceiveMode has to load the timing
// into g_decoder.t first; DecodeSample then reads g_demod.sample_value, and the step it runs may
// change how long the next sample lasts. Pixels collect in the current ring record until LineEnd
// commits it, then moves to the next line or closes the picture and searches for sync again.
// g_decoder, g_demod and the ring carry the state between samples.
DecoderState g_decoder{};

void ResetDecoderState() { g_decoder = DecoderState{}; }

// Clamps to 1..65535, so a zero from a mode record becomes one unit and a large value saturates
// instead of wrapping to a short one.
void SetSampleInterval(uint32_t units) {
    g_demod.SampleInterval = static_cast<uint16_t>(units == 0 ? 1u : (units > 0xFFFFu ? 0xFFFFu : units));
}

void LoadVisParameters(uint16_t m) {
    if (g_rx_bind.vis == nullptr || m >= core::kModeCount) return;
    RxTiming& t = g_decoder.t;
    const uint8_t* v = g_rx_bind.vis[m];
    t.VisStartSkip = v[1];
    t.VisBitSamples = v[2];
    t.VisEntryPhase = v[3];
    t.VisEntryPosition = v[4];
    t.ToneMinBits = v[5];
    // Low byte first: bytes 0x2C and 0x01 give 300.
    t.ToneMinSamples = static_cast<uint16_t>(v[6] | (v[7] << 8));
}

// Without a mode table nothing changes; an unknown mode falls back to mode 0. Line, position and
// phase are left alone, since NewPicture and LineEnd handle those.
void SetupReceiveMode(uint16_t m) {
    if (g_rx_bind.modes == nullptr) return;
    if (m >= core::kModeCount) m = 0;
    PdLeave();
    const core::ModeRecord& r = g_rx_bind.modes[m];
    RxTiming& t = g_decoder.t;
    SetLiveCurrentMode(m);
    t.mode = m;
    t.PixelTime = r.PixelTime;
    t.PixelSplit = r.PixelSplit;
    t.TickTime = r.TickTime;
    t.LineCount = r.LineCount;
    // A scan never reaches past the 320 entries of a scan buffer or a record.
    t.LastPixel = r.LastPixel == 0 ? 1 : (r.LastPixel > kScanLength - 1 ? kScanLength - 1 : r.LastPixel);
    t.ModeType = r.ModeType;
    t.HalfWidth = r.HalfWidth;
    t.SyncTicks = r.SyncTicks;
    t.SyncMinCount = r.SyncMinCount;
    t.ForceFreeRun = r.ForceFreeRun;
    t.PeriodOffset = r.PeriodOffset;
    t.SyncPhaseGain = r.SyncPhaseGain;
    t.RxStartPhase = r.RxStartPhase;
    t.RxStartPosition = r.RxStartPosition;
    t.RxRestartOffset = r.RxRestartOffset;
    t.RxLineElements = r.RxLineElements;
    t.SeparatorTicks = r.SeparatorTicks;
    t.HalfChroma = r.HalfChroma;
    t.DoubleGreen = r.DoubleGreen;
    t.SyncWidth = r.SyncWidth == 0 ? 1 : (r.SyncWidth > kSyncWindowMax ? kSyncWindowMax : r.SyncWidth);
    t.SyncFromFiltered = r.SyncFromFiltered;
    t.LineLength = static_cast<uint16_t>(t.LastPixel + t.SyncTicks);
    // LineEnd then steps the line number by two, and the display pump draws each record on two
    // rows.
    t.DoubleRows = t.LineCount < 200;
    // Type 6 writes, during line L, the pixels of the luminance kept two received
    // lines back: row L - 2, or L - 4 when each line covers two rows.
    t.RowSkip = t.DoubleRows ? 4 : 2;
    t.sync_margin = static_cast<uint16_t>(20u * t.SyncWidth);
    LoadVisParameters(m);
    t.vis_pixel_time = t.PixelTime == 0 ? 1 : t.PixelTime;
    g_demod.PeriodOffset = t.PeriodOffset;
    SetSampleInterval(t.PixelTime);
    // PixelTime 640 gives 10; anything below 128 gives 1, so the divisor is never zero.
    g_demod.IntervalDivisor = static_cast<uint16_t>(t.PixelTime / 64u == 0 ? 1u : t.PixelTime / 64u);

    // Lamp 3 mirrors free run. A mode that forces it lights the lamp and sets the option flag if
    // the lamp was off; otherwise the lamp's present state decides.
    if (t.ForceFreeRun != 0) {
        if (LampShows(3) == 0) {
            RequestLamp(3, 1);
            SetLiveOptionFlags(static_cast<uint16_t>(LiveOptionFlags() | core::opt::FreeRun));
        }
        g_decoder.free_run = 1;
    } else {
        g_decoder.free_run = LampShows(3) != 0 ? 1 : 0;
    }
}

namespace {

void ScopeCaptureSample() {
    ScopeCapture& sc = g_rx_shared.scope;
    const uint16_t v = g_demod.sample_value;
    if (sc.kind == ScopeKind::A) {
        // The index moves before the write, so ring_index stays on the newest sample.
        sc.ring_index = static_cast<uint16_t>(sc.ring_index + 1u >= kScopeSamples ? 0u : sc.ring_index + 1u);
        const uint16_t bin = static_cast<uint16_t>(v / 6u);
        // Inverted scale: a value of 300 falls in bin 50 and is stored as 42, while bins from 92
        // up are stored as 0.
        sc.sample_ring[sc.ring_index] = static_cast<uint8_t>(bin >= 92u ? 0u : 92u - bin);
    } else if (sc.kind == ScopeKind::B) {
        const uint16_t pos = g_decoder.position;
        // Two positions share a column and the odd one supplies its level: position 101 with value
        // 350 writes 50 into column 50.
        if ((pos & 1u) != 0) {
            const uint16_t column = static_cast<uint16_t>(pos / 2u > kScopeColumns - 1 ? kScopeColumns - 1 : pos / 2u);
            const uint16_t level = static_cast<uint16_t>(v / 7u);
            sc.trace[column] = static_cast<uint8_t>(level > 255u ? 255u : level);
            sc.current_column = column;
        }
    }
}

}  // namespace

void DecodeSample() {
    // Must be read before the phase step, which may already set the length of the next sample.
    g_vis.sample_units = g_demod.SampleInterval;  // the length of the sample just ended
    ScopeCaptureSample();
    if (PdActive()) {
        // The PD path times its own samples; the watcher still looks for
        // headers, in samples of the design's element at least.
        const uint16_t value = g_demod.sample_value;
        PdDecodeSample();
        uint16_t mean = 0;
        uint32_t units = 0;
        if (PdVisSample(g_decoder.t.vis_pixel_time, &mean, &units)) {
            // The watcher gets the mean through sample_value, so the real sample is put back
            // afterwards.
            g_demod.sample_value = mean;
            g_vis.sample_units = static_cast<uint16_t>(units > 0xFFFFu ? 0xFFFFu : units);
            VisWatcher();
            g_demod.sample_value = value;
        }
        // Asked again because the calls above may have ended PD reception; the interval set
        // meanwhile must then stand.
        if (PdActive()) SetSampleInterval(g_pd_rx.next_units);
        if (g_vis.vis == VisPhase::Done) g_vis.vis = VisPhase::Idle;
        return;
    }
    const uint8_t type = g_decoder.t.ModeType;
    if (type < 1 || type > 7) return;
    RunPhaseStep();
    VisWatcher();
    // While a header is collected during a sync search, every sample lasts
    // PixelTime: the search's tick segments would otherwise give samples whose
    // means (divided for PixelTime) read as far higher tones and end the
    // header. A picture's own line timing is never changed here.
    if (g_vis.vis == VisPhase::Collecting &&
        (g_decoder.phase == 1 || g_decoder.phase == 2 || g_decoder.t.ModeType == 2))
        SetSampleInterval(g_decoder.t.vis_pixel_time);
    if (g_vis.vis == VisPhase::Done) g_vis.vis = VisPhase::Idle;
}

// Lower values are brighter: 336 gives 0, 208 gives 128, and 81 or less gives 255. The values 0
// and 512 are tested first because the formula would turn them into full white and black instead
// of mid level.
uint8_t PixelLevel() {
    const uint16_t v = g_demod.sample_value;
    if (v == 0 || v == 512) return 128;
    if (v > 336) return 0;
    const uint16_t level = static_cast<uint16_t>(336u - v);
    return static_cast<uint8_t>(level > 255u ? 255u : level);
}

void PutLinePixel(uint8_t red, uint8_t green, uint8_t blue) {
    LineRing& ring = g_rx_shared.ring;
    const bool truecolour = g_rx_bind.vesa_mode == 274;
    const uint16_t bpp = truecolour ? (g_rx_bind.bytes_per_pixel == 4 ? 4 : 3) : 2;
    // write_pos counts bytes, so the limit is 640, 960 or 1280 depending on the pixel size; pixels
    // past it are dropped.
    if (ring.write_pos + bpp > kScanLength * bpp) return;  // a row holds 320 pixels
    uint8_t* p = ring.records[ring.write_index & (kRingRecords - 1)].pixels + ring.write_pos;
    if (truecolour) {
        p[0] = blue;
        p[1] = green;
        p[2] = red;
        if (bpp == 4) p[3] = 0;
    } else {
        // Mode 272 packs 5-5-5 bits, other modes 5-6-5. Red 255, green 128, blue 0 becomes 0x7E00
        // or 0xFC00, stored low byte first.
        uint16_t w;
        if (g_rx_bind.vesa_mode == 272)
            w = static_cast<uint16_t>(((red & 0xF8u) << 7) | ((green & 0xF8u) << 2) | (blue >> 3));
        else
            w = static_cast<uint16_t>(((red & 0xF8u) << 8) | ((green & 0xFCu) << 3) | (blue >> 3));
        p[0] = static_cast<uint8_t>(w & 0xFFu);
        p[1] = static_cast<uint8_t>(w >> 8);
    }
    ring.write_pos = static_cast<uint16_t>(ring.write_pos + bpp);
}

namespace {
// Adds (k - 134) * num / 5 to the luminance, clamped to 0..255. With y 100 and num 7, k 184 gives
// 170 and k 84 gives 30. Separate branches keep the unsigned subtraction from wrapping.
uint8_t RobotDifference(uint8_t y, uint8_t k, unsigned num) {
    if (k >= kChromaZero) {
        const unsigned v = y + (k - kChromaZero) * num / 5u;
        return static_cast<uint8_t>(v > 255u ? 255u : v);
    }
    const unsigned d = (kChromaZero - k) * num / 5u;
    return static_cast<uint8_t>(d < y ? y - d : 0u);
}
}  // namespace

uint8_t RobotRed(uint8_t y, uint8_t k) { return RobotDifference(y, k, 7); }
uint8_t RobotBlue(uint8_t y, uint8_t k) { return RobotDifference(y, k, 9); }

// Expects the converted red and blue, not the colour differences. With y, r and b all 150 it
// computes (150 - 50 - 15) * 5 / 3 = 141; the early returns stop the unsigned subtractions from
// going below zero.
uint8_t RobotGreen(uint8_t y, uint8_t r, uint8_t b) {
    if (r / 3u > y) return 0;
    const unsigned y1 = y - r / 3u;
    if (b / 10u > y1) return 0;
    const unsigned g = (y1 - b / 10u) * 5u / 3u;
    return static_cast<uint8_t>(g > 255u ? 255u : g);
}

void StartLine() { g_rx_shared.ring.write_pos = 0; }

namespace {
void CommitRecord(uint16_t row) {
    LineRing& ring = g_rx_shared.ring;
    ring.records[ring.write_index & (kRingRecords - 1)].row = row;
    // Saturates because a wrap to 0 would look like an empty ring to the display pump.
    if (ring.pending < 255) ++ring.pending;
    ring.write_index = static_cast<uint8_t>((ring.write_index + 1u) & (kRingRecords - 1u));
    ring.write_pos = 0;
}
}  // namespace

void CommitLine(uint16_t row) {
    CommitRecord(row);
    if (g_decoder.line == 10 && LampShows(7) != 0) RequestLamp(7, 0);
}

// The marker takes up a whole ring record, so it reaches the pump in order, after the rows
// committed before it.
void MarkPictureStart() { CommitRecord(kPictureStartMarker); }

// Clears the counters but assigns neither phase nor sample length itself; LineEnd sets both after
// calling it.
void NewPicture() {
    PdNewPicture();
    if (LampShows(6) != 2) RequestLamp(6, 2);
    ResetSyncSearch();
    ResetVisState();
    g_decoder.position = 0;
    g_decoder.line = 0;
    g_demod.weighted_sum = 0;
    g_decoder.chroma_kind = 0;
    g_decoder.pair_flag = 1;
    StartLine();
}

void ResetDecoder() {
    NewPicture();
    ResetDemodulator();
}

void LineEnd() {
    DecoderState& d = g_decoder;
    const RxTiming& t = d.t;
    d.position = 0;
    if (t.ModeType == 6) {
        if (d.line >= t.RowSkip) CommitLine(static_cast<uint16_t>(d.line - t.RowSkip));
    } else {
        CommitLine(d.line);
    }
    // With doubled rows the line number is even and ends at 254, which covers rows 254 and 255.
    // The marker goes in after the last row.
    if (d.line >= 255 || (t.DoubleRows && d.line >= 254)) {
        MarkPictureStart();
        NewPicture();
        SetSampleInterval(t.PixelTime);
        d.phase = 1;
        return;
    }
    d.line = static_cast<uint16_t>(d.line + (t.DoubleRows ? 2u : 1u));
    // Types 3 and 5 begin a line with the red scan, phase 3; the others begin with phase 4.
    d.phase = (t.ModeType == 3 || t.ModeType == 5) ? 3 : 4;
    SetSampleInterval(t.PixelTime);
}

}  // namespace rx
