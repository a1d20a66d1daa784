// The half-size copy of a picture into a window at a place the operator
// chooses with the cursor keys: from the other on-screen window, from an
// open icon file positioned at its picture data, or from an extended-memory
// picture block.
#pragma once

#include <cstdint>

namespace store {

inline constexpr int kShiftFromWindow = 1;  // source: the other window on screen
inline constexpr int kShiftFromFile   = 2;  // source: a DOS file handle at the picture rows
inline constexpr int kShiftFromBlock  = 3;  // source: an extended-memory block handle

// x is the destination window's left column (0 TX, 321 RX). Returns 1 when
// the copy was made, 0 on Escape, a refused outline or a read error.
int ShiftWindow(int kind, int x, int source);

// The placement frame: left and top of the 160 x 129 outline, clamped to
// the destination window after every key.
struct ShiftFrame {
    int left = 0;
    int top  = 246;
};
enum class ShiftStep : uint8_t { Moved, Help, Copy, Cancel, Ignore };
// One key (character code, or 0 and the scan code of an extended key).
ShiftStep ShiftWindowKey(ShiftFrame& frame, int x, int key, int scan);

// Halves row_pixels input pixels of RowBuffer in place into row_pixels / 2
// output pixels: 24-bit layouts byte by byte as a/2 + b/2; 15- and 16-bit
// layouts blue as b1/2 + b2/2, green and red as the mean of the two fields.
void HalveRowForShift(int row_pixels);

}  // namespace store
