// Loading through the kit: the fit rule (its 79 comparison and the minimum of
// one row or column), the top and side margins, every format landing upright
// in the window, icon targets, and the messages of bad files.
#include <gtest/gtest.h>

#include "platform/imaging.h"
#include "store/load_with_kit.h"
#include "store_test_support.h"

namespace {

using namespace store_test;

// FitPicture takes r = 64 x w / h in whole numbers once a picture exceeds the area. Above 79 the
// width becomes 319 and the height 319 x h / w, below 79 the height becomes 256 and the width 256
// x w / h. At exactly 79 both sides are filled: 395 x 320 gives 319 x 256, although 256 x 395 /
// 320 would be only 316 columns.
TEST(FitRule, CasesOfTheRule) {
    struct Case { uint32_t w, h, fw, fh; };
    const Case cases[] = {
        {640, 480, 319, 239},   // 64 x 640 / 480 = 85 > 79
        {300, 200, 300, 200},   // small pictures keep their size
        {319, 256, 319, 256},
        {320, 256, 319, 255},   // r = 80
        {395, 320, 319, 256},   // r = 79 exactly: the whole area
        {394, 320, 315, 256},   // r = 78
        {100, 300, 85, 256},
        {5000, 1, 319, 1},      // 319 x 1 / 5000 would be 0 rows
        {1, 5000, 1, 256},
        {4000000000u, 3000000000u, 319, 239},   // no overflow in 64 x w
    };
    for (const Case& c : cases) {
        store::FittedSize f = store::FitPicture(c.w, c.h);
        EXPECT_EQ(f.width, c.fw) << c.w << " x " << c.h;
        EXPECT_EQ(f.height, c.fh) << c.w << " x " << c.h;
    }
    // The margin is the smaller of 13 and the rows left over: 256 - 250 = 6 and 256 - 245 = 11,
    // while 256 - 239 = 17 is held at 13. A short picture therefore sits near the top and is not
    // centred vertically.
    EXPECT_EQ(store::TopMargin(250), 6);
    EXPECT_EQ(store::TopMargin(256), 0);
    EXPECT_EQ(store::TopMargin(239), 13);
    EXPECT_EQ(store::TopMargin(1), 13);
    EXPECT_EQ(store::TopMargin(245), 11);
}

struct Rgb { int r, g, b; };
// Indexed as top left, top right, bottom left, bottom right. All four colours differ, so a picture
// that is flipped, mirrored or has red and blue swapped fails the quadrant checks.
constexpr Rgb kQuadrant[4] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {216, 216, 48}};

struct Size { int w, h; };

// Row callback for KitSaveAs. It fills `rows` rows beginning at picture row `first`, so the halves
// are decided from first + i and not from i alone. With a height of 1, h / 2 is 0 and the single
// row gets the two lower colours.
int FillQuadrants(void* context, uint8_t* bgr, int first, int rows, int stride, int width) {
    const auto* s = static_cast<const Size*>(context);
    for (int i = 0; i < rows; ++i)
        for (int x = 0; x < width; ++x) {
            Rgb c = kQuadrant[(first + i >= s->h / 2 ? 2 : 0) + (x >= s->w / 2 ? 1 : 0)];
            // Rows lie `stride` bytes apart, which may be more than 3 x width, and each pixel is
            // stored blue first.
            uint8_t* p = bgr + i * stride + 3 * x;
            p[0] = static_cast<uint8_t>(c.b);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(c.r);
        }
    return 0;
}

class LoadWithKit : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        // The pixel positions in these tests belong to this mode. Clearing to 0 lets a later read
        // of 0 prove that a pixel was never drawn, since margins are 0x808080 and no quadrant is
        // black.
        ui::UseVideoMode(274, 3);
        ui::ClearScreen(0);
    }
    // The Size on the stack is the callback's context, so it has to outlive the KitSaveAs call. A
    // failed ASSERT here leaves only this helper; the calling test goes on.
    void MakePicture(const char* name, const char* format, int w, int h) {
        Size s{w, h};
        ASSERT_EQ(platform::KitSaveAs(Path(name).c_str(), format, static_cast<uint32_t>(w),
                                      static_cast<uint32_t>(h), 16, FillQuadrants, &s), platform::kKitOk);
    }
    // Largest difference over the three channels, so a tolerance bounds each channel separately; 0
    // means an exact match.
    static int Distance(uint32_t pixel, Rgb c) {
        int r = static_cast<int>(pixel >> 16 & 255), g = static_cast<int>(pixel >> 8 & 255),
            b = static_cast<int>(pixel & 255);
        return std::max({std::abs(r - c.r), std::abs(g - c.g), std::abs(b - c.b)});
    }
};

TEST_F(LoadWithKit, EveryFormatLandsUprightWithGreyMargins) {
    struct Case { const char* format; const char* name; int tolerance; };
    // JPEG and WEBP are written with loss and get a tolerance of 40; the other formats must return
    // the exact colours.
    const Case cases[] = {{"BMP", "P.BMP", 0}, {"TIFF", "P.TIF", 0}, {"GIF", "P.GIF", 0},
                          {"PCX", "P.PCX", 0}, {"JPEG", "P.JPG", 40}, {"TGA", "P.TGA", 0},
                          {"PNG", "P.PNG", 0}, {"WEBP", "P.CMP", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        MakePicture(c.name, c.format, 300, 200);
        // Without this the previous format's picture, drawn at the same place, could satisfy the
        // checks of a load that drew nothing.
        ui::ClearScreen(0);
        ASSERT_EQ(store::LoadWithKit(Path(c.name).c_str(), store::kScreenTarget, 0), 1);
        EXPECT_TRUE(g_errors.empty());
        // 300 x 200 keeps its size: rows 13..212, columns 9..308.
        const uint32_t grey = 0x808080;
        // The window's top row is screen row 182, so 182 + n is window row n. The side margin is
        // (319 - 300) / 2 = 9, which leaves ten grey columns, 309 to 318, on the right.
        EXPECT_EQ(ui::GetPixel(100, 182 + 12), grey);
        EXPECT_EQ(ui::GetPixel(100, 182 + 213), grey);
        EXPECT_EQ(ui::GetPixel(100, 182 + 255), grey);
        EXPECT_EQ(ui::GetPixel(8, 182 + 100), grey);
        EXPECT_EQ(ui::GetPixel(309, 182 + 100), grey);
        EXPECT_EQ(ui::GetPixel(318, 182 + 100), grey);
        EXPECT_EQ(ui::GetPixel(319, 182 + 100), 0u);   // the divider column is not touched
        // The quadrants at their places.
        EXPECT_LE(Distance(ui::GetPixel(9 + 40, 182 + 13 + 30), kQuadrant[0]), c.tolerance);
        EXPECT_LE(Distance(ui::GetPixel(9 + 260, 182 + 13 + 30), kQuadrant[1]), c.tolerance);
        EXPECT_LE(Distance(ui::GetPixel(9 + 40, 182 + 13 + 170), kQuadrant[2]), c.tolerance);
        EXPECT_LE(Distance(ui::GetPixel(9 + 260, 182 + 13 + 170), kQuadrant[3]), c.tolerance);
        if (c.tolerance == 0) {
            EXPECT_EQ(Distance(ui::GetPixel(9, 182 + 13), kQuadrant[0]), 0);
            EXPECT_EQ(Distance(ui::GetPixel(308, 182 + 212), kQuadrant[3]), 0);
        }
    }
}

// 640 x 480 becomes 319 x 239 at top margin 13, covering window rows 13 to 251 with no side
// margins. Rows 12 and 252 must be grey. The second window starts at column 321, and column 320
// before it stays 0.
TEST_F(LoadWithKit, LargePicturesAreFittedIntoTheWindow) {
    MakePicture("BIG.JPG", "JPEG", 640, 480);
    ASSERT_EQ(store::LoadWithKit(Path("BIG.JPG").c_str(), store::kScreenTarget, 321), 1);
    EXPECT_EQ(ui::GetPixel(321 + 100, 182 + 12), 0x808080u);
    EXPECT_LE(Distance(ui::GetPixel(321 + 20, 182 + 16), kQuadrant[0]), 40);
    EXPECT_LE(Distance(ui::GetPixel(321 + 300, 182 + 13 + 235), kQuadrant[3]), 40);
    EXPECT_EQ(ui::GetPixel(321 + 100, 182 + 13 + 239), 0x808080u);
    EXPECT_EQ(ui::GetPixel(320, 300), 0u);
    // 250 rows high starts at row 6; 256 high fills the window.
    MakePicture("TALL.PNG", "PNG", 319, 250);
    ASSERT_EQ(store::LoadWithKit(Path("TALL.PNG").c_str(), store::kScreenTarget, 0), 1);
    EXPECT_EQ(ui::GetPixel(10, 182 + 5), 0x808080u);
    EXPECT_EQ(Distance(ui::GetPixel(10, 182 + 6), kQuadrant[0]), 0);
    EXPECT_EQ(Distance(ui::GetPixel(10, 182 + 255), kQuadrant[2]), 0);
    MakePicture("FULL.BMP", "BMP", 319, 256);
    ASSERT_EQ(store::LoadWithKit(Path("FULL.BMP").c_str(), store::kScreenTarget, 0), 1);
    EXPECT_EQ(Distance(ui::GetPixel(0, 182), kQuadrant[0]), 0);
    EXPECT_EQ(Distance(ui::GetPixel(318, 437), kQuadrant[3]), 0);
    // A 5000 x 1 line becomes one row.
    MakePicture("LINE.PNG", "PNG", 4000, 1);
    // 319 x 1 / 4000 truncates to 0 and is raised to one row, so only window row 13 holds picture,
    // with grey directly above and below it.
    ASSERT_EQ(store::LoadWithKit(Path("LINE.PNG").c_str(), store::kScreenTarget, 0), 1);
    EXPECT_EQ(ui::GetPixel(10, 182 + 12), 0x808080u);
    EXPECT_NE(ui::GetPixel(10, 182 + 13), 0x808080u);
    EXPECT_EQ(ui::GetPixel(10, 182 + 14), 0x808080u);
}

// The row writer is a plain function pointer without a context argument, so the rows it sees are
// collected in a global that the test clears first.
std::vector<int> g_icon_rows;
void RecordIconRow(int row, int file, int count) {
    EXPECT_EQ(file, 7);
    EXPECT_EQ(count, 319);
    g_icon_rows.push_back(row);
    // The row buffer holds the row: grey margins or picture.
    uint8_t bgr[3];
    // Reads back one pixel at column 0 of the shared row buffer, which must already hold the row
    // when the writer is called. A 200-row picture covers rows 13 to 212; the rows outside must be
    // grey.
    ui::RowToRgb(bgr, 0, 1);
    if (row < 13 || row >= 13 + 200) {
        EXPECT_EQ(bgr[0], 128) << row;
    }
}

TEST_F(LoadWithKit, IconTargetGetsAllRowsOnceInPlace) {
    MakePicture("ICON.TGA", "TGA", 300, 200);
    g_icon_rows.clear();
    store::SetIconRowWriter(RecordIconRow);
    ASSERT_EQ(store::LoadWithKit(Path("ICON.TGA").c_str(), 7, 0), 1);
    // The hook is global and would otherwise stay in force for the tests that follow.
    store::SetIconRowWriter(nullptr);
    // 256 calls that sort to exactly 0 to 255 leave no room for a missing or repeated row.
    ASSERT_EQ(g_icon_rows.size(), 256u);
    std::vector<int> sorted = g_icon_rows;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(sorted[static_cast<std::size_t>(i)], i);
    // TGA rows arrive bottom first: after the 13 top margin rows comes row 212.
    EXPECT_EQ(g_icon_rows[13], 212);
    // The order of calls runs 13 margin rows, then picture rows 212 down to 13, so call 13 + 199 =
    // 212 delivers row 13.
    EXPECT_EQ(g_icon_rows[212], 13);
    EXPECT_EQ(ui::GetPixel(100, 300), 0u);   // the screen is not touched
}

// The CRC that PNG chunks carry, worked out bit by bit. 0u - (c & 1u) is all ones when the low bit
// is set and 0 otherwise, so the polynomial is applied without a branch.
uint32_t Crc32(const uint8_t* p, std::size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Builds a PNG whose chunks and checksums are well formed, so that the claimed size and not a
// damaged header decides the outcome. 12000 x 12000 at three bytes a pixel would need 432,000,000
// bytes.
std::vector<uint8_t> BombPng(uint32_t w, uint32_t h) {
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t x : {w, h})
        for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
    v.insert(v.end(), {8, 2, 0, 0, 0});
    // A chunk's CRC covers its type and data but not its length. Index 12 skips the 8-byte
    // signature and the 4-byte length, leaving 4 + 13 = 17 bytes.
    uint32_t crc = Crc32(&v[12], v.size() - 12);
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(crc >> s));
    // A few bytes of deflate data standing for the gigabytes the header claims.
    const std::size_t idat = v.size();
    v.insert(v.end(), {0, 0, 0, 8, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    crc = Crc32(&v[idat + 4], 12);
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(crc >> s));
    v.insert(v.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    return v;
}

TEST_F(LoadWithKit, BadFilesGiveTheirMessages) {
    MakePicture("CUT.PNG", "PNG", 300, 200);
    auto png = ReadBytes(Path("CUT.PNG"));
    // A third of the file keeps the header but loses picture data, so the failure comes while
    // decoding and not at opening.
    png.resize(png.size() / 3);
    WriteBytes(Path("CUT.PNG"), png);
    WriteBytes(Path("EMPTY.BMP"), {});
    std::vector<uint8_t> garbage(5000);
    uint32_t s = 7;
    // A fixed seed gives the same noise on every run. The shift takes high bits because the low
    // bits of such a generator repeat after short periods.
    for (auto& b : garbage) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 23);
    WriteBytes(Path("NOISE.JPG"), garbage);
    WriteBytes(Path("BOMB.PNG"), BombPng(12000, 12000));
    // A complete 2 x 2 PPM, with 12 bytes of pixels, under a GIF name: the content is what gets
    // recognised and then refused.
    const std::string ppm = "P6\n2 2\n255\n000000000000";
    WriteBytes(Path("OTHER.GIF"), std::vector<uint8_t>(ppm.begin(), ppm.end()));
    struct Case { const char* name; const char* message; };
    const Case cases[] = {
        {"MISSING.JPG", "Error at opening the image"}, {"EMPTY.BMP", "Error at opening the image"},
        {"NOISE.JPG", "Error at opening the image"},   {"CUT.PNG", "Bad image format"},
        {"BOMB.PNG", "Memory allocation error"},       {"OTHER.GIF", "Image format is not supported"},
    };
    for (const Case& c : cases) {
        g_errors.clear();
        std::string error;
        EXPECT_EQ(store::LoadPictureFile(Path(c.name).c_str(), 0, &error), 0) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        ASSERT_EQ(g_errors.size(), 1u) << c.name;
        EXPECT_EQ(g_errors[0].message, c.message);
        EXPECT_EQ(g_errors[0].x, 177);
        EXPECT_EQ(g_errors[0].y, 54);
    }
    // Starts non-empty to show that a successful load clears the text.
    std::string error = "old";
    MakePicture("GOOD.GIF", "GIF", 20, 20);
    EXPECT_EQ(store::LoadPictureFile(Path("GOOD.GIF").c_str(), 1, &error), 1);
    EXPECT_EQ(error, "");
    // Window 1 starts at column 321. A 20 x 20 picture keeps its size with side margin (319 - 20)
    // / 2 = 149, so column 150 lies just inside it.
    EXPECT_EQ(Distance(ui::GetPixel(321 + 150, 182 + 13), kQuadrant[0]), 0);
}

}  // namespace

namespace {

// The PD modes' full-size pictures: scaled up (or down) into the whole size,
// the aspect kept, centred on grey, upright whichever way the file stores rows.
TEST_F(LoadWithKit, FittedToAFullSizeCentredOnGrey) {
    struct Case { const char* format; const char* name; int w, h; uint32_t fw, fh; int tolerance; };
    // Unlike FitPicture, small pictures are enlarged here: 300 x 200 gives 640 x 200 / 300 = 426
    // rows, and 100 x 300 gives 496 x 100 / 300 = 165 columns.
    const Case cases[] = {{"BMP", "W.BMP", 300, 200, 640, 426, 2}, {"PNG", "W.PNG", 300, 200, 640, 426, 2},
                          {"BMP", "T.BMP", 100, 300, 165, 496, 2}, {"PNG", "B.PNG", 1600, 1240, 640, 496, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakePicture(c.name, c.format, c.w, c.h);
        std::vector<uint8_t> rgb;
        std::string error;
        ASSERT_EQ(store::LoadPictureFitted(Path(c.name).c_str(), 640, 496, &rgb, &error), 1) << error;
        ASSERT_EQ(rgb.size(), 640u * 496u * 3u);
        const uint32_t left = (640 - c.fw) / 2, top = (496 - c.fh) / 2;
        const auto at = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = &rgb[(y * 640 + x) * 3];
            return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
        };
        // A picture that fills the height has no margin to test, and top - 1 would wrap round in
        // unsigned arithmetic. The same holds for left below.
        if (top > 0) {
            EXPECT_EQ(at(320, top - 1), 0x808080u);
        }
        if (left > 0) {
            EXPECT_EQ(at(left - 1, 248), 0x808080u);
        }
        for (uint32_t q = 0; q < 4; ++q) {
            // Samples the middle of each quadrant, away from edges that scaling blends. For 640 x
            // 426 the columns are 160 and 480, the rows 141 and 354.
            const uint32_t x = left + c.fw / 4 + (q & 1) * c.fw / 2;
            const uint32_t y = top + c.fh / 4 + (q >> 1) * c.fh / 2;
            EXPECT_LE(Distance(at(x, y), kQuadrant[q]), c.tolerance) << q;
        }
    }
    std::vector<uint8_t> rgb;
    std::string error;
    EXPECT_EQ(store::LoadPictureFitted(Path("NONE.PNG").c_str(), 640, 496, &rgb, &error), 0);
    EXPECT_EQ(error, "Error at opening the image");
}

}  // namespace
