// The PD receive path, beside the design's decoder: a VIS header naming a PD
// mode hands the sample stream to it. It places the element grid at the
// first line's sync after the header and keeps it on each line's measured
// sync end (the main calibration's factor applies to the mode's times), one
// sample per element read as its exact mean half-period (the design's 16-bit
// mean moves a 190 us element by several levels); corrects levels by what the
// receive chain reads for each sent level; in noise (measured on each
// line's sync) smooths each scan where it is flat; turns each line pair
// (Y, R-Y, B-Y, Y) into two full-resolution rows with the Robot colour
// conversion undone, and commits
// the RX-window's rows, the picture fitted to 319 x 256 (averaged down,
// centred, grey margins), to the LineRing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/pd_modes.h"
#include "platform/comparator.h"
#include "rx/edge_timer.h"

namespace rx {

inline constexpr int kPdMaxWidth = 800;
inline constexpr int kPdMaxHeight = 616;

enum class PdPhase : uint8_t { Off = 0, WaitSync = 1, Lines = 2, Idle = 3 };

// One sample of the last few: where it lay and how much of it was sync tone.
struct PdSampleMark {
    int64_t start = 0;
    uint32_t units = 0;
    uint16_t sync = 0;  // 0..kPdSyncFull
};
inline constexpr uint16_t kPdSyncFull = 1024;
inline constexpr int kPdMarks = 256;
inline constexpr int kPdNoiseSamples = 96;  // of a sync's middle, at the shortest element
// The level table's steps: quarter clock units of half-period over the
// demodulator's range (kMinHalfPeriod to kMaxHalfPeriod units).
inline constexpr uint32_t kPdFineFirst = kMinHalfPeriod * 4u;
inline constexpr int kPdFineLevels = (kMaxHalfPeriod - kMinHalfPeriod) * 4 + 1;

struct PdRxState {
    const core::PdMode* table = nullptr;  // kPdModeCount records, nullptr the built-in table (tests bind others)
    PdPhase phase = PdPhase::Off;
    int pd = -1;                     // the PD mode, -1 none
    uint16_t design_pixel_time = 1;  // the design mode's element, for the VIS watcher between pictures
    double units_per_us = 2.386364;  // the main calibration's clock units per microsecond
    int64_t clock = 0;               // clock units of samples since the PD header
    int64_t origin = 0;              // clock of line 0's start (the element grid)
    uint32_t waited = 0;             // clock units spent waiting for the first sync
    uint32_t sync_units = 0;         // of sync-band tone just before the fall
    uint16_t line = 0;               // transmitted line (row pair)
    bool measured = false;           // this line's sync is measured
    bool patient = false;            // no header came: the first sync may take any time
    uint16_t locks = 0;              // syncs measured in this picture
    bool candidate = false;          // a sync off the grid was seen: where the grid would be
    int64_t candidate_origin = 0;
    uint32_t element = 0;            // element of the line the running sample belongs to
    uint32_t next_units = 1;         // length of the next sample
    uint16_t window_rows = 0;        // RX-window rows committed so far
    uint16_t rows_done = 0;          // full-resolution rows decoded in this picture
    // Exact mean half-period (quarter clock units from kPdFineFirst) -> sent value at level_units.
    uint8_t level[kPdFineLevels] = {};
    uint16_t level_units = 0;
    int32_t pixel_lead = 0;          // clock units the picture's tones are heard earlier than the sync's end
    int level_rate = 0;
    platform::FilterSetting level_filter{};  // the front end the table was made for
    // The noise heard on the syncs: this line's samples of the middle of its
    // sync (levels of the picture's scale), and the running variance.
    uint16_t noise_count = 0;
    float noise_levels[kPdNoiseSamples] = {};
    double noise_variance = -1;      // levels squared, -1 not yet measured
    PdSampleMark marks[kPdMarks] = {};
    uint16_t mark_next = 0;
    uint32_t vis_units = 0;          // the VIS watcher's sample being gathered
    uint32_t vis_sum = 0;            // its FrequencyValues, weighted by units
    std::vector<uint8_t> scans;      // 4 scans of kPdMaxWidth levels
    std::vector<uint8_t> rgb;        // kPdMaxWidth x kPdMaxHeight x 3, the picture
};

extern PdRxState g_pd_rx;

void ResetPdReceiver();             // off, buffers kept
// Takes PD mode pd (0..6) after its VIS header: waits for the first sync.
void PdTakeMode(int pd);
// The station's mode is PD mode pd as the receiver starts: the path waits
// for a first sync however long it takes (no header to follow).
void PdStartWithoutHeader(int pd);
// The receive audio's rate or front end may have changed (a new feed): the
// level table follows while a PD picture is awaited or received.
void PdCheckFrontEnd();
void PdLeave();                     // a design mode is set up
void PdNewPicture();                // a restart: the PD path waits for its next header
bool PdActive();
int PdReceivingMode();              // the PD mode in force, -1 none
// One sample while PD is in force (in place of the design's phase step).
void PdDecodeSample();
// Gathers the PD samples into samples of at least units for the VIS watcher
// (whose bit sums are made for the design's element lengths): true with the
// gathered one's mean value and length when it is complete.
bool PdVisSample(uint32_t units, uint16_t* value, uint32_t* length);
// The full-resolution picture of the PD mode in force: rows decoded so far,
// RGB bytes width x 3 per row. Under the receive lock.
const uint8_t* PdPicture(int* width, int* height, int* rows_done);

}  // namespace rx
