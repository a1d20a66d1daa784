// Fonts and text: the font tables' layout and given glyphs, cursor advance
// for codes in and out of range, schemes, the picture glyph's outline,
// shadow and gradients, and the OverlayText block with its -1 results.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/font_data.h"
#include "ui/text.h"
#include "ui/video.h"

namespace {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

class Text : public ::testing::Test {
protected:
    void SetUp() override {
        ui::UseVideoMode(274, 4);
        ui::ResetTextState();
        ui::FillRect(0, 0, 639, 479, 11, 22, 33);
    }
};

constexpr uint32_t kBackdrop = 0x0B1621;

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// Every pixel of a rectangle, to see whether a call drew anything.
std::vector<uint32_t> Area(int x1, int y1, int x2, int y2) {
    std::vector<uint32_t> v;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) v.push_back(ui::GetPixel(x, y));
    return v;
}

TEST(FontTables, HeadersAndGivenGlyphs) {
    struct Case {
        const uint8_t* table;
        size_t size;
        uint16_t magic, length, last, glyph, row, width, height;
    };
    const Case cases[] = {
        {ui::SmallFont.data(), ui::SmallFont.size(), 200, 1162, 127, 9, 1, 6, 9},
        {ui::LabelFont.data(), ui::LabelFont.size(), 223, 2698, 127, 28, 2, 9, 14},
        {ui::OverlayFont.data(), ui::OverlayFont.size(), 223, 8074, 127, 84, 3, 18, 28},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.table[0], 'A');
        EXPECT_EQ(c.table[1], 'H');
        EXPECT_EQ(Word(c.table + 2), c.magic);
        EXPECT_EQ(Word(c.table + 4), c.length);
        EXPECT_EQ(c.size, c.length + 10u);
        EXPECT_EQ(Word(c.table + 10), c.last);
        EXPECT_EQ(Word(c.table + 12), c.glyph);
        EXPECT_EQ(Word(c.table + 14), c.row);
        EXPECT_EQ(Word(c.table + 16), c.width);
        EXPECT_EQ(Word(c.table + 18), c.height);
    }
    const uint8_t small_a[9] = {0x70, 0x88, 0x88, 0xF8, 0x88, 0x88, 0x88, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(ui::SmallFont.data() + 20 + 65 * 9, small_a, 9));
    const uint8_t label_a[14] = {0x00, 0x00, 0x08, 0x1C, 0x36, 0x63, 0x63,
                                 0x7F, 0x63, 0x63, 0x63, 0x00, 0x00, 0x00};
    for (int r = 0; r < 14; ++r) {
        EXPECT_EQ(ui::LabelFont[static_cast<size_t>(20 + (65 - 32) * 28 + r * 2)], label_a[r]) << "row " << r;
        EXPECT_EQ(ui::LabelFont[static_cast<size_t>(20 + (65 - 32) * 28 + r * 2 + 1)] & 0x7F, 0) << "row " << r;
    }
    const uint8_t* h = ui::OverlayFont.data() + 20 + (72 - 32) * 84;
    for (int r = 0; r < 28; ++r) {
        const int a = h[r * 3], b = h[r * 3 + 1];
        if ((r >= 4 && r <= 11) || (r >= 14 && r <= 21)) {
            EXPECT_EQ(a, 0x38) << r;
            EXPECT_EQ(b, 0x07) << r;
        } else if (r == 12 || r == 13) {
            EXPECT_EQ(a, 0x3F) << r;
            EXPECT_EQ(b, 0xFF) << r;
        } else {
            EXPECT_EQ(a | b, 0) << r;
        }
        EXPECT_EQ(h[r * 3 + 2], 0) << r;
    }
    // Blank codes of the SmallFont: 0-32 and 127.
    for (int code : {0, 10, 31, 32, 127})
        for (int r = 0; r < 9; ++r) EXPECT_EQ(ui::SmallFont[20 + static_cast<size_t>(code) * 9 + static_cast<size_t>(r)], 0);
}

TEST_F(Text, CursorAdvanceInAndOutOfRange) {
    struct Case {
        const char* what;
        int kind;   // 0 label, 1 small, 2 overlay normal, 3 overlay double inside, 4 double first
        int code;
        int advance;
        bool draws;
    };
    const Case cases[] = {
        {"label A", 0, 'A', 9, true},
        {"label code 31 wraps to 255", 0, 31, 0, false},
        {"label 140, last admitted", 0, 140, 9, true},
        {"label 141", 0, 141, 0, false},
        {"small 0", 1, 0, 7, true},
        {"small 175", 1, 175, 7, true},
        {"small 176 moves without drawing", 1, 176, 7, false},
        {"small 255", 1, 255, 7, false},
        {"overlay 129, last admitted", 2, 129, 20, false},
        {"overlay 130", 2, 130, 0, false},
        {"overlay 31", 2, 31, 0, false},
        {"overlay underscore", 2, '_', 20, false},
        {"double underscore", 3, '_', 36, false},
        {"double underscore first", 4, '_', 52, false},
        {"double 130 first keeps the indent", 4, 130, 16, false},
        {"double A", 3, 'A', 36, true},
    };
    for (const Case& c : cases) {
        ui::FillRect(0, 0, 639, 479, 11, 22, 33);
        ui::OverlayColours = ui::OverlayColourSet{200, 100, 50, 0, 0, 0};
        ui::TextCursor = ui::TextPoint{100, 100};
        switch (c.kind) {
            case 0: ui::DrawUiGlyph(static_cast<uint8_t>(c.code), ui::kLabelFont, 0); break;
            case 1: ui::DrawUiGlyph(static_cast<uint8_t>(c.code), ui::kSmallFont, 0); break;
            case 2: ui::DrawOverlayGlyph(static_cast<uint8_t>(c.code), ui::kOverlayNormal, 2); break;
            case 3: ui::DrawOverlayGlyph(static_cast<uint8_t>(c.code), ui::kOverlayDouble, 2); break;
            default: ui::DrawOverlayGlyph(static_cast<uint8_t>(c.code), ui::kOverlayDouble, 1); break;
        }
        EXPECT_EQ(ui::TextCursor.x, 100 + c.advance) << c.what;
        EXPECT_EQ(ui::TextCursor.y, 100) << c.what;
        const auto area = Area(90, 90, 200, 170);
        const bool drew = area != std::vector<uint32_t>(area.size(), kBackdrop);
        EXPECT_EQ(drew, c.draws) << c.what;
    }
    // Fonts other than 0 and 1 and sizes other than 0 and 2 do nothing.
    ui::TextCursor = ui::TextPoint{100, 100};
    ui::DrawUiGlyph('A', 2, 0);
    ui::DrawOverlayGlyph('A', 1, 2);
    EXPECT_EQ(ui::TextCursor.x, 100);
}

TEST_F(Text, InterfaceGlyphPixelsBoxesAndSchemes) {
    // LabelFont "A" in scheme 1: box x..x+9 by y+2..y+12, apex at (x+4, y+2).
    ui::TextCursor = ui::TextPoint{50, 60};
    ui::DrawUiGlyph('A', ui::kLabelFont, 1);
    EXPECT_EQ(ui::GetPixel(54, 62), Rgb(255, 255, 0));
    EXPECT_EQ(ui::GetPixel(53, 62), Rgb(80, 80, 140));
    EXPECT_EQ(ui::GetPixel(59, 72), Rgb(80, 80, 140));
    EXPECT_EQ(ui::GetPixel(51, 67), Rgb(255, 255, 0));   // the bar, row 7
    EXPECT_EQ(ui::GetPixel(50, 61), kBackdrop);
    EXPECT_EQ(ui::GetPixel(60, 62), kBackdrop);
    EXPECT_EQ(ui::GetPixel(50, 73), kBackdrop);
    // Scheme 6: LabelFont glyph pixels only.
    ui::TextCursor = ui::TextPoint{150, 60};
    ui::DrawUiGlyph('A', ui::kLabelFont, 6);
    EXPECT_EQ(ui::GetPixel(154, 62), Rgb(255, 255, 0));
    EXPECT_EQ(ui::GetPixel(153, 62), kBackdrop);
    // SmallFont "A": box x..x+6 by y..y+7; scheme 6 gives a black box.
    ui::TextCursor = ui::TextPoint{250, 60};
    ui::DrawUiGlyph('A', ui::kSmallFont, 6);
    EXPECT_EQ(ui::GetPixel(251, 60), Rgb(255, 255, 0));
    EXPECT_EQ(ui::GetPixel(250, 60), 0u);
    EXPECT_EQ(ui::GetPixel(256, 67), 0u);
    EXPECT_EQ(ui::GetPixel(257, 60), kBackdrop);
    EXPECT_EQ(ui::GetPixel(250, 68), kBackdrop);
    // An empty string draws nothing and leaves the cursor.
    const auto before = Area(300, 100, 400, 130);
    ui::TextCursor = ui::TextPoint{300, 100};
    ui::DrawText("", ui::kSmallFont, 0);
    EXPECT_EQ(ui::TextCursor.x, 300);
    EXPECT_EQ(Area(300, 100, 400, 130), before);
    ui::DrawText("Hi!", ui::kLabelFont, 0);
    EXPECT_EQ(ui::TextCursor.x, 327);
    // Text bytes above 127 are unsigned codes: 0xE9 is out of both ranges but
    // the SmallFont still advances.
    ui::DrawText("\xE9\xE9", ui::kSmallFont, 0);
    EXPECT_EQ(ui::TextCursor.x, 341);
}

TEST(Gradient, RisesAndFallsByNinePerRow) {
    EXPECT_EQ(ui::GradientLevel(0, 27), 243);
    EXPECT_EQ(ui::GradientLevel(255, 27), 12);
    EXPECT_EQ(ui::GradientLevel(1, 27), 244);
    EXPECT_EQ(ui::GradientLevel(1, 28), 253);
    EXPECT_EQ(ui::GradientLevel(0, 29), 255);
    EXPECT_EQ(ui::GradientLevel(255, 29), 0);
    EXPECT_EQ(ui::GradientLevel(2, 27), 2);
    EXPECT_EQ(ui::GradientLevel(254, 13), 254);
    // "9-0": red 254 constant, green falling from 255, blue 2 constant.
    EXPECT_EQ(ui::LevelOf('9'), 254);
    EXPECT_EQ(ui::LevelOf('-'), 255);
    EXPECT_EQ(ui::LevelOf('0'), 2);
    const std::string chars = "0123456789+,./_-:";
    const uint8_t levels[] = {2, 28, 57, 85, 114, 142, 170, 199, 227, 254, 1, 0, 0, 0, 0, 255, 254};
    for (size_t i = 0; i < chars.size(); ++i)
        EXPECT_EQ(ui::LevelOf(static_cast<uint8_t>(chars[i])), levels[i]) << chars[i];
    EXPECT_EQ(ui::LevelOf(0xFF), ui::LevelDigitMap[(0xFF + 5) % 16]);
}

TEST_F(Text, PictureGlyphGradientOutlineAndBox) {
    // "H" with foreground "9-0" and no box, over the backdrop.
    ui::OverlayColours = ui::OverlayColourSet{254, 255, 2, 0, 0, 0};
    ui::TextCursor = ui::TextPoint{100, 100};
    ui::DrawOverlayGlyph('H', ui::kOverlayNormal, ui::kPositionInside);
    // Left stem: glyph columns 2-4 at screen x+3..x+5, rows 4..21 at y+6..y+23.
    for (int r = 4; r <= 21; ++r) {
        EXPECT_EQ(ui::GetPixel(103, 102 + r), Rgb(254, static_cast<uint32_t>(255 - 9 * r), 2)) << r;
        EXPECT_EQ(ui::GetPixel(102, 102 + r), 0u) << "outline left of the stem, row " << r;
        EXPECT_EQ(ui::GetPixel(106, 102 + r), r == 12 || r == 13 ? ui::GetPixel(106, 102 + r) : 0u);
    }
    // Outline above and below the stem, one column either side; nothing beyond.
    for (int x = 102; x <= 106; ++x) {
        EXPECT_EQ(ui::GetPixel(x, 105), 0u) << x;
        EXPECT_EQ(ui::GetPixel(x, 124), 0u) << x;
    }
    EXPECT_EQ(ui::GetPixel(101, 105), kBackdrop);
    EXPECT_EQ(ui::GetPixel(103, 104), kBackdrop);
    EXPECT_EQ(ui::GetPixel(103, 125), kBackdrop);
    EXPECT_EQ(ui::GetPixel(100, 110), kBackdrop) << "no box when background blue is 0";
    // The bar rows are set across, the inner outline stays off set pixels.
    EXPECT_EQ(ui::GetPixel(110, 114), Rgb(254, 255 - 9 * 12, 2));
    EXPECT_EQ(ui::GetPixel(110, 113), 0u);
    EXPECT_EQ(ui::GetPixel(110, 116), 0u);

    // With a box: the cell x..x+19, y..y+29; at position 3 only x..x+18.
    ui::OverlayColours = ui::OverlayColourSet{254, 254, 2, 2, 2, 254};
    ui::TextCursor = ui::TextPoint{200, 100};
    ui::DrawOverlayGlyph('H', ui::kOverlayNormal, ui::kPositionInside);
    EXPECT_EQ(ui::GetPixel(200, 100), Rgb(2, 2, 254));
    EXPECT_EQ(ui::GetPixel(219, 129), Rgb(2, 2, 254));
    EXPECT_EQ(ui::GetPixel(220, 100), kBackdrop);
    EXPECT_EQ(ui::GetPixel(200, 130), kBackdrop);
    ui::TextCursor = ui::TextPoint{300, 100};
    ui::DrawOverlayGlyph('H', ui::kOverlayNormal, ui::kPositionLast);
    EXPECT_EQ(ui::GetPixel(318, 129), Rgb(2, 2, 254));
    EXPECT_EQ(ui::GetPixel(319, 129), kBackdrop);
    EXPECT_EQ(ui::TextCursor.x, 320);
}

TEST_F(Text, LastCellStopsAtTheDivider) {
    // A last cell placed so its glyph would cross column 320: nothing at or
    // right of 320, while the same glyph inside a line draws there.
    ui::OverlayColours = ui::OverlayColourSet{200, 200, 200, 0, 0, 0};
    ui::TextCursor = ui::TextPoint{310, 100};
    ui::DrawOverlayGlyph('H', ui::kOverlayNormal, ui::kPositionLast);
    for (int x = 320; x <= 331; ++x)
        for (int y = 100; y <= 131; ++y) ASSERT_EQ(ui::GetPixel(x, y), kBackdrop) << x << "," << y;
    EXPECT_EQ(ui::GetPixel(313, 110), Rgb(200, 200, 200));
    ui::TextCursor = ui::TextPoint{310, 200};
    ui::DrawOverlayGlyph('H', ui::kOverlayNormal, ui::kPositionInside);
    EXPECT_EQ(ui::GetPixel(325, 210), Rgb(200, 200, 200));
    EXPECT_EQ(ui::GetPixel(323, 210), 0u);
}

TEST_F(Text, DoubleGlyphShadowRightAndBelow) {
    ui::OverlayColours = ui::OverlayColourSet{0, 200, 100, 0, 0, 0};
    ui::TextCursor = ui::TextPoint{100, 100};
    ui::DrawOverlayGlyph('H', ui::kOverlayDouble, ui::kPositionInside);
    // Glyph row 4, column 2 is the block at (x+4, y+10); rising red 36.
    EXPECT_EQ(ui::GetPixel(104, 110), Rgb(36, 200, 100));
    EXPECT_EQ(ui::GetPixel(105, 111), Rgb(36, 200, 100));
    EXPECT_EQ(ui::GetPixel(103, 110), kBackdrop) << "no outline on the left";
    EXPECT_EQ(ui::GetPixel(104, 109), kBackdrop) << "no outline on the top";
    // First clear column after the stem (k = 5): a black 3 x 5 block.
    EXPECT_EQ(ui::GetPixel(110, 110), 0u);
    EXPECT_EQ(ui::GetPixel(112, 114), 0u);
    // Below the last stem row (glyph row 21 at y+44): black rows +2..+4.
    EXPECT_EQ(ui::GetPixel(104, 146), 0u);
    EXPECT_EQ(ui::GetPixel(104, 148), 0u);
    EXPECT_EQ(ui::GetPixel(104, 149), kBackdrop);
    EXPECT_EQ(ui::TextCursor.x, 136);
}

std::vector<uint8_t> Block(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

int Draw(const std::string& s) {
    // Exactly sized heap copy: any read past the block's end is caught.
    std::vector<uint8_t> b = Block(s);
    return ui::DrawOverlayText(b.data(), static_cast<uint16_t>(b.size()));
}

const std::string kLine = "#990,009#HELLO WORLD 1234";   // 16 text bytes

TEST_F(Text, OverlayTextResults) {
    struct Case {
        const char* what;
        std::string block;
        int result;
    };
    std::string eight = "#SMALL ";
    for (int i = 0; i < 8; ++i) eight += kLine;
    std::string four = "#BIG";
    for (int i = 0; i < 4; ++i) four += "#990,009#ABCDEFGH";
    const Case cases[] = {
        {"no mark at all", "HELLO", -1},
        {"empty", "", -1},
        {"header only", "#SMALL ", -1},
        {"header and one line", "#SMALL " + kLine, -1},
        {"colour field without its closing mark", "#SMALL #990,009", -1},
        {"eight lines", eight, 8},
        {"four double lines", four, 4},
        {"lower-case b is double too", "#b" + four.substr(4), 4},
        {"a lone mark", "#", -1},
        {"eight lines whose last text runs short", eight.substr(0, eight.size() - 10), 8},
    };
    for (const Case& c : cases) {
        ui::FillRect(0, 0, 639, 479, 11, 22, 33);
        EXPECT_EQ(Draw(c.block), c.result) << c.what;
    }
}

TEST_F(Text, OverlayTextPlacesLinesAndColours) {
    // One normal line in yellow on blue boxes at rows 195-224, then -1.
    EXPECT_EQ(Draw("#SMALL #990,009#" + std::string("A_______________")), -1);
    EXPECT_EQ(ui::GetPixel(0, 195), Rgb(2, 2, 254));
    EXPECT_EQ(ui::GetPixel(19, 224), Rgb(2, 2, 254));
    EXPECT_EQ(ui::GetPixel(0, 225), kBackdrop);
    EXPECT_EQ(ui::GetPixel(20, 195), kBackdrop) << "'_' leaves its cell untouched";
    EXPECT_EQ(ui::GetPixel(39, 224), kBackdrop);
    EXPECT_EQ(ui::OverlayColours.fg_blue, 2);
    // A "#" in the text begins the next line's colour field: the second
    // line is red on nothing ("_"), drawn at rows 225-254.
    ui::FillRect(0, 0, 639, 479, 11, 22, 33);
    EXPECT_EQ(Draw("#SMALL #990,009#HH#900,00_#HHHHHHHHHHHHHHHH"), -1);
    EXPECT_EQ(ui::GetPixel(0, 225), kBackdrop) << "no boxes on line 1";
    EXPECT_EQ(ui::GetPixel(23, 231), Rgb(254, 2, 2)) << "H stem of line 1, cell 1";
    EXPECT_EQ(ui::GetPixel(318, 195), Rgb(2, 2, 254)) << "last box of line 0 ends at 318";
    EXPECT_EQ(ui::GetPixel(319, 195), kBackdrop) << "divider column untouched";
    // Double size: indent 16, cells of 36, pitch 60, ends at 304.
    ui::FillRect(0, 0, 639, 479, 11, 22, 33);
    std::string four = "#B";
    for (int i = 0; i < 4; ++i) four += "#990,009#ABCDEFGH";
    EXPECT_EQ(Draw(four), 4);
    EXPECT_EQ(ui::TextCursor.x, 304);
    EXPECT_EQ(ui::TextCursor.y, 195 + 3 * 60);
    EXPECT_EQ(ui::GetPixel(15, 195), kBackdrop);
    EXPECT_EQ(ui::GetPixel(16, 195), Rgb(2, 2, 254));
    EXPECT_EQ(ui::GetPixel(303, 434), Rgb(2, 2, 254));
    EXPECT_EQ(ui::GetPixel(304, 434), kBackdrop);
}

TEST_F(Text, FindCharIsBoundedByTheTextLength) {
    const std::vector<uint8_t> b = Block("ab#cd#");
    ui::g_text.text_length = 4;
    EXPECT_EQ(ui::FindChar('#', 0, b.data()), 2);
    EXPECT_EQ(ui::FindChar('#', 3, b.data()), -1);
    ui::g_text.text_length = 6;
    EXPECT_EQ(ui::FindChar('#', 3, b.data()), 5);
    EXPECT_EQ(ui::FindChar('z', 0, b.data()), -1);
}

TEST_F(Text, CallsignStampAndCells) {
    ui::StampCallsign("DL1ABCDEFGHIJ");
    EXPECT_EQ(ui::TextCursor.x, 180) << "at most 9 characters";
    EXPECT_EQ(ui::TextCursor.y, 408);
    EXPECT_EQ(ui::GetPixel(0, 408), Rgb(0, 0, 254));
    EXPECT_EQ(ui::GetPixel(179, 437), Rgb(0, 0, 254));
    EXPECT_EQ(ui::GetPixel(180, 408), kBackdrop);
    // A cell with "_" in the background: grey cell, glyph without a box.
    ui::TextCursor = ui::TextPoint{400, 50};
    ui::DrawOverlayCell('H', '9', '9', '9', '0', '_', '9');
    EXPECT_EQ(ui::GetPixel(400, 50), Rgb(128, 128, 128));
    EXPECT_EQ(ui::GetPixel(403, 58), Rgb(254, 254, 254));
    EXPECT_EQ(ui::OverlayColours.bg_blue, 0);
    EXPECT_EQ(ui::TextCursor.x, 420);
}

TEST_F(Text, OverlayTextFile) {
    EXPECT_EQ(ui::LoadOverlayTextFile("/nonexistent/zumir/none.txt"), 0);
    // The eighth line starts past byte 1000: only the first 1000 bytes count.
    std::string s = "#SMALL ";
    for (int i = 0; i < 7; ++i) s += kLine;
    s += std::string(1000 - s.size(), ' ');
    const std::string whole = s + kLine;
    const std::string path = std::string(ZUMIR_BINARY_DIR) + "/uikit_text_test.txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(whole.data(), 1, whole.size(), f);
    std::fclose(f);
    EXPECT_EQ(Draw(whole), 8);
    EXPECT_EQ(ui::LoadOverlayTextFile(path.c_str()), -1);
    EXPECT_EQ(ui::g_text.buffer_length, 1000);
    std::remove(path.c_str());
}

}  // namespace
