// The clock calibration window (F1 at hold): a red line laid over the
// RX-window along a slanted edge, moved and tilted with the cursor keys;
// Ctrl-Return turns its slant into corrected mode timing and stores the
// table, Ctrl-D puts back the shipped table.
#pragma once

#include <array>
#include <cstdint>

namespace controls {

inline constexpr int kLineMax = 317;  // the line's offsets run 0..317 from x = 321

// The line: top offset a, bottom offset b, and per window row the offset
// drawn there with the screen bytes it covered.
struct CalibrationLine {
    uint16_t a = 50;
    uint16_t b = 50;
    bool drawn = false;
    std::array<uint16_t, 256> x{};
    std::array<std::array<uint8_t, 4>, 256> under{};
};

// Offset of the line in window row i (rounded to the nearest pixel, halves up).
uint16_t LineOffset(uint16_t a, uint16_t b, int i);
void DrawCalibrationLine(CalibrationLine& line);
void EraseCalibrationLine(CalibrationLine& line);

enum class CalibrationAction : uint8_t { None, Moved, Leave, Correct, Reset };
// One key: key is the character code, scan the second byte after a 0.
// Changes a and b only (the caller erases and draws).
CalibrationAction CalibrationKey(CalibrationLine& line, int key, int scan);

// The whole window, run by the hub for F1 when not receiving.
void RunClockCalibration();

}  // namespace controls
