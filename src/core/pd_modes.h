// The PD modes, beside the design's 27: a line carries two picture rows
// (sync, porch, then Y of the first row, R-Y and B-Y each the mean of both
// rows, Y of the second row). Their table is built in and is no part of
// mode_def.cfg; their times are kept in whole microseconds, exact to the
// published definitions, and turned into clock units with the main
// calibration's factor, so a calibrated station sends and receives them right.
#pragma once

#include <cstdint>

#include "core/config.h"

namespace core {

inline constexpr int kPdModeCount   = 7;
inline constexpr uint8_t kPdModeType = 8;  // beside ModeTypes 1..7
inline constexpr uint32_t kPdSyncUs  = 20000;  // 1200 Hz
inline constexpr uint32_t kPdPorchUs = 2080;   // 1500 Hz

struct PdMode {
    char name[16];       // 15 characters in the name table's form
    const char* tool;    // the name zumir-tx and zumir-rx take
    uint8_t vis;         // 7-bit VIS code
    uint16_t width;      // pixels per row
    uint16_t height;     // picture rows (two per transmitted line)
    uint32_t pixel_us;   // microseconds per pixel
};

extern const PdMode kPdModes[kPdModeCount];

// The VIS byte as sent: the code with its even-parity bit in bit 7.
uint8_t PdVisByte(int pd);
// One transmitted line (two rows), microseconds.
uint32_t PdLineUs(int pd);
// The PD mode of a 7-bit VIS code, -1 none.
int PdModeOfVis(uint8_t code);
// The PD mode of a tool name ("pd120", case and blanks ignored), -1 none.
int PdModeOfName(const char* name);
// The mode's name in the name table's form (15 characters); out of range
// gives PD 50's.
const char* PdModeName(int pd);

// The station's mode numbers (the live CurrentMode): 0..26 the design's
// table, kPdModeBase + 0..6 the PD modes. A PD number never reaches
// mode_def.cfg and never indexes the design's tables.
inline constexpr uint16_t kPdModeBase = kModeCount;
// The PD mode of a station mode number, -1 for a design mode or out of range.
int PdOfMode(uint16_t mode);
uint16_t PdStationMode(int pd);
// The title row's name of a station mode number: the design's table, the PD
// names, mode 0's for anything else.
const char* StationModeName(uint16_t mode);

// Clock units of t microseconds at the main calibration (mode 0's scan
// against the shipped one; a record beyond half or twice that counts as shipped).
uint64_t PdUnits(uint64_t t_us);
// The mode in the design's ModeRecord form where it fits: ModeType 8,
// LineCount the transmitted lines, LastPixel the pixels of a scan, PixelTime
// and PixelSplit the scan in clock units (exact to 1 unit), TickTime one
// millisecond of sync, SyncTicks the sync and porch in those ticks.
ModeRecord PdModeRecord(int pd);

}  // namespace core
