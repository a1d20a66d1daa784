// Buttons, frames, outline rectangles, status lamps and the receive-line
// marker, drawn with the kit's fixed palette. Every drawing is clipped to
// the screen, so a record with odd coordinates cannot write off the surface.
#include "ui/widgets.h"

#include "ui/text.h"
#include "ui/video.h"

namespace ui {

// Draws the controls from records and coordinates as rectangles of one colour, which pass through
// Fill for clipping and on to FillRect; labels go to DrawText by way of the shared text cursor.
// Lamps are painted in the colour the caller passes, and LampState is not consulted here. The line
// marker alone carries state from one drawing to the next, in g_line_marker, so that it can erase
// its last position.
std::array<std::atomic<uint8_t>, kLampCount> LampState{};
LineMarkerState g_line_marker;

void ResetLampStates() {
    // Atomics cannot be assigned as a whole array, so each is stored separately; another thread
    // may see some lamps reset before others.
    for (auto& state : LampState) state.store(0);
}

void ResetLineMarker() { g_line_marker = LineMarkerState{}; }

namespace {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// Corners are inclusive, so equal coordinates draw one pixel; a rectangle wholly off the screen
// ends up reversed by the clipping and is dropped.
void Fill(int x1, int y1, int x2, int y2, Rgb c) {
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 >= kScreenWidth) x2 = kScreenWidth - 1;
    if (y2 >= kScreenHeight) y2 = kScreenHeight - 1;
    if (x1 > x2 || y1 > y2) return;
    FillRect(x1, y1, x2, y2, c.r, c.g, c.b);
}

void HLine(int x1, int x2, int y, Rgb c) { Fill(x1, y, x2, y, c); }
void VLine(int x, int y1, int y2, Rgb c) { Fill(x, y1, x, y2, c); }

// The four passes of a bevel: all top edges, all left edges, all bottom
// edges, all right edges, so the dark edges win at the corners.
void Bevel(int x, int y, int width, int height, int n, Rgb light, Rgb dark) {
    // Minus 1 because edges are inclusive: x = 10, width = 20 ends at 29. With n = 2 the second
    // ring runs from 11 to 28.
    const int right = x + width - 1;
    const int bottom = y + height - 1;
    for (int i = 0; i < n; ++i) HLine(x + i, right - i, y + i, light);
    for (int i = 0; i < n; ++i) VLine(x + i, y + i, bottom - i, light);
    for (int i = 0; i < n; ++i) HLine(x + i, right - i, bottom - i, dark);
    for (int i = 0; i < n; ++i) VLine(right - i, y + i, bottom - i, dark);
}

// The same values as kLightBevel, kDarkBevel and kButtonFace in the header; keep them in step.
constexpr Rgb kLight{120, 120, 180};
constexpr Rgb kDark{40, 40, 80};
constexpr Rgb kFace{80, 80, 140};

Rgb Grey(uint8_t level) { return Rgb{level, level, level}; }

}  // namespace

void DrawButton(const ButtonRecord& button) {
    const int kind = button.style & 0x7F;
    const int n = button.bevel;
    // Other kinds get no bevel, but their label is still drawn.
    if (kind >= 1 && kind <= 4) {
        const bool raised = kind == 1 || kind == 4;
        Bevel(button.x, button.y, button.width, button.height, n, raised ? kLight : kDark,
              raised ? kDark : kLight);
    }
    // Kind 1 alone repaints its face, inside the bevel: x = 10, width = 100, n = 2 fills columns
    // 12 to 107. The other kinds leave what lies beneath.
    if (kind == 1) {
        Fill(button.x + n, button.y + n, button.x + button.width - 1 - n,
             button.y + button.height - 1 - n, kFace);
    }
    const int label_x = button.x + button.labelDx;
    const int label_y = button.y + button.labelDy;
    TextCursor = TextPoint{static_cast<uint16_t>(label_x), static_cast<uint16_t>(label_y)};
    DrawText(button.label, kLabelFont, button.scheme);
    // The range test protects the TextScheme index; the underline takes the label's foreground
    // colour.
    if ((button.style & 0x80) != 0 && button.scheme >= 0 && button.scheme <= 7) {
        const TextSchemeEntry& s = TextScheme[static_cast<std::size_t>(button.scheme)];
        HLine(label_x, label_x + 8, label_y + 13, Rgb{s.fg_red, s.fg_green, s.fg_blue});
    }
}

void DrawFrame(const FrameRecord& frame) {
    Rgb top_left = Grey(0);
    Rgb bottom_right = Grey(0);
    switch (frame.style) {
        case kFrameRaised: top_left = Grey(192); bottom_right = Grey(64); break;
        case kFrameSunken: top_left = Grey(64); bottom_right = Grey(192); break;
        case kFrameFaint: top_left = Grey(64); bottom_right = Grey(128); break;
        // An unknown style keeps both colours black.
        default: break;
    }
    Bevel(frame.x, frame.y, frame.width, frame.height, frame.bevel, top_left, bottom_right);
}

// Expects x1 <= x2 and y1 <= y2: with x1 and x2 swapped the horizontal edges vanish while the
// vertical ones remain.
void DrawOutlineRect(int x1, int y1, int x2, int y2, uint8_t red, uint8_t green, uint8_t blue) {
    const Rgb c{red, green, blue};
    HLine(x1, x2, y1, c);
    HLine(x1, x2, y2, c);
    VLine(x1, y1, y2, c);
    VLine(x2, y1, y2, c);
}

void DrawLamp(int n, uint8_t red, uint8_t green, uint8_t blue) {
    if (n < 0 || n >= kLampCount) return;
    const int x = LampTable[static_cast<std::size_t>(n)].x;
    const int y = LampTable[static_cast<std::size_t>(n)].y;
    HLine(x, x + 10, y, kDark);
    VLine(x, y, y + 6, kDark);
    // The light edges come last, so they win the two shared corners, top right and bottom left.
    VLine(x + 10, y, y + 6, kLight);
    HLine(x, x + 10, y + 6, kLight);
    Fill(x + 1, y + 1, x + 9, y + 5, Rgb{red, green, blue});
}

void ClearLamp(int n, uint8_t red, uint8_t green, uint8_t blue) {
    if (n < 0 || n >= kLampCount) return;
    const int x = LampTable[static_cast<std::size_t>(n)].x;
    const int y = LampTable[static_cast<std::size_t>(n)].y;
    // Covers the whole 11 x 7 lamp, bevel included, where DrawLamp colours only the inner 9 x 5.
    Fill(x, y, x + 10, y + 6, Rgb{red, green, blue});
}

void MoveLineMarker(uint16_t line) {
    if (line == g_line_marker.last_line) return;
    const int base = g_line_marker.base_row;
    const int previous = base + g_line_marker.last_line;
    const Rgb divider = Grey(64);
    for (int row = previous - 1; row <= previous + 1; ++row) HLine(319, 320, row, divider);
    const int r = base + line;
    const Rgb green{0, 255, 0};
    Fill(319, r - 1, 319, r - 1, green);
    HLine(319, 320, r, green);
    Fill(319, r + 1, 319, r + 1, green);
    g_line_marker.last_line = line;
}

}  // namespace ui
