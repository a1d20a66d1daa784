// The image store over the driver: results without a driver, window
// snapshots in every pixel format, the grey restore of a missing block and
// the PictureBlock row layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/xms.h"
#include "store/image_store.h"
#include "ui/video.h"

namespace {

// Checks how screen windows are kept in extended memory blocks and brought back. The ImageStore
// tests run once per pixel format: they paint a window, save it to a block, then restore it or
// read the block directly. The ImageStorePlain tests set the driver's capacity themselves to reach
// refusals and error codes. The capacity and the store's state are global, so both fixtures put
// them back in TearDown.
struct Format {
    uint16_t mode;
    uint8_t bytes;
};
constexpr Format kFormats[] = {{272, 2}, {273, 2}, {274, 3}, {274, 4}};

class ImageStore : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override {
        // The order matters: the capacity is set first, then the store forgets what it knew, and
        // XmsDetect looks at the driver afresh.
        platform::SetXmsCapacityKb(platform::kXmsDefaultKb);
        store::ResetXmsState();
        ASSERT_TRUE(store::XmsDetect());
        ui::UseVideoMode(GetParam().mode, GetParam().bytes);
    }
    void TearDown() override {
        platform::SetXmsCapacityKb(platform::kXmsDefaultKb);
        store::ResetXmsState();
    }
};

// Distinct channels per pixel, so a swapped channel or shifted row shows.
void PaintPattern(int x0, uint32_t seed) {
    for (int y = 182; y < 438; ++y) {
        for (int x = x0; x < x0 + 320; ++x) {
            // Each channel takes a low byte: x 0, y 182, seed 11 gives v 3105, hence red 33, green
            // 132, blue 165.
            const uint32_t v = static_cast<uint32_t>(x * 31 + y * 17) + seed;
            ui::PutPixel(x, y, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 3),
                         static_cast<uint8_t>(v * 5));
        }
    }
}

std::vector<uint32_t> Window(int x0) {
    std::vector<uint32_t> pixels;
    for (int y = 182; y < 438; ++y)
        for (int x = x0; x < x0 + 320; ++x) pixels.push_back(ui::GetPixel(x, y));
    return pixels;
}

TEST_P(ImageStore, WindowSnapshotRoundTrips) {
    for (int window : {store::kTxWindow, store::kRxWindow}) {
        const int x0 = window == store::kTxWindow ? 0 : 320;
        PaintPattern(x0, 11);
        const std::vector<uint32_t> before = Window(x0);
        const uint32_t blocks = platform::XmsBlockCount();
        const uint16_t h = store::SaveWindowToXms(window);
        ASSERT_NE(h, store::kNoBlock);
        // The block is 350 KB in each format, although the picture rows need 160 KB at 2 bytes per
        // pixel and 320 KB at 4.
        EXPECT_EQ(platform::XmsBlockKb(h), 350u);
        PaintPattern(x0, 999);
        // Makes sure the repaint changed the window; otherwise a restore that did nothing would
        // pass.
        ASSERT_NE(Window(x0), before);
        // Restoring also frees the block, so h must not be used or released afterwards.
        store::RestoreWindowFromXms(h, window);
        EXPECT_EQ(Window(x0), before) << "window " << window;
        EXPECT_EQ(platform::XmsBlockCount(), blocks) << "the block is freed";
    }
}

TEST_P(ImageStore, PictureBlockUsesRowsOfTheScreenFormat) {
    const uint32_t p = GetParam().bytes;
    PaintPattern(0, 5);
    const uint16_t h = store::SaveWindowToXms(store::kTxWindow);
    ASSERT_NE(h, store::kNoBlock);
    EXPECT_EQ(store::PictureRowOffset(256), 256u * 320u * p);
    EXPECT_EQ(store::ThumbnailRowOffset(0), 81920u * p);
    // Thumbnail rows follow the 81920 picture pixels and are 50 pixels wide: at 4 bytes per pixel,
    // row 41 starts at 327680 + 8200 = 335880.
    EXPECT_EQ(store::ThumbnailRowOffset(41), 81920u * p + 41u * 50u * p);
    // Row 100 in the block is the screen row 282 as the screen holds it.
    std::vector<uint8_t> row(320 * p);
    // The window begins at screen row 182, so block row 100 is screen row 282.
    store::XmsRead(row.data(), h, store::PictureRowOffset(100), 320 * p);
    ui::ReadRow(282, 0, 320);
    EXPECT_EQ(0, std::memcmp(row.data(), ui::RowBuffer, row.size()));
    // Nothing is written past the last picture row.
    std::vector<uint8_t> after(64, 0xAA);
    store::XmsRead(after.data(), h, store::PictureRowOffset(256), 64);
    EXPECT_EQ(after, std::vector<uint8_t>(64, 0));
    // No restore happens here, so the test has to free the block itself.
    store::XmsRelease(h);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageStore, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             // Mode 274 occurs twice, so the byte count is needed to keep the test
                             // names unique, as in Mode274x3 and Mode274x4.
                             return "Mode" + std::to_string(info.param.mode) + "x" +
                                    std::to_string(info.param.bytes);
                         });

class ImageStorePlain : public ::testing::Test {
protected:
    // Sets just the screen format; a test that needs the driver calls XmsDetect itself.
    void SetUp() override { ui::UseVideoMode(274, 4); }
    void TearDown() override {
        platform::SetXmsCapacityKb(platform::kXmsDefaultKb);
        store::ResetXmsState();
    }
};

TEST_F(ImageStorePlain, SizesOfAPictureBlock) {
    ui::UseVideoMode(273, 2);
    EXPECT_EQ(store::PictureRowOffset(256), 163840u);
    ui::UseVideoMode(274, 4);
    EXPECT_EQ(store::PictureRowOffset(256), 327680u);
    EXPECT_EQ(store::ThumbnailRowOffset(41), 335880u);
    // The thumbnail offset at the widest format still lies within the block's 358400 bytes.
    EXPECT_LE(335880u, 350u * 1024u);
}

TEST_F(ImageStorePlain, WithoutADriverEverythingRefuses) {
    platform::SetXmsCapacityKb(0);
    store::ResetXmsState();
    EXPECT_FALSE(store::XmsDetect());
    EXPECT_EQ(store::XmsLargestFree(), 0);
    EXPECT_EQ(store::XmsAllocate(1), store::kNoBlock);
    // Here 1 reports failure and 0 success, for releases and writes alike.
    EXPECT_EQ(store::XmsRelease(1), 1);
    uint8_t b[4] = {};
    EXPECT_EQ(store::XmsWrite(1, 0, b, 4), 1);
    EXPECT_EQ(store::SaveWindowToXms(store::kTxWindow), store::kNoBlock);
}

TEST_F(ImageStorePlain, ResultsComeFromTheDriver) {
    platform::SetXmsCapacityKb(600);
    store::ResetXmsState();
    ASSERT_TRUE(store::XmsDetect());
    EXPECT_EQ(store::XmsLargestFree(), 600);
    const uint16_t a = store::SaveWindowToXms(store::kTxWindow);
    ASSERT_NE(a, store::kNoBlock);
    EXPECT_EQ(store::SaveWindowToXms(store::kRxWindow), store::kNoBlock) << "only 250 KB left";
    uint8_t b[4] = {};
    // The block ends at 358400; four bytes from 358398 would run two past it, and the driver's own
    // code comes back.
    EXPECT_EQ(store::XmsWrite(a, 350u * 1024u - 2u, b, 4), 0xA7);
    EXPECT_EQ(store::XmsWrite(0x1234, 0, b, 4), 0xA5);
    EXPECT_EQ(store::XmsRelease(a), 0);
    // The handle is no longer valid after the first release, so a second one fails.
    EXPECT_EQ(store::XmsRelease(a), 1);
}

TEST_F(ImageStorePlain, GreyRestoreLeavesTheLastColumn) {
    for (int window : {store::kTxWindow, store::kRxWindow}) {
        const int x0 = window == store::kTxWindow ? 0 : 320;
        ui::FillRect(0, 170, 639, 450, 10, 200, 30);
        // One sample serves for the checks outside the grey area too, because the fill has a
        // single colour.
        const uint32_t before = ui::GetPixel(x0 + 319, 300);
        store::RestoreWindowFromXms(store::kNoBlock, window);
        EXPECT_EQ(ui::GetPixel(x0, 182), 0x808080u);
        // Grey covers columns x0 to x0 + 318 and rows 182 to 437; column x0 + 319 and rows 181 and
        // 438 keep the fill.
        EXPECT_EQ(ui::GetPixel(x0 + 318, 437), 0x808080u);
        EXPECT_EQ(ui::GetPixel(x0 + 319, 300), before);
        EXPECT_EQ(ui::GetPixel(x0 + 100, 181), before);
        EXPECT_EQ(ui::GetPixel(x0 + 100, 438), before);
    }
}

}  // namespace
