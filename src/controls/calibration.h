// Clock calibration arithmetic: turns a slant measured over the 256 rows of a
// received picture into corrected element timing (PixelTime and PixelSplit)
// of the mode table. Pure functions over a table of 27 mode records; the
// calibration window and its keys drive them.
#pragma once

#include <cstdint>

#include "core/config.h"

namespace controls {

enum class Direction : uint8_t { Longer = 0, Shorter = 1 };

// Changes one mode's element timing by v/D clock units (D = its LastPixel).
// A record with LastPixel 0 is left alone.
// PixelTime stays within 1..65535.
void ChangeElementTiming(core::ModeRecord& record, uint64_t v, Direction direction);

// Main calibration from mode m (Martin M1 or Scottie S1): every mode 0..23
// gets the same relative change of its line length. A record whose line
// structure gives no scan count or whose line length comes out 0 is left alone.
// Products are taken in 64 bits.
void MainCalibration(core::ModeRecord* table, uint16_t m, uint32_t n, Direction direction);

// Single-mode calibration of mode m only.
void SingleModeCalibration(core::ModeRecord* table, uint16_t m, uint32_t n, Direction direction);

// The Ctrl-Return step: offsets a (top) and b (bottom) of the red line; nothing
// changes when they are equal; modes 0 and 11 run the main calibration, others
// the single-mode one. Returns true when a correction was applied.
bool CorrectTiming(core::ModeRecord* table, uint16_t current_mode, uint16_t a, uint16_t b);

// Divisor N of the single-mode calibration by mode number.
uint32_t SingleModeDivisor(uint16_t mode);

}  // namespace controls
