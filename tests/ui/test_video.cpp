// Video mode detection over fake BIOS tables, and the pixel primitives in
// every format: packing and unpacking, the pad byte, spans and row
// conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/surface.h"
#include "platform/video_bios.h"
#include "ui/video.h"

namespace {

using platform::VesaModeEntry;

// Sets only the mode number and the depth. The remaining fields keep the defaults of
// VesaModeEntry, which is why the window test below overwrites the attributes and segments itself.
VesaModeEntry Mode(uint16_t number, uint8_t bits) {
    VesaModeEntry entry;
    entry.mode           = number;
    entry.bits_per_pixel = bits;
    return entry;
}

// Makes the fake BIOS list exactly these modes, in this order. The reset comes first because it
// also brings back the default mode list, which setting the count to zero then empties. Nothing
// checks the length, so the list must fit the modes array.
void UseModes(std::initializer_list<VesaModeEntry> modes) {
    platform::ResetVideoBios();
    platform::g_video_bios.mode_count = 0;
    for (const VesaModeEntry& m : modes)
        platform::g_video_bios.modes[platform::g_video_bios.mode_count++] = m;
}

// Starts each detection test from the default BIOS tables and cleared video state. The BIOS is
// reset again afterwards so that a failure flag or mode list set here does not reach another suite
// in the same process.
class VideoDetect : public ::testing::Test {
   protected:
    void SetUp() override {
        platform::ResetVideoBios();
        ui::ResetVideoState();
    }
    void TearDown() override { platform::ResetVideoBios(); }
};

// A request of 0 means automatic choice: 274 wins over 273, and 273 over 272, wherever they stand
// in the list. A result of 0 means no known mode is listed, and 2 means the mode asked for is not
// in the list, even if other usable ones are.
TEST_F(VideoDetect, ModeListOrderAndRequests) {
    struct Case {
        std::vector<uint16_t> listed;
        uint16_t requested;
        int result;
    };
    const Case cases[] = {
        {{272, 274, 273},   0, 274},
        {{274, 273, 272},   0, 274},
        {     {273, 272},   0, 273},
        {     {272, 273},   0, 273},
        {          {272},   0, 272},
        {     {256, 257},   0,   0},
        {             {},   0,   0},
        {     {272, 274}, 273,   2},
        {             {}, 272,   2},
        {     {274, 272}, 272, 272},
        {{272, 273, 274}, 273, 273},
    };
    for (const Case& c : cases) {
        // Only the BIOS side is rebuilt between cases. The ui state carries over, so each result
        // has to come from the new list and not from the previous detection.
        platform::ResetVideoBios();
        platform::g_video_bios.mode_count = 0;
        for (const uint16_t m : c.listed) {
            // Each mode gets a depth that suits it, so a refusal in this test is about the number
            // or the list. Modes 256 and 257 get 32 bits and are still passed over.
            platform::g_video_bios.modes[platform::g_video_bios.mode_count++] =
                Mode(m, m == 272   ? 15
                        : m == 273 ? 16
                                   : 32);
        }
        EXPECT_EQ(ui::DetectVideoMode(c.requested), c.result)
            << "list of " << c.listed.size() << " modes, requested " << c.requested;
    }
}

// Every way of having nothing to work with gives 0: no BIOS, a wrong signature, or unreadable
// information for the chosen mode.
TEST_F(VideoDetect, NoUsableBios) {
    platform::g_video_bios.present = false;
    EXPECT_EQ(ui::DetectVideoMode(0), 0);
    platform::ResetVideoBios();
    platform::g_video_bios.signature = {'V', 'B', 'E', '2'};
    EXPECT_EQ(ui::DetectVideoMode(0), 0);
    // The signature is compared without regard to case: lower-case letters are accepted and the
    // default list yields 274.
    platform::g_video_bios.signature = {'v', 'e', 's', 'a'};
    EXPECT_EQ(ui::DetectVideoMode(0), 274);
    // The selected mode's information cannot be read.
    platform::ResetVideoBios();
    // Entry 2 of the default list is mode 274. Automatic choice settles on 274 from the list and
    // then gives up when its information fails; it does not fall back to 273, although asking for
    // 273 directly still works.
    platform::g_video_bios.modes[2].info_fails = true;
    EXPECT_EQ(ui::DetectVideoMode(0), 0);
    EXPECT_EQ(ui::DetectVideoMode(273), 273);
}

// The depth has to suit the mode. 274 takes 32 or 24 bits, giving 4 or 3 bytes per pixel; 273
// takes only 16; 272 takes 15 or 16, both in 2 bytes. A listed mode with another depth gives
// result 1. Zero in the bytes column marks those cases, and their geometry is not checked.
TEST_F(VideoDetect, BitsPerPixelRules) {
    struct Case {
        uint16_t mode;
        uint8_t bits;
        int result;
        uint8_t bytes;
    };
    const Case cases[] = {
        {274, 32, 274, 4},
        {274, 24, 274, 3},
        {274, 16,   1, 0},
        {273, 16, 273, 2},
        {273, 15,   1, 0},
        {272, 15, 272, 2},
        {272, 16, 272, 2},
        {272,  8,   1, 0},
    };
    for (const Case& c : cases) {
        UseModes({Mode(c.mode, c.bits)});
        // Without this reset the geometry checks could pass on values left by the case before.
        ui::ResetVideoState();
        EXPECT_EQ(ui::DetectVideoMode(0), c.result) << c.mode << " at " << int{c.bits} << " bits";
        if (c.bytes != 0) {
            EXPECT_EQ(ui::g_video.BytesPerPixel, c.bytes);
            EXPECT_EQ(ui::g_video.BytesPerScanLine, 640u * c.bytes);
            EXPECT_EQ(ui::g_video.XResolution, 640);
            EXPECT_EQ(ui::g_video.YResolution, 480);
        }
    }
}

// In the attribute bytes, 0x01 means the window is supported, 0x02 readable and 0x04 writable. The
// write window is the first of A and B with both 0x01 and 0x04. It also serves for reading if it
// can; otherwise the other window does, but only when both share a segment. 255 stands for no
// window. For example, A 0x05 and B 0x03 at the same segment give write 0, read 1; with B at
// 0xB000 the result is 1 and no read window.
TEST_F(VideoDetect, WindowAttributeRules) {
    struct Case {
        uint8_t a, b;
        uint16_t seg_a, seg_b;
        int result;
        uint8_t write, read;
    };
    const Case cases[] = {
        {0x07, 0x00, 0xA000, 0x0000, 273,   0,   0}, // A does everything
        {0x05, 0x03, 0xA000, 0xA000, 273,   0,   1}, // write A, read B in the same segment
        {0x05, 0x03, 0xA000, 0xB000,   1,   0, 255}, // read B elsewhere: unusable
        {0x05, 0x00, 0xA000, 0x0000, 273,   0, 255}, // nothing readable: no read window
        {0x00, 0x07, 0x0000, 0xA000, 273,   1,   1}, // B does everything
        {0x02, 0x05, 0xA000, 0xA000, 273,   1,   0}, // write B, read A in the same segment
        {0x02, 0x05, 0xA000, 0xB000,   1,   1, 255}, // read A elsewhere: unusable
        {0x00, 0x05, 0x0000, 0xA000, 273,   1, 255}, // neither readable: kept
        {0x03, 0x03, 0xA000, 0xA000,   1, 255, 255}, // neither writable
        {0x06, 0x00, 0xA000, 0x0000,   1, 255, 255}, // A writable but not supported
        {0x07, 0x07, 0xA000, 0xB000, 273,   0,   0}, // A first
    };
    for (const Case& c : cases) {
        VesaModeEntry m    = Mode(273, 16);
        m.win_a_attributes = c.a;
        m.win_b_attributes = c.b;
        m.win_a_segment    = c.seg_a;
        m.win_b_segment    = c.seg_b;
        // The ui state is not reset here, so detection has to set both window numbers itself, even
        // when it refuses the mode. The case with neither window writable follows one that left
        // write window 1, and still expects 255.
        UseModes({m});
        SCOPED_TRACE(testing::Message() << "A " << int{c.a} << " B " << int{c.b} << " segments "
                                        << c.seg_a << "/" << c.seg_b);
        EXPECT_EQ(ui::DetectVideoMode(0), c.result);
        EXPECT_EQ(ui::g_video.write_window, c.write);
        EXPECT_EQ(ui::g_video.read_window, c.read);
    }
}

// SetVideoMode gives 1 when the current mode cannot be read, 2 when the new one cannot be set, and
// 0 on success. The two failures come first, so the later check of PreviousMode also shows that a
// failed attempt does not spoil the mode to go back to.
TEST_F(VideoDetect, SetAndRestoreMode) {
    ASSERT_EQ(ui::DetectVideoMode(0), 274);
    platform::g_video_bios.get_mode_fails = true;
    EXPECT_EQ(ui::SetVideoMode(274), 1);
    platform::g_video_bios.get_mode_fails = false;
    platform::g_video_bios.set_mode_fails = true;
    EXPECT_EQ(ui::SetVideoMode(274), 2);
    platform::g_video_bios.set_mode_fails = false;
    EXPECT_EQ(ui::SetVideoMode(274), 0);
    EXPECT_EQ(platform::g_video_bios.current_mode, 274);
    EXPECT_EQ(platform::SurfaceLayout(), platform::PixelLayout::BGRX32);
    EXPECT_EQ(ui::g_video.PreviousMode, platform::kTextMode);
    ui::RestoreVideoMode();
    EXPECT_EQ(platform::g_video_bios.current_mode, platform::kTextMode);

    // With 24 given to the reset, mode 274 reports 24 bits. The mode number stays the same and
    // only the pixel layout changes, so code must look at BytesPerPixel and not at the mode alone.
    platform::ResetVideoBios(24);
    ASSERT_EQ(ui::DetectVideoMode(0), 274);
    ASSERT_EQ(ui::SetVideoMode(274), 0);
    EXPECT_EQ(ui::g_video.BytesPerPixel, 3);
    EXPECT_EQ(platform::SurfaceLayout(), platform::PixelLayout::BGR24);
}

// The four screen formats.
struct Format {
    uint16_t mode;
    uint8_t bytes;
    // A packed channel loses its low bits: five bits leave 0xF8, six leave 0xFC, eight leave 0xFF.
    uint8_t r_mask, g_mask, b_mask;  // what survives packing
};
// Mode 273 has a sixth bit for green, hence its 0xFC. Mode 274 is listed twice because it comes
// with 3 or 4 bytes per pixel.
constexpr Format kFormats[] = {
    {272, 2, 0xF8, 0xF8, 0xF8},
    {273, 2, 0xF8, 0xFC, 0xF8},
    {274, 3, 0xFF, 0xFF, 0xFF},
    {274, 4, 0xFF, 0xFF, 0xFF},
};

// Runs each test once per format. SetUp selects the format directly, without detection, and
// several tests rely on the screen reading 0 until they draw on it.
class VideoPrimitives : public ::testing::TestWithParam<Format> {
   protected:
    void SetUp() override { ui::UseVideoMode(GetParam().mode, GetParam().bytes); }
    // Gives the colour expected back from GetPixel, as 0x00RRGGBB. Channels are cut off, not
    // rounded: in mode 273 the colour C8, 64, 1C comes back as 0x00C86418, because 0x1C & 0xF8 is
    // 0x18.
    static uint32_t Truncated(uint8_t r, uint8_t g, uint8_t b) {
        const Format& f = GetParam();
        return (static_cast<uint32_t>(r & f.r_mask) << 16) |
               (static_cast<uint32_t>(g & f.g_mask) << 8) | (b & f.b_mask);
    }
    // Copies whole rows of raw bytes, so a comparison also sees pad bytes and stray writes that
    // GetPixel would hide.
    static std::vector<uint8_t> Snapshot() {
        const uint8_t* p = platform::SurfacePixels();
        return std::vector<uint8_t>(p, p + platform::SurfacePitch() * 480);
    }
};

TEST_P(VideoPrimitives, WhiteAndDistinctChannels) {
    ui::PutPixel(5, 7, 255, 255, 255);
    // White is not 0xFFFFFF in the 2-byte modes, because unpacking shifts the bits back and leaves
    // the low ones zero: 31 << 3 is 0xF8 and 63 << 2 is 0xFC.
    const uint32_t white =
        GetParam().bytes == 2 ? (GetParam().mode == 272 ? 0x00F8F8F8u : 0x00F8FCF8u) : 0x00FFFFFFu;
    EXPECT_EQ(ui::GetPixel(5, 7), white);
    // The fixed seed repeats the same 500 colours and positions on each run, so a failure can be
    // reproduced.
    std::mt19937 random(1234);
    for (int i = 0; i < 500; ++i) {
        const auto r = static_cast<uint8_t>(random());
        const auto g = static_cast<uint8_t>(random());
        const auto b = static_cast<uint8_t>(random());
        const int x  = static_cast<int>(random() % 640);
        const int y  = static_cast<int>(random() % 480);
        ui::PutPixel(x, y, r, g, b);
        ASSERT_EQ(ui::GetPixel(x, y), Truncated(r, g, b)) << x << "," << y;
        // Reads the pixel a second time through the platform's own decoder. If PutPixel and
        // GetPixel shared a mistake that cancelled out, such as swapped channels, only this check
        // would notice.
        ASSERT_EQ(platform::SurfaceRgb(x, y), Truncated(r, g, b));
    }
}

TEST_P(VideoPrimitives, StoredValuesFollowTheFormatTables) {
    // Distinct channels: a swapped or shifted channel changes the bytes.
    ui::PutPixel(0, 0, 0xC8, 0x64, 0x1C);
    const uint8_t* p    = platform::SurfacePixels();
    // The low byte comes first in screen memory.
    const uint16_t word = static_cast<uint16_t>(p[0] | (p[1] << 8));
    switch (GetParam().bytes) {
        case 2:
            // Worked out for C8, 64, 1C: red is 25 and blue is 3 in both modes. Mode 272 has green
            // 12, so 25 << 10 | 12 << 5 | 3 is 0x6583. Mode 273 has green 25, so 25 << 11 | 25 <<
            // 5 | 3 is 0xCB23.
            EXPECT_EQ(word, GetParam().mode == 272 ? 0x6583 : 0xCB23);
            break;
        // Both forms of mode 274 store blue, green, red in that order; the fourth byte has its own
        // test further down.
        default:
            EXPECT_EQ(p[0], 0x1C);
            EXPECT_EQ(p[1], 0x64);
            EXPECT_EQ(p[2], 0xC8);
    }
}

TEST_P(VideoPrimitives, OnePixelRectAndInclusiveLines) {
    ui::ClearScreen(0);
    const auto before = Snapshot();
    // Both corners are inclusive, so equal corners mean one pixel and not an empty rectangle.
    ui::FillRect(100, 200, 100, 200, 0x80, 0x40, 0x20);
    auto after  = Snapshot();
    int changed = 0;
    for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
    // The exact count depends on the format: with 4 bytes per pixel the pad byte is 0 before and
    // after, so only three bytes differ.
    EXPECT_GE(changed, 1);
    EXPECT_EQ(ui::GetPixel(100, 200), Truncated(0x80, 0x40, 0x20));
    const int neighbours[4][2] = {
        { 99, 200},
        {101, 200},
        {100, 199},
        {100, 201}
    };
    for (const auto& n : neighbours) {
        EXPECT_EQ(ui::GetPixel(n[0], n[1]), 0u);
    }
    // No byte outside the one pixel changed.
    const size_t at = 200 * platform::SurfacePitch() + 100 * GetParam().bytes;
    // Compares every byte except those of the pixel itself. With 3 bytes per pixel and a pitch of
    // 1920 that pixel starts at 200 * 1920 + 300 = 384300.
    for (size_t i = 0; i < after.size(); ++i) {
        if (i < at || i >= at + GetParam().bytes) {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    }

    // The argument order differs: DrawHLine takes x1, x2, y and DrawVLine takes x, y1, y2. The
    // ends are inclusive in both, so pixels 9 and 21 on the row, and 49 and 61 in the column, must
    // stay 0.
    ui::DrawHLine(10, 20, 30, 255, 0, 0);
    ui::DrawVLine(40, 50, 60, 0, 255, 0);
    ui::FillRect(600, 470, 639, 479, 0, 0, 255);
    EXPECT_EQ(ui::GetPixel(10, 30), Truncated(255, 0, 0));
    EXPECT_EQ(ui::GetPixel(20, 30), Truncated(255, 0, 0));
    EXPECT_EQ(ui::GetPixel(9, 30), 0u);
    EXPECT_EQ(ui::GetPixel(21, 30), 0u);
    EXPECT_EQ(ui::GetPixel(40, 50), Truncated(0, 255, 0));
    EXPECT_EQ(ui::GetPixel(40, 60), Truncated(0, 255, 0));
    EXPECT_EQ(ui::GetPixel(40, 49), 0u);
    EXPECT_EQ(ui::GetPixel(40, 61), 0u);
    EXPECT_EQ(ui::GetPixel(639, 479), Truncated(0, 0, 255));
    EXPECT_EQ(ui::GetPixel(599, 479), 0u);
    EXPECT_EQ(ui::GetPixel(600, 469), 0u);
}

TEST_P(VideoPrimitives, RowConversionsRoundTrip) {
    std::mt19937 random(99);
    std::vector<uint8_t> source(640 * 3);
    for (auto& byte : source) byte = static_cast<uint8_t>(random());
    // Source pixels from 17 on land in RowBuffer from pixel 0.
    ui::RgbToRow(source.data(), 17, 319);
    // WriteRow takes the row, the first x and the pixel count, so 319 pixels from x = 1 end at x =
    // 319, and pixels 0 and 320 must stay untouched.
    ui::WriteRow(300, 1, 319);
    for (int i = 0; i < 319; ++i) {
        // Source bytes run blue, green, red, so s[2] is the red channel.
        const uint8_t* s = &source[static_cast<size_t>(17 + i) * 3];
        ASSERT_EQ(ui::GetPixel(1 + i, 300), Truncated(s[2], s[1], s[0])) << i;
    }
    EXPECT_EQ(ui::GetPixel(0, 300), 0u);
    EXPECT_EQ(ui::GetPixel(320, 300), 0u);

    // Back through ReadRow and RowToRgb at an offset in the destination.
    std::vector<uint8_t> back(640 * 3, 0xEE);
    // Clears what RgbToRow left behind; otherwise the second half could pass without ReadRow
    // fetching anything from the screen.
    std::memset(ui::RowBuffer, 0, sizeof ui::RowBuffer);
    ui::ReadRow(300, 1, 319);
    ui::RowToRgb(back.data(), 5, 319);
    // Output starts at destination pixel 5, so bytes 0 to 14 keep their filler. The last of the
    // 319 pixels ends at byte 971, and the check after the loop looks at byte 972.
    for (int i = 0; i < 5 * 3; ++i) ASSERT_EQ(back[static_cast<size_t>(i)], 0xEE);
    for (int i = 0; i < 319; ++i) {
        const uint8_t* s = &source[static_cast<size_t>(17 + i) * 3];
        const uint8_t* d = &back[static_cast<size_t>(5 + i) * 3];
        ASSERT_EQ(d[0], s[0] & GetParam().b_mask) << i;
        ASSERT_EQ(d[1], s[1] & GetParam().g_mask) << i;
        ASSERT_EQ(d[2], s[2] & GetParam().r_mask) << i;
    }
    EXPECT_EQ(back[(5 + 319) * 3], 0xEE);
}

// AppendRowColour takes a byte index into RowBuffer and returns the index after the pixel it
// wrote, so calls can be chained: 0, then bpp, then 2 * bpp.
TEST_P(VideoPrimitives, AppendRowColourAndPackingAgree) {
    const int bpp = GetParam().bytes;
    // The non-zero filler shows both a write past the two pixels and a pad byte that was skipped
    // instead of cleared.
    std::memset(ui::RowBuffer, 0xAA, sizeof ui::RowBuffer);
    int index = 0;
    index     = ui::AppendRowColour(index, 10, 200, 30);
    index     = ui::AppendRowColour(index, 250, 5, 128);
    EXPECT_EQ(index, 2 * bpp);
    if (bpp == 4) {
        EXPECT_EQ(ui::RowBuffer[3], 0);
        EXPECT_EQ(ui::RowBuffer[7], 0);
    }
    EXPECT_EQ(ui::RowBuffer[2 * bpp], 0xAA);  // nothing beyond the two pixels
    EXPECT_EQ(ui::UnpackPixel(ui::RowBuffer), Truncated(10, 200, 30));
    EXPECT_EQ(ui::UnpackPixel(ui::RowBuffer + bpp), Truncated(250, 5, 128));
    // The row packing matches PutPixel's for the same colour.
    ui::WriteRow(0, 0, 2);
    ui::PutPixel(2, 0, 250, 5, 128);
    // Pixel 1 came through the row buffer and pixel 2 through PutPixel. At most three bytes are
    // compared, because PutPixel leaves the pad byte as it was while a row write clears it.
    EXPECT_EQ(std::memcmp(platform::SurfacePixels() + bpp, platform::SurfacePixels() + 2 * bpp,
                          static_cast<size_t>(std::min(bpp, 3))),
              0);
    // The packed value holds the pixel's bytes lowest first, so splitting it by shifts must give
    // something UnpackPixel can read.
    const uint32_t packed = ui::PackColour(250, 5, 128);
    uint8_t bytes[4]      = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                             static_cast<uint8_t>(packed >> 16), 0};
    EXPECT_EQ(ui::UnpackPixel(bytes), Truncated(250, 5, 128));
}

TEST_P(VideoPrimitives, WriteRowFromAnyBuffer) {
    const int bpp = GetParam().bytes;
    std::vector<uint8_t> row(static_cast<size_t>(640 * bpp));
    for (int x = 0; x < 640; ++x) {
        // The channels wrap at 256 and move in different ways: at x = 100 they are 100, 44 and
        // 155.
        const uint32_t packed = ui::PackColour(static_cast<uint8_t>(x), static_cast<uint8_t>(x * 3),
                                               static_cast<uint8_t>(255 - x));
        // Byte k comes from bits 8k upwards of the packed value; the fourth byte, where there is
        // one, is padding and is written as 0.
        for (int k = 0; k < bpp; ++k)
            row[static_cast<size_t>(x * bpp + k)] =
                static_cast<uint8_t>(k < 3 ? packed >> (8 * k) : 0u);
    }
    ui::WriteRowFrom(row.data(), 479, 0, 640);
    for (int x = 0; x < 640; x += 37) {
        EXPECT_EQ(ui::GetPixel(x, 479),
                  Truncated(static_cast<uint8_t>(x), static_cast<uint8_t>(x * 3),
                            static_cast<uint8_t>(255 - x)));
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, VideoPrimitives, ::testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<Format>& info) {
                             // The byte count is needed in the name because mode 274 appears
                             // twice, and GoogleTest requires unique names of letters, digits and
                             // underscores.
                             return "Mode" + std::to_string(info.param.mode) + "x" +
                                    std::to_string(info.param.bytes);
                         });

// PutPixel and DrawVLine write three bytes and leave the fourth alone, while FillRect and the row
// functions write whole pixels with the fourth byte 0. Code that compares raw screen bytes has to
// allow for this difference.
TEST(VideoPadByte, PutPixelKeepsItRowWritesClearIt) {
    ui::UseVideoMode(274, 4);
    uint8_t* p = platform::SurfacePixels() + 10 * platform::SurfacePitch() + 20 * 4;
    p[3]       = 0xAB;
    ui::PutPixel(20, 10, 1, 2, 3);
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[2], 1);
    EXPECT_EQ(p[3], 0xAB);
    ui::DrawVLine(20, 10, 10, 4, 5, 6);
    EXPECT_EQ(p[3], 0xAB);
    ui::FillRect(20, 10, 20, 10, 7, 8, 9);
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(p[3], 0);
    p[3] = 0xAB;
    // The pixel is its own source, so its colour is written back unchanged and the pad byte is the
    // only thing that can differ.
    ui::RgbToRow(p, 0, 1);  // B, G, R of the pixel itself
    ui::WriteRow(10, 20, 1);
    EXPECT_EQ(p[3], 0);
}

}  // namespace

namespace {
// In 3-byte mode the pixel at (85, 34) spans bytes 65535..65537, across what
// was a 64 KB bank boundary: its bytes still land in order.
TEST(VideoThreeByte, PixelAcrossSixtyFourKilobytes) {
    ui::UseVideoMode(274, 3);
    // 34 * 1920 + 255 = 65535. The fixed offsets below hold only for this pitch, so the test stops
    // here if it differs.
    ASSERT_EQ(34u * platform::SurfacePitch() + 85u * 3u, 65535u);
    ui::PutPixel(85, 34, 0x11, 0x22, 0x33);
    const uint8_t* p = platform::SurfacePixels();
    EXPECT_EQ(p[65535], 0x33);
    EXPECT_EQ(p[65536], 0x22);
    EXPECT_EQ(p[65537], 0x11);
    EXPECT_EQ(ui::GetPixel(85, 34), 0x00112233u);
    EXPECT_EQ(p[65534], 0);
    EXPECT_EQ(p[65538], 0);
}
}  // namespace

namespace {
// Off-screen parts are dropped: nothing lands outside the screen memory or
// RowBuffer, and what is on the screen is drawn.
TEST(VideoOffScreen, PartsOutsideAreDropped) {
    ui::UseVideoMode(274, 4);
    ui::FillRect(-10, -10, 700, 500, 9, 8, 7);
    EXPECT_EQ(ui::GetPixel(0, 0), 0x00090807u);
    EXPECT_EQ(ui::GetPixel(639, 479), 0x00090807u);
    ui::PutPixel(-1, 0, 1, 1, 1);
    // With rows of 640 pixels this would be the first pixel after the end of the screen memory.
    ui::PutPixel(640, 479, 1, 1, 1);
    ui::DrawVLine(5, -100, 1000, 1, 2, 3);
    EXPECT_EQ(ui::GetPixel(5, 479), 0x00010203u);
    // Reading off the screen gives 0, although the nearby visible pixels are not 0.
    EXPECT_EQ(ui::GetPixel(640, 0), 0u);
    EXPECT_EQ(ui::GetPixel(0, -1), 0u);
    std::memset(ui::RowBuffer, 0xCC, sizeof ui::RowBuffer);
    ui::ReadRow(10, 600, 100);  // 40 pixels exist
    EXPECT_EQ(ui::UnpackPixel(ui::RowBuffer + 39 * 4), 0x00090807u);
    // Only x = 600 to 639 can be read, so bytes 0 to 159 of RowBuffer are filled and byte 160
    // keeps its filler.
    EXPECT_EQ(ui::RowBuffer[40 * 4], 0xCC);
    ui::WriteRow(480, 0, 640);
    ui::WriteRow(0, -5, 10);  // row buffer pixels 5..9 land at 0..4
    EXPECT_EQ(ui::GetPixel(0, 0), ui::UnpackPixel(ui::RowBuffer + 5 * 4));
    // At the end of RowBuffer the index still advances by a whole pixel, although there is no room
    // to store one. A caller's running position therefore stays right for a row that is too long.
    EXPECT_EQ(ui::AppendRowColour(ui::kRowBufferBytes, 1, 2, 3), ui::kRowBufferBytes + 4);
}
}  // namespace
