// The three bitmap fonts as byte tables: a 20-byte header ("AH", sizes,
// first/last code, bytes per glyph and row, width, height) followed by the
// glyphs, rows top to bottom, bit 7 of a row's first byte leftmost.
#pragma once

#include <array>
#include <cstdint>

namespace ui {

inline constexpr int kFontHeaderBytes = 20;

inline constexpr int kSmallFontFirst = 0;
inline constexpr int kSmallFontGlyphs = 128;
inline constexpr int kSmallFontGlyphBytes = 9;

inline constexpr int kLabelFontFirst = 32;
inline constexpr int kLabelFontGlyphs = 96;
inline constexpr int kLabelFontGlyphBytes = 28;

inline constexpr int kOverlayFontFirst = 32;
inline constexpr int kOverlayFontGlyphs = 96;
inline constexpr int kOverlayFontGlyphBytes = 84;

extern const std::array<uint8_t, kFontHeaderBytes + kSmallFontGlyphs * kSmallFontGlyphBytes> SmallFont;
extern const std::array<uint8_t, kFontHeaderBytes + kLabelFontGlyphs * kLabelFontGlyphBytes> LabelFont;
extern const std::array<uint8_t, kFontHeaderBytes + kOverlayFontGlyphs * kOverlayFontGlyphBytes> OverlayFont;

}  // namespace ui
