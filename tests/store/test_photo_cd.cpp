// The Photo CD reader on a small image pack built from the format: the
// signature, the Base/4 chunks, the colour conversion with its truncations
// and clamps, the dropped columns and rows, the grey rows above, the icon
// target's rows, and the messages of wrong or short files.
#include <gtest/gtest.h>

#include <vector>

#include "store/load_with_kit.h"
#include "store/photo_cd.h"
#include "store_test_support.h"
#include "ui/video.h"

namespace {

using namespace store_test;

// These three patterns wrap modulo 256 on the cast; Luma(255, 383) is 2680 and becomes 120. The
// tests use the same functions to predict pixels, so pack and expectation stay in step.
uint8_t Luma(int row, int column) { return static_cast<uint8_t>(column * 5 + row * 3); }
// Chroma samples below 96, the left half of the picture, are the constant pair 156 and 137, which
// converts to pure grey. The right half varies with row pair and column, so misplaced chroma shows
// up.
uint8_t Chroma1(int pair, int k) { return static_cast<uint8_t>(k < 96 ? 156 : pair * 2 + k); }
uint8_t Chroma2(int pair, int k) { return static_cast<uint8_t>(k < 96 ? 137 : 255 - k - pair); }

// Each chunk carries two picture rows: 384 luma bytes for the even row, 384 for the odd one, then
// 192 bytes of each chroma. One chroma sample thus serves a 2 x 2 block of pixels.
std::vector<uint8_t> MakePack() {
    std::vector<uint8_t> f(store::kPcdMinimumBytes, 0);
    const char sig[] = "PCD_IPI";
    // Copies seven characters, without the string's closing zero.
    std::copy(sig, sig + 7, f.begin() + store::kPcdSignatureOffset);
    for (int pair = 0; pair < 128; ++pair) {
        uint8_t* c = f.data() + store::kPcdBase4Offset + static_cast<std::size_t>(pair) * store::kPcdChunkBytes;
        for (int x = 0; x < 384; ++x) {
            c[x] = Luma(2 * pair, x);
            c[384 + x] = Luma(2 * pair + 1, x);
        }
        for (int k = 0; k < 192; ++k) {
            c[768 + k] = Chroma1(pair, k);
            c[960 + k] = Chroma2(pair, k);
        }
    }
    return f;
}

class PhotoCd : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ui::UseVideoMode(274, 3);
        ui::ClearScreen(0);
    }
};

TEST(PhotoCdMath, ConversionTruncatesTowardZeroAndClamps) {
    const store::PcdRgb high = store::PcdPixel(255, 255, 255);
    EXPECT_EQ(high.red, 255);
    EXPECT_EQ(high.green, 195);   // 346 - (214 x 131 / 257 + 219 x 90 / 464)
    EXPECT_EQ(high.blue, 255);
    const store::PcdRgb low = store::PcdPixel(0, 0, 0);
    EXPECT_EQ(low.red, 0);
    EXPECT_EQ(low.green, 193);    // -(-126 - 67): quotients truncated toward zero
    EXPECT_EQ(low.blue, 0);
    // With chroma at 156 and 137 no colour difference is added, so all three channels equal the
    // scaled luma.
    const store::PcdRgb grey = store::PcdPixel(100, 156, 137);
    EXPECT_EQ(grey.red, 135);
    EXPECT_EQ(grey.green, 135);
    EXPECT_EQ(grey.blue, 135);
}

// Dropping columns 11, 23 and so on up to 383 leaves 352 of 384, and the window takes 319 of them
// after skipping 16. Kept column 16 is source column 16 + 16 / 11 = 17; the last, 334, is 334 + 30
// = 364.
TEST(PhotoCdMath, EveryTwelfthColumnAndNineteenthRowDropped) {
    EXPECT_EQ(store::PcdSourceColumn(0), 17);     // the 17th of the 352 kept columns
    EXPECT_EQ(store::PcdSourceColumn(318), 364);
    for (int k = 0; k < 319; ++k) {
        EXPECT_NE((store::PcdSourceColumn(k) + 1) % 12, 0) << k;
        if (k > 0) {
            EXPECT_GT(store::PcdSourceColumn(k), store::PcdSourceColumn(k - 1));
        }
    }
    EXPECT_EQ(store::PcdWindowRow(0), 13);
    EXPECT_EQ(store::PcdWindowRow(18), -1);
    // One row, 18, was dropped before it, so 13 + 19 - 1 = 31. In all 13 rows go, and 243 kept
    // rows plus 13 grey ones fill the 256 of the window.
    EXPECT_EQ(store::PcdWindowRow(19), 31);
    EXPECT_EQ(store::PcdWindowRow(255), 255);
    int kept = 0;
    for (int s = 0; s < 256; ++s) kept += store::PcdWindowRow(s) >= 0;
    EXPECT_EQ(kept, 243);
}

TEST_F(PhotoCd, AGoodPackFillsTheWindowBelowThirteenGreyRows) {
    WriteBytes(Path("A.PCD"), MakePack());
    EXPECT_EQ(store::ReadPhotoCd(Path("A.PCD").c_str(), store::kScreenTarget, 321), 1);
    EXPECT_TRUE(g_errors.empty());
    for (int y = 182; y < 195; ++y) EXPECT_EQ(ui::GetPixel(400, y), 0x808080u) << y;
    // Steps of 7 and 13 sample the picture across both luma rows of a pair and both chroma halves.
    // Dropped rows, such as 56, have no place in the window and are skipped.
    for (int s = 0; s < 256; s += 7) {
        const int row = store::PcdWindowRow(s);
        if (row < 0) continue;
        for (int k = 0; k < 319; k += 13) {
            const int col = store::PcdSourceColumn(k);
            // Halving both coordinates finds the chroma sample shared by the 2 x 2 block.
            const store::PcdRgb e = store::PcdPixel(Luma(s, col), Chroma1(s / 2, col / 2), Chroma2(s / 2, col / 2));
            const uint32_t want = static_cast<uint32_t>(e.red) << 16 | static_cast<uint32_t>(e.green) << 8 | e.blue;
            ASSERT_EQ(ui::GetPixel(321 + k, 182 + row), want) << "source row " << s << " column " << col;
        }
    }
    EXPECT_EQ(ui::GetPixel(320, 300), 0u);   // nothing left of the window
    EXPECT_EQ(ui::GetPixel(0, 300), 0u);
}

std::vector<int> g_rows;
void RecordRow(int row, int, int count) {
    EXPECT_EQ(count, 319);
    g_rows.push_back(row);
}

TEST_F(PhotoCd, IconTargetGetsEveryRowOnce) {
    WriteBytes(Path("A.PCD"), MakePack());
    g_rows.clear();
    store::SetIconRowWriter(RecordRow);
    EXPECT_EQ(store::ReadPhotoCd(Path("A.PCD").c_str(), 5, 0), 1);
    store::SetIconRowWriter(nullptr);
    std::vector<int> seen(256, 0);
    for (int r : g_rows) ++seen[static_cast<std::size_t>(r)];
    // The count covers the 13 grey rows as well as the 243 picture rows; each must reach the
    // writer exactly once.
    for (int r = 0; r < 256; ++r) EXPECT_EQ(seen[static_cast<std::size_t>(r)], 1) << r;
    EXPECT_EQ(ui::GetPixel(100, 300), 0u);
}

TEST_F(PhotoCd, WrongOrShortFilesGiveTheirMessageAndDrawNothing) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> wrong = MakePack();
    // The length stays valid, so only the signature can cause the refusal.
    wrong[store::kPcdSignatureOffset + 3] = 'X';
    std::vector<uint8_t> head_only = MakePack();
    // The whole signature is still present here, yet the size message is expected.
    head_only.resize(store::kPcdSignatureOffset + 31);
    std::vector<uint8_t> truncated = MakePack();
    // One byte under the minimum must already fail, which pins the limit exactly.
    truncated.resize(store::kPcdMinimumBytes - 1);
    const Case cases[] = {{wrong, "Not Kodak-Photo-CD Format"},
                          {head_only, "File to small"},
                          {truncated, "File to small"},
                          {{}, "File to small"}};
    for (const Case& c : cases) {
        g_errors.clear();
        WriteBytes(Path("B.PCD"), c.bytes);
        EXPECT_EQ(store::ReadPhotoCd(Path("B.PCD").c_str(), store::kScreenTarget, 0), 0);
        ASSERT_EQ(g_errors.size(), 1u);
        EXPECT_EQ(g_errors[0].message, c.message);
        EXPECT_EQ(g_errors[0].x, 177);
        // Screen row 190 is among the grey rows above the picture, so a refused file must not even
        // start those.
        EXPECT_EQ(ui::GetPixel(100, 190), 0u);
    }
    g_errors.clear();
    EXPECT_EQ(store::ReadPhotoCd(Path("NONE.PCD").c_str(), store::kScreenTarget, 0), 0);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].message, "File could not be opened");
}

}  // namespace
