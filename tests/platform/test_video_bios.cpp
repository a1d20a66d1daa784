// The emulated video BIOS: the controller block and its mode list, the mode
// information blocks in the standard layout, the mode switches that lay out
// the surface, and the PNG screenshot of the surface.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/imaging.h"
#include "platform/surface.h"
#include "platform/video_bios.h"

namespace {

// Joins two bytes low byte first, as the blocks store their words: 0x12 then 0x01 gives 0x0112,
// which is 274. It also reads offset + 1, so that index must lie inside the block too.
uint16_t Word(const uint8_t* block, int offset) {
    return static_cast<uint16_t>(block[offset] | (block[offset + 1] << 8));
}

// The tests change the global g_video_bios directly, so it is reset on both sides of each one: a
// failure switch left on would otherwise reach the next test.
class VideoBios : public ::testing::Test {
   protected:
    void SetUp() override { platform::ResetVideoBios(); }
    void TearDown() override { platform::ResetVideoBios(); }
};

TEST_F(VideoBios, ControllerBlockListsTheModesInOrder) {
    // Swapping the outer two numbers tells table order from numeric order: the list must read 274,
    // 273, 272, and a sorted one would fail.
    platform::g_video_bios.modes[0].mode = 274;
    platform::g_video_bios.modes[2].mode = 272;
    uint8_t block[256];
    ASSERT_EQ(platform::VbeControllerInfo(block), platform::kVbeOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), "VESA");
    EXPECT_GE(Word(block, 4), 0x0102);
    ASSERT_EQ(Word(block, 16), 0);  // the list lies in the block itself
    const int list = Word(block, 14);
    // Four words are read from the list, the last ending at list + 7, so this bound keeps the
    // reads below inside the 256 bytes.
    ASSERT_LT(list + 8, 256);
    EXPECT_EQ(Word(block, list), 274);
    EXPECT_EQ(Word(block, list + 2), 273);
    EXPECT_EQ(Word(block, list + 4), 272);
    // 0xFFFF ends the list.
    EXPECT_EQ(Word(block, list + 6), 0xFFFF);

    platform::g_video_bios.present = false;
    EXPECT_NE(platform::VbeControllerInfo(block), platform::kVbeOk);
}

TEST_F(VideoBios, ModeInformationInTheStandardLayout) {
    struct Case {
        uint8_t bits_274;
        uint16_t mode;
        uint8_t bits;
        uint16_t pitch;
    };
    // The pitch is 640 times the whole bytes of a pixel: 15 bits still take two, giving 1280,
    // while 24 bits take three, giving 1920.
    const Case cases[] = {
        {32, 272, 15, 1280},
        {32, 273, 16, 1280},
        {32, 274, 32, 2560},
        {24, 274, 24, 1920}
    };
    for (const Case& c : cases) {
        // The argument sets the depth of mode 274 only; 272 and 273 keep theirs.
        platform::ResetVideoBios(c.bits_274);
        uint8_t block[256];
        ASSERT_EQ(platform::VbeModeInfo(c.mode, block), platform::kVbeOk);
        EXPECT_EQ(block[25], c.bits) << c.mode;
        EXPECT_EQ(Word(block, 16), c.pitch);
        EXPECT_EQ(Word(block, 18), 640);
        EXPECT_EQ(Word(block, 20), 480);
        // The attribute bits say that the window exists (1), can be read (2) and can be written
        // (4); 0x07 is all three.
        EXPECT_EQ(block[2], 0x07);
        EXPECT_EQ(Word(block, 4), 64);
        EXPECT_EQ(Word(block, 6), 64);
        EXPECT_EQ(Word(block, 8), 0xA000);
    }
    // Entry 1 is mode 273. Here window A can only be written (0x05) and window B only read (0x03),
    // so the block must carry each window's own attributes and segment.
    platform::g_video_bios.modes[1].win_a_attributes = 0x05;
    platform::g_video_bios.modes[1].win_b_attributes = 0x03;
    platform::g_video_bios.modes[1].win_b_segment    = 0xB000;
    uint8_t block[256];
    ASSERT_EQ(platform::VbeModeInfo(273, block), platform::kVbeOk);
    EXPECT_EQ(block[2], 0x05);
    EXPECT_EQ(block[3], 0x03);
    EXPECT_EQ(Word(block, 10), 0xB000);
    EXPECT_NE(platform::VbeModeInfo(275, block), platform::kVbeOk);
    platform::g_video_bios.modes[1].info_fails = true;
    EXPECT_NE(platform::VbeModeInfo(273, block), platform::kVbeOk);
}

TEST_F(VideoBios, SetModeLaysOutTheSurface) {
    struct Case {
        uint8_t bits_274;
        uint16_t mode;
        platform::PixelLayout layout;
        uint8_t bytes;
    };
    const Case cases[] = {
        {32, 272, platform::PixelLayout::RGB555, 2},
        {32, 273, platform::PixelLayout::RGB565, 2},
        {32, 274, platform::PixelLayout::BGRX32, 4},
        {24, 274,  platform::PixelLayout::BGR24, 3},
    };
    for (const Case& c : cases) {
        platform::ResetVideoBios(c.bits_274);
        ASSERT_EQ(platform::VbeSetMode(c.mode), platform::kVbeOk);
        EXPECT_EQ(platform::SurfaceLayout(), c.layout);
        EXPECT_EQ(platform::SurfaceBytesPerPixel(), c.bytes);
        // Rows are packed without padding, even at three bytes a pixel: 640 * 3 = 1920.
        EXPECT_EQ(platform::SurfacePitch(), 640u * c.bytes);
        uint16_t current = 0;
        ASSERT_EQ(platform::VbeGetMode(&current), platform::kVbeOk);
        EXPECT_EQ(current, c.mode);
    }
    EXPECT_NE(platform::VbeSetMode(300), platform::kVbeOk);
    // Mode 273 is in the table and was set in the loop above, so only the switch can make this
    // call fail.
    platform::g_video_bios.set_mode_fails = true;
    EXPECT_NE(platform::VbeSetMode(273), platform::kVbeOk);
    platform::g_video_bios.get_mode_fails = true;
    uint16_t current                      = 0;
    EXPECT_NE(platform::VbeGetMode(&current), platform::kVbeOk);
}

struct Picture {
    std::vector<uint8_t> bgr = std::vector<uint8_t>(640 * 480 * 3);
};

// Receives the picture in bands: first is the band's top row in the whole picture and stride the
// distance between source rows, which may exceed width * 3. The destination row is fixed at 640
// pixels, so a wider picture would run over into the next row. The result 0 goes with the kKitOk
// that the test expects.
int Collect(void* context, const uint8_t* bgr, int first, int rows, int stride, int width) {
    auto* picture = static_cast<Picture*>(context);
    for (int r = 0; r < rows; ++r) {
        std::copy(bgr + r * stride, bgr + r * stride + width * 3,
                  picture->bgr.begin() + static_cast<long>((first + r) * 640 * 3));
    }
    return 0;
}

// The PNG holds each pixel as the surface unpacks it (low bits zero).
TEST(ScreenPng, HoldsUnpackedPixels) {
    platform::SetSurfaceLayout(platform::PixelLayout::RGB565);
    uint8_t* pixels = platform::SurfacePixels();
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            // The sum passes 16 bits and wraps, so high values occur as well as low: at the last
            // pixel 61983 + 14849 = 76832 becomes 11296.
            const auto value             = static_cast<uint16_t>(x * 97 + y * 31);
            pixels[y * 1280 + x * 2]     = static_cast<uint8_t>(value);
            pixels[y * 1280 + x * 2 + 1] = static_cast<uint8_t>(value >> 8);
        }
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / "zumir_plat_shot.png").string();
    // A file left by an earlier run could otherwise be loaded in place of the new one.
    std::remove(path.c_str());
    ASSERT_TRUE(platform::WriteScreenPng(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    platform::InitImagingKit();
    Picture picture;
    // Asking for the picture's own size keeps scaling from blending neighbours, so the exact
    // comparison below can hold.
    ASSERT_EQ(platform::KitLoadResized(path.c_str(), 640, 480, 32, Collect, &picture),
              platform::kKitOk);
    for (int y = 0; y < 480; y += 7) {
        for (int x = 0; x < 640; x += 5) {
            const uint32_t rgb = platform::SurfaceRgb(x, y);
            // The bytes lie blue, green, red, so p[2] is compared with bits 16 to 23 of the
            // surface value.
            const uint8_t* p   = &picture.bgr[static_cast<size_t>((y * 640 + x) * 3)];
            ASSERT_EQ(p[2], static_cast<uint8_t>(rgb >> 16)) << x << "," << y;
            ASSERT_EQ(p[1], static_cast<uint8_t>(rgb >> 8));
            ASSERT_EQ(p[0], static_cast<uint8_t>(rgb));
        }
    }
    std::remove(path.c_str());
    EXPECT_FALSE(platform::WriteScreenPng("/nonexistent-dir/shot.png"));
}

}  // namespace
