// The header strip drawn before the tones: the callsign box, the grey-scale
// bar of sixteen steps, the header text stopping before the divider, and the
// Robot modes' grey top with the callsign box below it.
#include <gtest/gtest.h>

#include <cstring>

#include "tx_fixture.h"

namespace {

bool Yellow(uint32_t p) { return p == 0xFFFF00u; }

TEST(HeaderStrip, CallsignBoxGreyBarAndClippedText) {
    txtest::ResetStation(0, core::opt::GrayScale);
    ui::FillRect(0, 170, 639, 479, 10, 200, 30);
    std::strcpy(core::g_program.CurrentCallsign, "N0CALL");
    std::memset(core::g_program.HeaderText, 'W', 32);  // far longer than the strip
    tx::DrawHeaderStrip(core::g_config.block.ModeTable[0], 0);
    const int w = 9 * 6 + 6;
    EXPECT_EQ(ui::GetPixel(0, 182), 0x0000FFu);   // box corner, no glyph there
    EXPECT_EQ(ui::GetPixel(w - 1, 194), 0x0000FFu);  // column w is the bar's first step
    bool glyph = false;
    for (int x = 2; x < w; ++x) glyph |= Yellow(ui::GetPixel(x, 188));
    EXPECT_TRUE(glyph);
    // The bar: v = (i * 256 / (300 - w)) AND 0x1F0, at most 255, on rows 183..194
    // below the text's top rows; row 194 is below every glyph.
    for (int i = 0; i <= 318 - w; ++i) {
        const int v = std::min((i * 256 / (300 - w)) & 0x1F0, 255);
        const uint32_t want = static_cast<uint32_t>(v) * 0x010101u;
        EXPECT_EQ(ui::GetPixel(w + i, 194), want) << i;
    }
    EXPECT_EQ(ui::GetPixel(318, 194), 0xFFFFFFu);  // it ends in white
    // The header text stops before column 319: the divider and the RX-window stay.
    for (int y = 182; y <= 196; ++y)
        for (int x = 319; x < 640; ++x) ASSERT_EQ(ui::GetPixel(x, y), 0x0AC81Eu) << x << "," << y;
    bool text = false;
    for (int x = w + 10; x < 319; ++x)
        for (int y = 183; y < 194; ++y) text |= Yellow(ui::GetPixel(x, y));
    EXPECT_TRUE(text);
    // Nothing below the strip.
    for (int x = 0; x < 320; ++x) ASSERT_EQ(ui::GetPixel(x, 195), 0x0AC81Eu) << x;
}

TEST(HeaderStrip, WithoutTheBarOrInRobotOnlyTheCallsignBox) {
    struct Case { int mode; uint16_t flags; int top; bool grey_top; };
    const Case cases[] = {{11, 0, 182, false}, {22, core::opt::GrayScale, 195, true}, {17, core::opt::GrayScale, 195, true}};
    for (const Case& c : cases) {
        txtest::ResetStation(c.mode, c.flags);
        ui::FillRect(0, 170, 639, 479, 10, 200, 30);
        std::strcpy(core::g_program.CurrentCallsign, "AB1");
        std::strcpy(core::g_program.HeaderText, "HELLO");
        tx::DrawHeaderStrip(core::g_config.block.ModeTable[c.mode], c.mode);
        const int w = 9 * 3 + 6;
        EXPECT_EQ(ui::GetPixel(w, c.top), 0x0000FFu) << c.mode;
        EXPECT_EQ(ui::GetPixel(w + 1, c.top), 0x0AC81Eu) << c.mode;
        EXPECT_EQ(ui::GetPixel(w, c.top + 13), 0x0AC81Eu) << c.mode;
        if (c.grey_top) {
            EXPECT_EQ(ui::GetPixel(319, 182), 0x808080u);
            EXPECT_EQ(ui::GetPixel(200, 194), 0x808080u);
        }
        for (int x = w + 1; x < 320; ++x) ASSERT_FALSE(Yellow(ui::GetPixel(x, c.top + 5))) << c.mode << " " << x;
    }
}

}  // namespace
