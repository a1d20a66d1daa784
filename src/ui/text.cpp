// Glyph drawing for the interface fonts and the picture font, and the
// OverlayText block parser. Takes text as unsigned bytes from the
// TextCursor; draws through PutPixel and FillRect, clipped to the screen, so
// no glyph near an edge writes outside the surface.
#include "ui/text.h"

#include "platform/dosfs.h"
#include "ui/font_data.h"
#include "ui/video.h"

namespace ui {

// Draws text glyph by glyph at TextCursor, which moves right after a drawn cell, so callers set
// the cursor once per line. DrawText serves the two interface fonts with colours from TextScheme.
// The picture font goes through DrawOverlayGlyph, which picks the normal or double-size painter;
// both take their colours from OverlayColours, so these must be set first. LoadOverlayTextFile
// reads a file into g_text and hands it to DrawOverlayText, which parses the block and sets
// colours and cursor for each line.
TextState g_text;

void ResetTextState() { g_text = TextState{}; }

namespace {

void PutClipped(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
    PutPixel(x, y, r, g, b);
}

void FillClipped(int x1, int y1, int x2, int y2, uint8_t r, uint8_t g, uint8_t b) {
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 >= kScreenWidth) x2 = kScreenWidth - 1;
    if (y2 >= kScreenHeight) y2 = kScreenHeight - 1;
    // Nothing is left when the rectangle lies wholly outside the screen, since clipping then puts
    // its corners in reverse order.
    if (x1 > x2 || y1 > y2) return;
    FillRect(x1, y1, x2, y2, r, g, b);
}

void Advance(int pixels) {
    // The cursor is a 16-bit value: wrap-around is expected.
    TextCursor.x = static_cast<uint16_t>(TextCursor.x + pixels);
}

// Start of a glyph's bytes in a table, or nullptr for an index past the
// table's last glyph (such codes pass the range check but have no glyph).
template <std::size_t N>
const uint8_t* GlyphOf(const std::array<uint8_t, N>& font, int index, int glyph_bytes, int glyphs) {
    // A null glyph is not an error to the painters: the cell still gets its background and the
    // cursor still advances.
    if (index < 0 || index >= glyphs) return nullptr;
    return font.data() + kFontHeaderBytes + index * glyph_bytes;
}

bool Bit(const uint8_t* row, int k) {
    // Bits run from the top of each byte: k = 10 tests mask 0x20 of the second byte.
    return (row[k / 8] & (0x80u >> (k % 8))) != 0;
}

void DrawOverlayNormal(const uint8_t* glyph, int position) {
    const int x = TextCursor.x;
    const int y = TextCursor.y;
    const OverlayColourSet& c = OverlayColours;
    // A blue level of 0 means no background at all, whatever red and green hold; the glyph then
    // lies straight on the picture.
    if (c.bg_blue != 0) {
        FillClipped(x, y, x + (position == kPositionLast ? 18 : 19), y + 29, c.bg_red,
                    c.bg_green, c.bg_blue);
    }
    // Column limit of the walk: the last cell of a line stops at the divider.
    const int limit = position == kPositionLast ? 320 : kScreenWidth + 32;
    constexpr int kCols = 19;
    // Set pixels of the previous row, kept so that the black edge above a run does not cover
    // colour already painted there.
    bool above[kCols] = {};
    for (int r = 0; r < 28; ++r) {
        const int j = y + 2 + r;
        bool set[kCols] = {};
        if (glyph != nullptr) {
            const uint8_t* row = glyph + r * 3;
            // Only the first 16 bits of the 3-byte row are used. The columns after them stay
            // clear, so a run ends inside the array.
            for (int k = 0; k < kCols && x + 1 + k < limit; ++k) set[k] = k < 16 && Bit(row, k);
        }
        auto black = [&](int k, int row_y) {
            const int sx = x + 1 + k;
            if (sx < limit) PutClipped(sx, row_y, 0, 0, 0);
        };
        // Each run of set pixels gets a one-pixel black edge. A run over columns 3..5 blackens
        // columns 2..6 in the rows above and below, and columns 2 and 6 in its own row.
        for (int k = 0; k < kCols;) {
            if (!set[k]) {
                ++k;
                continue;
            }
            const int a = k;
            while (k < kCols && set[k]) ++k;
            const int b = k - 1;
            for (int q = a - 1; q <= b + 1; ++q) {
                const bool set_above = q >= 0 && q < kCols && above[q];
                if (!set_above) black(q, j - 1);
                // The row below is blackened without a check, because the next pass paints its own
                // set pixels over it.
                black(q, j + 1);
            }
            black(a - 1, j);
            black(b + 1, j);
        }
        const uint8_t red = GradientLevel(c.fg_red, r);
        const uint8_t green = GradientLevel(c.fg_green, r);
        const uint8_t blue = GradientLevel(c.fg_blue, r);
        // Colour goes on after the black, so that set pixels replace the edge left here by the row
        // above.
        for (int k = 0; k < kCols; ++k) {
            if (set[k]) PutClipped(x + 1 + k, j, red, green, blue);
        }
        for (int k = 0; k < kCols; ++k) above[k] = set[k];
    }
    Advance(20);
}

void DrawOverlayDouble(const uint8_t* glyph) {
    const int x = TextCursor.x;
    const int y = TextCursor.y;
    const OverlayColourSet& c = OverlayColours;
    if (c.bg_blue != 0) FillClipped(x, y, x + 35, y + 59, c.bg_red, c.bg_green, c.bg_blue);
    for (int r = 0; r < 28; ++r) {
        // Each font pixel becomes a 2 x 2 block, so 28 rows fill 56 of the cell's 60 lines. Rows
        // must be drawn top to bottom, because the black under one row reaches into the next and
        // is painted over where that row is set.
        const int top = y + 2 + 2 * r;
        const uint8_t red = GradientLevel(c.fg_red, r);
        const uint8_t green = GradientLevel(c.fg_green, r);
        const uint8_t blue = GradientLevel(c.fg_blue, r);
        bool in_run = false;
        for (int k = 0; k < 18; ++k) {
            const int left = x + 2 * k;
            const bool set = glyph != nullptr && Bit(glyph + r * 3, k);
            if (set) {
                FillClipped(left, top, left + 1, top + 1, red, green, blue);
                FillClipped(left, top + 2, left + 1, top + 4, 0, 0, 0);
                in_run = true;
            } else if (in_run) {
                // The first clear column after a run gets a black block 3 wide and 5 high, which
                // shades the right side and the lower corner. A run that reaches column 17 has no
                // such column and gets no right edge.
                FillClipped(left, top, left + 2, top + 4, 0, 0, 0);
                in_run = false;
            }
        }
    }
    Advance(36);
}

}  // namespace

void DrawUiGlyph(uint8_t code, int font, int scheme) {
    // An unknown scheme or font draws nothing and leaves the cursor where it was.
    if (scheme < 0 || scheme > 7) return;
    const TextSchemeEntry& s = TextScheme[static_cast<std::size_t>(scheme)];
    const int x = TextCursor.x;
    const int y = TextCursor.y;
    if (font == kLabelFont) {
        // The 8-bit wrap turns codes below 32 into large indexes: 31 becomes 255 and is rejected
        // without moving the cursor. Indexes 96..108 pass but have no glyph, so they give an empty
        // cell.
        const int index = static_cast<uint8_t>(code - 32u);
        if (index > 108) return;
        // Scheme 6 leaves the background alone for the label font; the small font has no such
        // exception.
        if (scheme != 6) FillClipped(x, y + 2, x + 9, y + 12, s.bg_red, s.bg_green, s.bg_blue);
        const uint8_t* glyph = GlyphOf(LabelFont, index, kLabelFontGlyphBytes, kLabelFontGlyphs);
        if (glyph != nullptr) {
            for (int r = 0; r < 14; ++r) {
                for (int k = 0; k < 9; ++k) {
                    if (Bit(glyph + r * 2, k)) PutClipped(x + k, y + r, s.fg_red, s.fg_green, s.fg_blue);
                }
            }
        }
        Advance(9);
    } else if (font == kSmallFont) {
        // Codes 128..175 have no glyph and clear the cell; higher codes leave the screen as it is,
        // but both advance the cursor.
        if (code <= 175) {
            FillClipped(x, y, x + 6, y + 7, s.bg_red, s.bg_green, s.bg_blue);
            const uint8_t* glyph = GlyphOf(SmallFont, code, kSmallFontGlyphBytes, kSmallFontGlyphs);
            if (glyph != nullptr) {
                for (int r = 0; r < 9; ++r) {
                    for (int k = 0; k < 7; ++k) {
                        if (Bit(glyph + r, k)) PutClipped(x + k, y + r, s.fg_red, s.fg_green, s.fg_blue);
                    }
                }
            }
        }
        Advance(7);
    }
}

void DrawText(const char* text, int font, int scheme) {
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) {
        // The cast keeps characters above 127 from turning negative where char is signed.
        DrawUiGlyph(static_cast<uint8_t>(*p), font, scheme);
    }
}

void DrawOverlayGlyph(uint8_t code, int size, int position) {
    if (size != kOverlayNormal && size != kOverlayDouble) return;
    // Eight double cells take 8 * 36 = 288 pixels; the 16-pixel indent centres them in a 320-pixel
    // line. It is applied before the test for "_" so that a leading blank is indented too.
    if (size == kOverlayDouble && position == kPositionFirst) Advance(16);
    if (code == '_') {
        Advance(size == kOverlayDouble ? 36 : 20);
        return;
    }
    const int index = static_cast<uint8_t>(code - 32u);
    // Codes below 32 wrap past 97 and are skipped without an advance, as are codes above 129.
    if (index > 97) return;
    const uint8_t* glyph =
        GlyphOf(OverlayFont, index, kOverlayFontGlyphBytes, kOverlayFontGlyphs);
    if (size == kOverlayNormal) {
        DrawOverlayNormal(glyph, position);
    } else {
        DrawOverlayDouble(glyph);
    }
}

void DrawOverlayCell(uint8_t code, uint8_t fg_red, uint8_t fg_green, uint8_t fg_blue,
                     uint8_t bg_red, uint8_t bg_green, uint8_t bg_blue) {
    OverlayColours = OverlayColourSet{LevelOf(fg_red), LevelOf(fg_green), LevelOf(fg_blue),
                                      LevelOf(bg_red), LevelOf(bg_green), LevelOf(bg_blue)};
    // "_" in any of the three background characters asks for a plain grey cell. Blue is then set
    // to 0 so that DrawOverlayNormal does not fill over the grey.
    if (bg_red == '_' || bg_green == '_' || bg_blue == '_') {
        const int x = TextCursor.x;
        const int y = TextCursor.y;
        FillClipped(x, y, x + 19, y + 29, 128, 128, 128);
        OverlayColours.bg_blue = 0;
    }
    DrawOverlayGlyph(code, kOverlayNormal, kPositionInside);
}

void StampCallsign(const char* callsign) {
    // Colours and cursor are set even when there is no callsign to draw.
    OverlayColours = OverlayColourSet{254, 254, 0, 0, 0, 254};
    TextCursor = TextPoint{0, 408};
    if (callsign == nullptr) return;
    // At most nine characters are stamped, 180 pixels wide; longer callsigns are cut.
    for (int i = 0; i < 9 && callsign[i] != '\0'; ++i) {
        DrawOverlayGlyph(static_cast<uint8_t>(callsign[i]), kOverlayNormal, kPositionInside);
    }
}

int FindChar(uint8_t character, int start, const uint8_t* block) {
    if (block == nullptr) return -1;
    // The search is bounded by g_text.text_length and not by a parameter, so that length must
    // describe this block before the call.
    for (int i = start < 0 ? 0 : start; i < g_text.text_length; ++i) {
        if (block[i] == character) return i;
    }
    return -1;
}

int DrawOverlayText(const uint8_t* block, uint16_t length) {
    g_text.text_length = length;
    // Bytes past the block's data read as "_": nothing drawn in those cells.
    auto at = [&](int i) -> uint8_t { return i >= 0 && i < length ? block[i] : '_'; };

    const int mark = FindChar('#', 0, block);
    if (mark < 0) return -1;
    const bool is_double = at(mark + 1) == 'B' || at(mark + 1) == 'b';
    const int lines = is_double ? 4 : 8;
    const int chars = is_double ? 8 : 16;
    // Both layouts cover 240 lines from y = 195: 8 lines of 30 or 4 of 60.
    const int pitch = is_double ? 60 : 30;
    const int size = is_double ? kOverlayDouble : kOverlayNormal;

    int search_from = mark + 1;
    for (int i = 0; i < lines; ++i) {
        // For a field mark at 10, bytes 11..13 are the foreground, 14 is skipped, 15..17 are the
        // background, and the mark before the text is sought from 18 on.
        const int field = FindChar('#', search_from, block);
        // A missing mark ends the parse with -1, but lines already drawn stay on the screen.
        if (field < 0) return -1;
        OverlayColours.fg_red = LevelOf(at(field + 1));
        OverlayColours.fg_green = LevelOf(at(field + 2));
        OverlayColours.fg_blue = LevelOf(at(field + 3));
        OverlayColours.bg_red = LevelOf(at(field + 5));
        OverlayColours.bg_green = LevelOf(at(field + 6));
        OverlayColours.bg_blue = at(field + 7) == '_' ? 0 : LevelOf(at(field + 7));
        const int text = FindChar('#', field + 8, block);
        if (text < 0) return -1;
        TextCursor = TextPoint{0, static_cast<uint16_t>(195 + i * pitch)};
        for (int n = 0; n < chars; ++n) {
            const int position =
                n == 0 ? kPositionFirst : (n == chars - 1 ? kPositionLast : kPositionInside);
            // A fixed 16 or 8 bytes are drawn whatever they are, so shorter text has to be padded
            // in the block, for example with "_".
            DrawOverlayGlyph(at(text + 1 + n), size, position);
        }
        // The next field is sought from the first text byte on, so a "#" inside the text would be
        // taken for the next field mark.
        search_from = text + 1;
    }
    return lines;
}

int LoadOverlayTextFile(const char* path) {
    if (path == nullptr) return 0;
    int handle = -1;
    if (platform::DosOpen(path, platform::DosOpenMode::Read, &handle) != platform::kDosOk) return 0;
    uint32_t got = 0;
    if (platform::DosRead(handle, g_text.overlay_buffer.data(), kOverlayBufferBytes, &got) !=
        platform::kDosOk) {
        // A failed read goes on as an empty block, for which DrawOverlayText returns -1; a file
        // that cannot be opened gives 0 and leaves the old buffer in place.
        got = 0;
    }
    platform::DosClose(handle);
    if (got > kOverlayBufferBytes) got = kOverlayBufferBytes;
    g_text.buffer_length = static_cast<uint16_t>(got);
    return DrawOverlayText(g_text.overlay_buffer.data(), g_text.buffer_length);
}

}  // namespace ui
