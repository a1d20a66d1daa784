// "Paint": painting into the TX-window with the mouse, a round brush in the
// chosen colour, the station's own arrow cursor kept out of the RX-window and
// off the picture whenever other code may read it.
#pragma once

#include <array>
#include <cstdint>

namespace tools {

inline constexpr int kArrowWidth  = 8;
inline constexpr int kArrowHeight = 14;
inline constexpr int kPaintRight  = 318;  // the arrow and its saved block stay in the TX-window
inline constexpr int kPaintBottom = 437;

struct PaintState {
    char colour[4] = "999";
    int component  = 0;
    int cursor_x   = -1;  // -1: no cursor drawn
    int cursor_y   = -1;
    std::array<uint32_t, kArrowWidth * kArrowHeight> saved{};
    uint16_t area = 0xFFFF;
};
extern PaintState g_paint;
void ResetPaint();  // g_paint = PaintState{}

// True where the arrow with its tip at (0, 0) has a pixel (column i, row j).
bool ArrowPixel(int i, int j);
// The brush stamp with its tip at (x, y), in the paint colour.
void PaintBrush(int x, int y);
// Draws the arrow at (x, y) after putting back what the old one covered.
void MoveArrow(int x, int y);
// Puts back what the arrow covers and forgets its place.
void HideArrow();

// The paint tool, opened by P or p.
void Paint();

}  // namespace tools
