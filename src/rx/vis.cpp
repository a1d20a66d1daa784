// VisWatcher: the SyncCount step, the leader states, the collection of the
// ten VIS bits with their decoding and mode switch, and the end actions that
// restart the picture after a header or a long steady sync-level tone.
#include "rx/vis.h"

#include "rx/decoder.h"
#include "core/config.h"
#include "core/pd_modes.h"
#include "rx/edge_timer.h"
#include "rx/pd_decoder.h"
#include "rx/rx_state.h"
#include "rx/sync.h"

namespace rx {

VisState g_vis{};

namespace {

struct VisByteEntry {
    uint8_t vis_byte;
    uint8_t mode;
};
// The sent byte of each mode, and the byte variants the b/w modes also accept.
constexpr VisByteEntry kVisBytes[] = {
    {172, 0}, {40, 1}, {36, 2}, {160, 3}, {17, 4}, {18, 4},
    {147, 4}, {23, 5}, {149, 5}, {150, 5}, {29, 6}, {30, 6},
    {159, 6}, {51, 7}, {187, 8}, {63, 9}, {183, 10}, {60, 11},
    {184, 12}, {180, 13}, {48, 14}, {204, 15}, {3, 16}, {129, 16},
    {130, 16}, {5, 17}, {6, 17}, {135, 17}, {9, 18}, {10, 18},
    {139, 18}, {15, 19}, {141, 19}, {142, 19}, {0, 20}, {132, 21},
    {136, 22}, {12, 23},
};
// The modes a header names (the last three have no code of their own).
constexpr int kVisModes = 24;

// Bit means 0..count-1 all within 384..480 and less than 45 apart: a steady sync-level tone.
bool SteadyTone(unsigned count) {
    if (count > 10) count = 10;
    uint16_t lo = 0xFFFF, hi = 0;
    for (unsigned i = 0; i < count; ++i) {
        const uint16_t m = g_vis.bit_sums[i];
        if (m < 384 || m > 480) return false;
        if (m < lo) lo = m;
        if (m > hi) hi = m;
    }
    return count == 0 || hi - lo < 45;
}

void RestartPicture(bool lamp7_green) {
    MarkPictureStart();
    NewPicture();
    if (lamp7_green) RequestLamp(7, 1);
}

void EndActions() {
    VisState& s = g_vis;
    DecoderState& d = g_decoder;
    const RxTiming& t = d.t;
    if (s.vis_sample_count < t.VisBitSamples) {
        s.leader_count = 0;
        s.leader_state = 1;
        s.vis = VisPhase::Idle;
        return;
    }
    switch (s.vis) {
    case VisPhase::Collecting:
        if (s.bit_index >= t.ToneMinBits && s.vis_sample_count > t.ToneMinSamples) {
            if (SteadyTone(t.ToneMinBits)) RestartPicture(true);
            if (LiveCurrentMode() == 14) {
                d.line = 0;
                MarkPictureStart();
                ResetSyncSearch();
            }
        }
        break;
    case VisPhase::Decoded:
        if (PdActive()) {
            // The PD path places the picture by its first sync.
            MarkPictureStart();
            ResetSyncSearch();
            break;
        }
        d.line = 0;
        MarkPictureStart();
        g_sync.last_sync_line = 0;
        g_sync.missed_count = 0;
        ResetSyncSearch();
        d.position = t.VisEntryPosition;
        d.phase = t.VisEntryPhase;
        SetSampleInterval(t.PixelTime);  // the first scan starts here
        break;
    case VisPhase::BitError:
        if (SteadyTone(9)) RestartPicture(true);
        break;
    case VisPhase::OtherMode: RestartPicture(false); break;
    case VisPhase::Unknown: RestartPicture(true); break;
    default: break;
    }
    s.vis = VisPhase::Done;
    s.leader_state = 1;
    s.leader_count = 0;
}

void StartCollection() {
    VisState& s = g_vis;
    s.leader_state = 4;
    s.vis = VisPhase::Collecting;
    s.bit_sample_count = 0;
    s.bit_units = static_cast<uint32_t>(g_decoder.t.VisStartSkip) * g_decoder.t.vis_pixel_time;
    s.vis_sample_count = 0;
    s.bit_index = 0;
    for (uint16_t& b : s.bit_sums) b = 0;
    s.threshold = 384;
}

void LeaderStep(uint16_t f) {
    VisState& s = g_vis;
    switch (s.leader_state) {
    case 1:
        if (f > 384) {
            s.high_count = 0;
            s.leader_state = 3;
        } else if (s.leader_count < 0xFFFF) {
            ++s.leader_count;
        }
        break;
    case 2:
        if (f <= 384) {
            s.leader_state = 1;
            s.leader_count = 0;
        }
        break;
    case 3:
        if (f <= 384) {
            s.leader_state = 1;
            break;
        }
        s.high_count = add16(s.high_count, 1);
        if (s.high_count == 5) {
            if (s.leader_count > g_decoder.t.LastPixel / 2u) StartCollection();
            else s.leader_state = 2;
        }
        break;
    case 4:
        if (f <= s.threshold) {
            s.low_count = 0;
            s.leader_state = 5;
        }
        break;
    case 5:
        if (f > s.threshold) {
            s.leader_state = 4;
            break;
        }
        s.low_count = add16(s.low_count, 1);
        if (s.low_count > 12) EndActions();
        break;
    default: s.leader_state = 1; break;
    }
}

void TakeMode(int m) {
    DecoderState& d = g_decoder;
    if (m == LiveCurrentMode()) {
        RequestLamp(7, 2);
    } else if ((LiveOptionFlags() & core::opt::VisDetect) != 0) {
        const bool free_run_off = g_rx_bind.modes != nullptr && g_rx_bind.modes[m].ForceFreeRun == 0 &&
                                  LampShows(3) != 0;
        if (free_run_off) RequestLamp(3, 0);
        SetupReceiveMode(static_cast<uint16_t>(m));
        if (free_run_off) d.free_run = 0;
        g_rx_shared.requests.mode_name_changed = true;
        RequestLamp(7, 3);
    } else {
        g_vis.vis = VisPhase::OtherMode;
        RequestLamp(7, 2);
    }
}

// A PD header: the PD path takes the stream when VIS detection is on or the
// PD mode is the station's; the station's mode becomes the PD one (the design
// mode it replaces is kept for the configuration file).
void TakePdMode(int pd) {
    const uint16_t station = core::PdStationMode(pd);
    const bool same = station == LiveCurrentMode();
    if (same || (LiveOptionFlags() & core::opt::VisDetect) != 0) {
        PdTakeMode(pd);  // a header starts the picture anew
        if (!same) {
            const uint16_t was = LiveCurrentMode();
            if (was < core::kModeCount && g_rx_bind.design_mode != nullptr) *g_rx_bind.design_mode = was;
            SetLiveCurrentMode(station);
            g_rx_shared.requests.mode_name_changed = true;
        }
        RequestLamp(7, same ? 2 : 3);
    } else {
        g_vis.vis = VisPhase::OtherMode;
        RequestLamp(7, 2);
    }
}

// The code in the seven data bits names the PD mode whatever the parity bit says.
int PdModeForByte(uint8_t vis_byte) {
    return core::PdModeOfVis(static_cast<uint8_t>(vis_byte & 0x7F));
}

void DecodeBits() {
    VisState& s = g_vis;
    const uint16_t ref = s.bit_sums[0];
    s.vis = VisPhase::BitError;
    uint8_t code = 0;
    for (unsigned bit = 1; bit <= 8; ++bit) {
        const uint16_t m = s.bit_sums[bit];
        if (sub16(ref, 45) < m && m < sub16(ref, 15)) {
            // 1300 Hz: a 0
        } else if (add16(ref, 15) < m && m < add16(ref, 45)) {
            code = static_cast<uint8_t>(code | (1u << (bit - 1)));
        } else {
            return;
        }
    }
    s.vis_code = code;
    s.vis = VisPhase::Decoded;
    const int m = VisModeForByte(code);
    if (m < 0 && PdModeForByte(code) >= 0) {
        TakePdMode(PdModeForByte(code));
        return;
    }
    if (m < 0) {
        s.vis = VisPhase::Unknown;
        return;
    }
    TakeMode(m);
    if (g_decoder.free_run != 0 && s.vis == VisPhase::Decoded && LampShows(6) != 1) RequestLamp(6, 1);
}

// The bits are timed in clock units of the header's element time, so that
// sync ticks of a line or of the flywheel's search falling inside a header
// (samples shorter or longer than PixelTime) do not slip the bit grid; with
// samples of PixelTime throughout this counts exactly VisBitSamples per bit.
void Collect(uint16_t v) {
    VisState& s = g_vis;
    const RxTiming& t = g_decoder.t;
    if (s.bit_index < 10) s.bit_sums[s.bit_index] = add16(s.bit_sums[s.bit_index], v);
    s.vis_sample_count = add16(s.vis_sample_count, 1);
    s.bit_sample_count = add16(s.bit_sample_count, 1);
    s.bit_units += s.sample_units;
    const uint32_t bit_length = static_cast<uint32_t>(t.VisBitSamples == 0 ? 1 : t.VisBitSamples) * t.vis_pixel_time;
    if (s.bit_units < bit_length) return;
    s.bit_units -= bit_length;
    const uint16_t n = s.bit_sample_count == 0 ? 1 : s.bit_sample_count;
    s.bit_sample_count = 0;
    if (s.bit_index < 10) {
        s.bit_sums[s.bit_index] = static_cast<uint16_t>(s.bit_sums[s.bit_index] / n);
        if (s.bit_index == 0) {
            // A start bit below the sync band is no header (a 10 ms break and
            // the leader after it, at a long PixelTime): never read it as bits.
            if (!InSyncBand(s.bit_sums[0])) {
                s.vis = VisPhase::BitError;
                return;
            }
            s.threshold = sub16(s.bit_sums[0], 50);
        }
        ++s.bit_index;
        if (s.bit_index == 9) DecodeBits();
    }
}

}  // namespace

void ResetVisState() {
    g_vis.vis = VisPhase::Idle;
    for (uint16_t& b : g_vis.bit_sums) b = 0;
}

// Other stations' encoders are known to send a mode's code with the parity
// bit wrong; the seven data bits of a sent byte with only bit 7 flipped still
// name that mode. Any other fault stays unknown, so noise switches no more often.
int VisModeForByte(uint8_t vis_byte) {
    for (const VisByteEntry& e : kVisBytes)
        if (e.vis_byte == vis_byte) return e.mode;
    const auto parity_flipped = static_cast<uint8_t>(vis_byte ^ 0x80u);
    for (int m = 0; m < kVisModes; ++m)
        if (core::kVisCodeTable[m][0] == parity_flipped) return m;
    return -1;
}

void VisWatcher() {
    const uint16_t f = g_demod.FilteredValue;
    if (InSyncBand(f) && g_sync.SyncCount < g_decoder.t.RxLineElements) ++g_sync.SyncCount;
    TrackPulses(f, g_vis.sample_units);
    LeaderStep(f);
    if (g_vis.vis == VisPhase::Collecting) Collect(g_demod.sample_value);
}

}  // namespace rx
