// Automatic slant correction in the station (see station_slant.h). Runs on
// the receive thread with the receive lock held: it watches the records the
// decoder commits to the LineRing. A picture-start marker ends the picture
// before it; when that picture was measured off by more than
// kMinSlantCorrectionPpm its marker is taken back out of the ring, the
// receiver restarts in the mode that heard its header, and the thread hands
// it the kept edges again from two seconds before the picture at the
// corrected clock. The marker the replay makes at the picture's start is
// taken out as well, so the pump draws the straight rows over the slanted
// ones into the same picture; the next marker ends it as usual.
#include "rx/station_slant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/config.h"
#include "core/pd_modes.h"
#include "rx/decoder.h"
#include "rx/edge_timer.h"
#include "rx/line_ring.h"
#include "rx/pd_decoder.h"
#include "rx/rx_state.h"
#include "rx/slant.h"
#include "rx/vis.h"

namespace rx {

namespace {

struct ModeAt {
    double input  = -1;
    uint16_t mode = 0;
};

struct StationSlantState {
    uint8_t seen         = 0;      // ring records up to here looked at
    bool in_picture      = false;  // a picture-start marker began the picture in progress
    bool pd              = false;  // it is a PD picture (never decoded again)
    bool edges_lost      = false;  // its edges outgrew what is kept
    bool corrected       = false;  // it is the one decoded again
    uint16_t last_row    = 0xFFFF;
    double picture_input = 0;  // input index of its start
    double now_input     = 0;  // input index of the latest edge or tick
    uint16_t header_mode = 0;  // the receive mode two seconds before its start
    bool replaying       = false;
    int replay_markers   = 0;  // markers the replay has made
    ModeAt modes[160];         // the receive mode every 20 ms of the last few seconds
    std::size_t mode_next = 0;
    int corrections       = 0;
};

StationSlantState g_ss;

double Rate() {
    const int r = platform::RxAudioRate();
    return r > 0 ? r : 48000;
}

// The record at `at` out of the ring: the newer ones, and the row in
// progress, move back by one. False when it is no longer the decoder's.
bool TakeBack(uint8_t at) {
    LineRing& r              = g_rx_shared.ring;
    constexpr unsigned kMask = kRingRecords - 1;
    const unsigned newer     = static_cast<unsigned>(r.write_index - at) & kMask;
    if (newer == 0 || r.pending < newer) return false;
    for (unsigned i = 0; i < newer; ++i)
        std::memcpy(&r.records[(at + i) & kMask], &r.records[(at + i + 1) & kMask],
                    sizeof(LineRecord));
    r.write_index = static_cast<uint8_t>((r.write_index - 1u) & kMask);
    --r.pending;
    return true;
}

uint16_t ModeBefore(double input) {
    const ModeAt *before = nullptr, *oldest = nullptr;
    for (const ModeAt& m : g_ss.modes) {
        if (m.input < 0) continue;
        if (m.input <= input && (!before || m.input > before->input)) before = &m;
        if (!oldest || m.input < oldest->input) oldest = &m;
    }
    before = before ? before : oldest;
    return before ? before->mode : LiveCurrentMode();
}

void BeginPicture() {
    StationSlantState& s = g_ss;
    s.in_picture         = true;
    s.pd                 = PdReceivingMode() >= 0;
    s.edges_lost         = false;
    s.last_row           = 0xFFFF;
    s.picture_input      = s.now_input;
    s.header_mode        = ModeBefore(s.now_input - 2.0 * Rate());
    if (!s.replaying) SlantBeginPicture(SlantNow());
}

// The receiver as StartReceiver leaves it, in the mode that heard the header.
void RestartReceiver(uint16_t mode) {
    SetupReceiveMode(mode);
    ResetVisState();
    ArmReceiveHardware();
}

// The picture in progress has ended (at a live marker, which take_back
// takes out of the ring when the picture is to be decoded again, or, -1, at
// the end of a recording): true when it is, the replay asked for.
bool ReplayEndedPicture(double* from, double* scale, int take_back) {
    StationSlantState& s   = g_ss;
    const bool correctable = s.in_picture && !s.pd && !s.edges_lost && !s.corrected &&
                             s.last_row != 0xFFFF && s.last_row > 200 &&
                             s.header_mode < core::kModeCount;
    const double ppm = s.in_picture ? SlantPpm() : 0.0;
    SlantStop();
    if (!correctable || !(std::fabs(ppm) > kMinSlantCorrectionPpm)) return false;
    if (take_back >= 0 && !TakeBack(static_cast<uint8_t>(take_back))) return false;
    *from            = std::max(0.0, s.picture_input - 2.0 * Rate());
    *scale           = 1.0 + ppm * 1e-6;
    s.replaying      = true;
    s.replay_markers = 0;
    s.in_picture     = false;
    g_sample_sink    = &DecodeSample;  // measured already
    RestartReceiver(s.header_mode);
    ++s.corrections;
    return true;
}

// A live marker; kRxReplay when the picture it ends is to be decoded again.
int LiveMarker(uint8_t at, double* from, double* scale) {
    StationSlantState& s     = g_ss;
    const bool was_corrected = s.corrected;
    if (ReplayEndedPicture(from, scale, at)) return platform::kRxReplay;
    s.corrected = false;
    BeginPicture();
    // The corrected picture has ended: the next comes in at the audio's own clock.
    if (was_corrected) {
        *scale = 1.0;
        return platform::kRxScale;
    }
    return 0;
}

int After(double input_index, bool replaying, double* from, double* scale) {
    StationSlantState& s = g_ss;
    s.now_input          = input_index;
    if (!replaying) {
        const ModeAt& last = s.modes[(s.mode_next + std::size(s.modes) - 1) % std::size(s.modes)];
        if (last.input < 0 || input_index - last.input >= Rate() / 50.0 ||
            input_index < last.input) {
            s.modes[s.mode_next] = {input_index, LiveCurrentMode()};
            s.mode_next          = (s.mode_next + 1) % std::size(s.modes);
        }
    }
    int action  = 0;
    LineRing& r = g_rx_shared.ring;
    while (s.seen != r.write_index) {
        const uint8_t at   = s.seen;
        const uint16_t row = r.records[at & (kRingRecords - 1)].row;
        if (row != kPictureStartMarker) {
            s.last_row = static_cast<uint16_t>(g_decoder.t.DoubleRows ? row + 1u : row);
        } else if (s.replaying) {
            // The replay's first marker starts the picture again: the pump
            // still holds its first decoding, to be drawn over.
            if (++s.replay_markers == 1 && TakeBack(at)) {
                BeginPicture();
                s.corrected = true;
                continue;
            }
            s.corrected = false;
            BeginPicture();
        } else if (action == 0) {
            const int a = LiveMarker(at, from, scale);
            action      = a;
            if (a == platform::kRxReplay) continue;  // taken back: at holds the next record
        }
        s.seen = static_cast<uint8_t>((at + 1u) & (kRingRecords - 1u));
    }
    return action;
}

int ReplayEnded(double* scale) {
    StationSlantState& s = g_ss;
    s.replaying          = false;
    g_sample_sink        = &SlantDecodeSample;
    if (s.replay_markers == 0) {
        // The header was not found again: the first decoding ends as it was.
        MarkPictureStart();
        s.seen       = g_rx_shared.ring.write_index;
        s.in_picture = false;
        s.corrected  = false;
    } else if (!s.corrected) {
        // The straight picture has ended in the replay and a new one began.
        if (s.in_picture) SlantBeginPicture(SlantNow());
    }
    if (s.corrected) return 0;  // its last lines are still to come at the corrected clock
    *scale = 1.0;
    return platform::kRxScale;
}

int SourceEnd(double* from, double* scale) {
    return ReplayEndedPicture(from, scale, -1) ? platform::kRxReplay : 0;
}

double KeepFrom() {
    const StationSlantState& s = g_ss;
    const double recent        = s.now_input - 2.0 * Rate();
    return s.in_picture && !s.pd && !s.edges_lost ? std::min(recent, s.picture_input - 2.0 * Rate())
                                                  : recent;
}

void EdgesLost() {
    g_ss.edges_lost = true;
}

}  // namespace

void StationSlantStart(platform::RxHandlers* handlers, bool on) {
    const int corrections = g_ss.corrections;
    g_ss                  = StationSlantState{};
    g_ss.corrections      = corrections;
    g_ss.seen             = g_rx_shared.ring.write_index;
    SlantReset();
    if (!on) return;
    g_sample_sink          = &SlantDecodeSample;
    handlers->after        = &After;
    handlers->replay_ended = &ReplayEnded;
    handlers->source_end   = &SourceEnd;
    handlers->keep_from    = &KeepFrom;
    handlers->edges_lost   = &EdgesLost;
}

void StationSlantStop() {
    g_sample_sink = &DecodeSample;
    SlantStop();
}

void StationSlantForget() {
    g_ss.in_picture = false;
    SlantStop();
}

int StationSlantCorrections() {
    return g_ss.corrections;
}

}  // namespace rx
