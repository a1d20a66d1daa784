// The own BMP and TIFF writers: exact sizes and headers, pixels read back by
// the imaging kit, the 16-bit unpacking, zero padding, stack-block sources,
// SCREEN.BMP, and a failed write leaving the earlier file as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/imaging.h"
#include "platform/xms.h"
#include "store/image_store.h"
#include "store/save.h"
#include "store/writers.h"
#include "store_test_support.h"

namespace {

using namespace store_test;

// Mode 274 runs with three and with four bytes a pixel, so the mode number alone does not settle
// how a pixel is stored and the two values travel together.
struct Format {
    uint16_t mode;
    uint8_t bytes;
};

// Each TEST_P below runs once for each Format listed at INSTANTIATE_TEST_SUITE_P, with a new
// fixture that sets the video mode again.
class Writers : public ScratchDir, public ::testing::WithParamInterface<Format> {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ui::UseVideoMode(GetParam().mode, GetParam().bytes);
        platform::InitImagingKit();
    }
};

struct Picture {
    std::vector<std::vector<uint8_t>> rows;   // B,G,R rows, top first once placed
    bool bottom_first = false;
};

// Load callback for ReadBack; context is the Picture to fill. Rows are appended in the order they
// arrive, and stride, not 3 * width, steps from row to row, so padding never enters the copies:
// 319 pixels become 957 bytes.
int Keep(void* context, const uint8_t* bgr, int, int rows, int stride, int width) {
    auto* p = static_cast<Picture*>(context);
    for (int i = 0; i < rows; ++i) p->rows.emplace_back(bgr + i * stride, bgr + i * stride + 3 * width);
    return 0;
}

// The file as the imaging kit reads it, top row first.
Picture ReadBack(const std::string& path) {
    Picture p;
    platform::KitImageInfo info;
    EXPECT_EQ(platform::KitFileInfo(path.c_str(), &info), platform::kKitOk);
    EXPECT_EQ(info.width, 319u);
    EXPECT_EQ(info.height, 256u);
    // The requested size is the file's own, so the rows can be compared with the screen pixel by
    // pixel.
    EXPECT_EQ(platform::KitLoadResized(path.c_str(), 319, 256, 32, Keep, &p), platform::kKitOk);
    p.bottom_first = info.format == platform::KitFormat::Bmp;
    // BMP rows arrive bottom first. After the reversal rows[0] is the top row for both formats, as
    // ExpectWindowPixels needs.
    if (p.bottom_first) std::reverse(p.rows.begin(), p.rows.end());
    return p;
}

// Every pixel of the file equals the window pixel as GetPixel unpacks it.
void ExpectWindowPixels(const Picture& p, int x0) {
    // Guards the indexing below. A failed ASSERT leaves this helper but not the test that called
    // it.
    ASSERT_EQ(p.rows.size(), 256u);
    // Counting gives one failure for a broken picture instead of up to 81664, one for each pixel.
    int mismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 319; ++c) {
            // Window row 0 is screen row 182, so row 255 is screen row 437; x0 is the screen
            // column of the file's first column.
            const uint32_t want = ui::GetPixel(x0 + c, 182 + r);
            const uint8_t* px = &p.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(3 * c)];
            const uint32_t got = (uint32_t{px[2]} << 16) | (uint32_t{px[1]} << 8) | px[0];
            if (got != want) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_P(Writers, BmpAndTiffHoldTheWindowExactly) {
    // The windows are painted with different arguments so that a writer taking the wrong one is
    // noticed.
    PaintWindow(0, 11);
    PaintWindow(320, 77);
    // With the screen as source, a last argument of 1 takes columns 321 to 639 and 0 takes columns
    // 0 to 318.
    ASSERT_EQ(store::WriteBmpPicture("RX.BMP", store::kScreenSource, 1), 1);
    ASSERT_EQ(store::WriteTiffPicture("RX.TIF", store::kScreenSource, 1), 1);
    ASSERT_EQ(store::WriteBmpPicture("TX.BMP", store::kScreenSource, 0), 1);
    EXPECT_TRUE(g_errors.empty());
    // 54 header bytes plus 256 rows of 960 bytes.
    EXPECT_EQ(FileSize(Path("RX.BMP")), 245814);
    // 192 bytes before the pixels plus 256 rows of 957 bytes; TIFF rows carry no padding.
    EXPECT_EQ(FileSize(Path("RX.TIF")), 245184);
    ExpectWindowPixels(ReadBack(Path("RX.BMP")), 321);
    ExpectWindowPixels(ReadBack(Path("RX.TIF")), 321);
    ExpectWindowPixels(ReadBack(Path("TX.BMP")), 0);
    auto bmp = ReadBytes(Path("RX.BMP"));
    // BMP rows must fill a multiple of four bytes, so 957 pixel bytes are followed by three zeros.
    for (int r = 0; r < 256; ++r)
        for (int k = 957; k < 960; ++k) EXPECT_EQ(bmp[static_cast<std::size_t>(54 + r * 960 + k)], 0);
}

TEST_P(Writers, StackBlockSourceIsReadFromExtendedMemory) {
    platform::SetXmsCapacityKb(platform::kXmsDefaultKb);
    store::ResetXmsState();
    ASSERT_TRUE(store::XmsDetect());
    PaintWindow(320, 5);
    const uint16_t block = store::SaveWindowToXms(store::kRxWindow);
    ASSERT_NE(block, store::kNoBlock);
    PaintWindow(320, 99);   // the screen changes; the file must not
    ASSERT_EQ(store::WriteTiffPicture("BLOCK.TIF", block, 1), 1);
    // ExpectWindowPixels compares with the screen, so the screen must show again what it held when
    // the block was saved.
    PaintWindow(320, 5);
    // The block holds columns 320.. of the screen.
    ExpectWindowPixels(ReadBack(Path("BLOCK.TIF")), 320);
    store::XmsRelease(block);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, Writers,
                         ::testing::Values(Format{272, 2}, Format{273, 2}, Format{274, 3}, Format{274, 4}));

// Fixed to one two-byte format, because the tests below expect literal bytes such as 248 and 252
// that depend on it.
class WriterFiles : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ui::UseVideoMode(273, 2);
    }
};

TEST_F(WriterFiles, SixteenBitWhiteAndTheHeaders) {
    ui::FillRect(321, 182, 639, 437, 10, 20, 30);
    ui::PutPixel(321, 182, 255, 255, 255);
    ASSERT_EQ(store::WriteBmpPicture("W.BMP", store::kScreenSource, 1), 1);
    ASSERT_EQ(store::WriteTiffPicture("W.TIF", store::kScreenSource, 1), 1);
    auto bmp = ReadBytes(Path("W.BMP"));
    auto tif = ReadBytes(Path("W.TIF"));
    // The sizes are asserted first because the fixed offsets below index straight into the
    // vectors.
    ASSERT_EQ(bmp.size(), 245814u);
    ASSERT_EQ(tif.size(), 245184u);
    // BMP: window row 0 is the last row of the file, stored blue, green, red.
    const std::size_t top = 54 + 255 * 960;
    // Blue and red keep five bits and green six, the low bits becoming zero: 255 turns into 248
    // and 252.
    EXPECT_EQ(bmp[top + 0], 248);
    EXPECT_EQ(bmp[top + 1], 252);
    EXPECT_EQ(bmp[top + 2], 248);
    EXPECT_EQ(bmp[top + 3], 24);   // blue 30 keeps 5 bits: 24
    // TIFF: red, green, blue from offset 192.
    EXPECT_EQ(tif[192], 248);
    EXPECT_EQ(tif[193], 252);
    EXPECT_EQ(tif[194], 248);
    auto u16 = [](const std::vector<uint8_t>& v, std::size_t o) { return v[o] | v[o + 1] << 8; };
    // The upper half is made unsigned before the shift, so a set top bit cannot overflow an int.
    auto u32 = [&](const std::vector<uint8_t>& v, std::size_t o) {
        return static_cast<uint32_t>(u16(v, o)) | static_cast<uint32_t>(u16(v, o + 2)) << 16;
    };
    EXPECT_EQ(u32(bmp, 2), 245814u);
    EXPECT_EQ(u32(bmp, 10), 54u);
    EXPECT_EQ(u32(bmp, 18), 319u);
    // A positive height marks a BMP whose rows run from bottom to top.
    EXPECT_EQ(u32(bmp, 22), 256u);
    EXPECT_EQ(u16(bmp, 28), 24);
    EXPECT_EQ(u32(bmp, 34), 245760u);
    // The directory starts at offset 8 with its entry count. Entries of 12 bytes follow from
    // offset 10, each with its value 8 bytes in, so entry 6 starts at 82 and its value at 90.
    EXPECT_EQ(u16(tif, 8), 13);
    EXPECT_EQ(u16(tif, 10 + 12 * 6), 273);        // StripOffsets
    EXPECT_EQ(u32(tif, 10 + 12 * 6 + 8), 192u);
    EXPECT_EQ(u32(tif, 10 + 12 * 9 + 8), 244992u);  // StripByteCounts
    // 10 + 13 * 12 = 166, right after the last entry; zero means that no further directory
    // follows.
    EXPECT_EQ(u32(tif, 166), 0u);
    EXPECT_EQ(u16(tif, 186), 8);
}

TEST_F(WriterFiles, FailedWriteLeavesTheEarlierFile) {
    PaintWindow(320, 1);
    ASSERT_EQ(store::WriteBmpPicture("KEEP.BMP", store::kScreenSource, 1), 1);
    ASSERT_EQ(store::WriteTiffPicture("KEEP.TIF", store::kScreenSource, 1), 1);
    auto bmp = ReadBytes(Path("KEEP.BMP"));
    auto tif = ReadBytes(Path("KEEP.TIF"));
    // The screen now differs from the saved files, so a write that got through would show in the
    // byte comparison.
    PaintWindow(320, 2);
    struct Case { int fail_after; bool tiff; const char* message; };
    for (Case c : {Case{0, false, "File write error: No space left on device"},
                      Case{0, true, "Error: Writing to file: No space left on device"}}) {
        // Cleared for each case, so that the single error counted below belongs to this write.
        g_errors.clear();
        platform::FailNextDosWrites(1);
        EXPECT_EQ(c.tiff ? store::WriteTiffPicture("KEEP.TIF", store::kScreenSource, 1)
                         : store::WriteBmpPicture("KEEP.BMP", store::kScreenSource, 1), 0);
        ASSERT_EQ(g_errors.size(), 1u);
        EXPECT_EQ(g_errors[0].message, c.message);
        EXPECT_EQ(g_errors[0].x, 247);
        EXPECT_EQ(g_errors[0].y, 54);
    }
    EXPECT_EQ(ReadBytes(Path("KEEP.BMP")), bmp);
    EXPECT_EQ(ReadBytes(Path("KEEP.TIF")), tif);
    g_errors.clear();
    // The directory does not exist, so creation fails before any data is written, and both writers
    // give the same message.
    EXPECT_EQ(store::WriteBmpPicture("NODIR/X.BMP", store::kScreenSource, 1), 0);
    EXPECT_EQ(store::WriteTiffPicture("NODIR/X.TIF", store::kScreenSource, 1), 0);
    ASSERT_EQ(g_errors.size(), 2u);
    EXPECT_EQ(g_errors[0].message, "Could not create data file");
    EXPECT_EQ(g_errors[1].message, "Could not create data file");
}

TEST_F(WriterFiles, ScreenDumpIsTheWholeScreenBottomUp) {
    ui::ClearScreen(0);
    ui::PutPixel(0, 479, 255, 0, 0);    // first pixel of the file
    ui::PutPixel(639, 0, 0, 0, 255);    // last pixel of the file
    store::SaveScreenBmp();
    auto dump = ReadBytes(Path("SCREEN.BMP"));
    // 54 + 480 * 1920; a row of 640 pixels is already a multiple of four bytes and needs no
    // padding.
    ASSERT_EQ(dump.size(), 921654u);
    EXPECT_EQ(dump[2] | dump[3] << 8 | dump[4] << 16, 921654);
    EXPECT_EQ(dump[18] | dump[19] << 8, 640);
    EXPECT_EQ(dump[22] | dump[23] << 8, 480);
    EXPECT_EQ(dump[34] | dump[35] << 8 | dump[36] << 16, 921600);
    // Pixels are stored blue, green, red, so the first pixel's red is at offset 2 and the last
    // pixel's blue is three bytes from the end.
    EXPECT_EQ(dump[54 + 2], 248);
    EXPECT_EQ(dump[54 + 0], 0);
    EXPECT_EQ(dump[dump.size() - 3], 248);
    // Overwritten by the next dump; a failing one keeps the earlier file.
    ui::PutPixel(0, 479, 0, 255, 0);
    store::SaveScreenBmp();
    auto second = ReadBytes(Path("SCREEN.BMP"));
    EXPECT_EQ(second[54 + 1], 252);
    platform::FailNextDosWrites(1);
    // Changes the first pixel of the file, so a dump that was written after all would differ from
    // the second one.
    ui::PutPixel(0, 479, 0, 0, 0);
    store::SaveScreenBmp();
    EXPECT_EQ(ReadBytes(Path("SCREEN.BMP")), second);
    EXPECT_TRUE(g_errors.empty());   // the dump is silent
}

}  // namespace
