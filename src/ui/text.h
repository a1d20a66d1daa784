// Interface and picture text: the text cursor, the eight interface colour
// schemes, glyph drawing in SmallFont, LabelFont and OverlayFont (outline,
// shadow, gradients), and the OverlayText picture-text block and its files.
// Takes text bytes as unsigned; draws through PutPixel and FillRect only.
#pragma once

#include <array>
#include <cstdint>

namespace ui {

// Font numbers of DrawText and DrawUiGlyph.
inline constexpr int kLabelFont = 0;
inline constexpr int kSmallFont = 1;

// Sizes and positions of DrawOverlayGlyph.
inline constexpr int kOverlayNormal = 0;
inline constexpr int kOverlayDouble = 2;
inline constexpr int kPositionFirst = 1;
inline constexpr int kPositionInside = 2;
inline constexpr int kPositionLast = 3;

inline constexpr int kOverlayBufferBytes = 1000;

struct TextPoint {
    uint16_t x = 0;
    uint16_t y = 0;
};

struct TextSchemeEntry {
    uint8_t fg_red = 0, fg_green = 0, fg_blue = 0;
    uint8_t bg_red = 0, bg_green = 0, bg_blue = 0;
};

inline constexpr std::array<TextSchemeEntry, 8> TextScheme{{
    {255, 255, 255, 80, 80, 140},
    {255, 255, 0, 80, 80, 140},
    {0, 0, 0, 80, 80, 140},
    {255, 255, 255, 128, 128, 128},
    {255, 255, 0, 128, 128, 128},
    {255, 255, 255, 128, 128, 128},
    {255, 255, 0, 0, 0, 0},
    {64, 64, 64, 128, 128, 128},
}};

// Picture-text colours: a background blue of 0 draws no box; a foreground
// component of 0 or 1 rises by 9 per glyph row, 255 falls by 9.
struct OverlayColourSet {
    uint8_t fg_red = 0, fg_green = 0, fg_blue = 0;
    uint8_t bg_red = 0, bg_green = 0, bg_blue = 0;
};

// Colour character -> level: index (code + 5) mod 16.
inline constexpr std::array<uint8_t, 16> LevelDigitMap{
    1, 0, 255, 0, 0, 2, 28, 57, 85, 114, 142, 170, 199, 227, 254, 254};
constexpr uint8_t LevelOf(uint8_t character) {
    return LevelDigitMap[static_cast<uint8_t>(character + 5u) & 15u];
}

// A foreground component of a picture glyph at glyph row 0-27: given 0 or 1
// it rises by 9 per row (at most 255), given 255 it falls by 9 (at least 0),
// otherwise it stays.
constexpr uint8_t GradientLevel(uint8_t given, int row) {
    if (given < 2) {
        const int v = given + 9 * row;
        return static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    if (given == 255) {
        const int v = 255 - 9 * row;
        return static_cast<uint8_t>(v < 0 ? 0 : v);
    }
    return given;
}

struct TextState {
    TextPoint cursor;
    OverlayColourSet colours;
    uint16_t text_length = 0;   // bounds every FindChar in the block being drawn
    uint16_t buffer_length = 0; // bytes of the last .TXT file read
    std::array<uint8_t, kOverlayBufferBytes> overlay_buffer{};
};

extern TextState g_text;
void ResetTextState();   // g_text = TextState{}

// The names other code uses for the pieces of the text state.
inline TextPoint& TextCursor = g_text.cursor;
inline OverlayColourSet& OverlayColours = g_text.colours;

// Interface text. font 0 LabelFont, 1 SmallFont; scheme 0-7 (others draw nothing).
void DrawText(const char* text, int font, int scheme);
void DrawUiGlyph(uint8_t code, int font, int scheme);

// Picture text with the current OverlayColours at the TextCursor.
void DrawOverlayGlyph(uint8_t code, int size, int position);
void DrawOverlayCell(uint8_t code, uint8_t fg_red, uint8_t fg_green, uint8_t fg_blue,
                     uint8_t bg_red, uint8_t bg_green, uint8_t bg_blue);
void StampCallsign(const char* callsign);

// Lines drawn (8 normal or 4 double) or -1 when a needed "#" is missing.
int DrawOverlayText(const uint8_t* block, uint16_t length);
// 0 when the file cannot be opened, else DrawOverlayText of its first 1000 bytes.
int LoadOverlayTextFile(const char* path);
// First index >= start and < g_text.text_length holding the character, or -1.
int FindChar(uint8_t character, int start, const uint8_t* block);

}  // namespace ui
