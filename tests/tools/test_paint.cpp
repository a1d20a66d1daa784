// Paint driven by scripted mouse moves: the exact brush stamps of a stroke,
// nothing left by an early Escape, the arrow kept inside the TX-window, the
// arrow gone before a key is handled, the colour keys and the right button.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "core/station_fixture.h"
#include "platform/mouse.h"
#include "tools/paint.h"

namespace {

class Paint : public ::testing::Test {
protected:
    void SetUp() override {
        zt::FreshStation(274, 4);
        platform::ResetMouse();
        tools::ResetPaint();
        // A picture with a different colour in every pixel.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                ui::PutPixel(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                             static_cast<uint8_t>(x ^ y));
        before_ = Screen();
    }
    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> v;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) v.push_back(ui::GetPixel(x, y));
        return v;
    }
    // Pixels outside the paint window (273..360, 56..108) and the menu bar
    // that differ from the start.
    std::set<std::pair<int, int>> Changed() const {
        const std::vector<uint32_t> now = Screen();
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                if (y >= 31 && y <= 108) continue;
                if (now[static_cast<std::size_t>(640 * y + x)] != before_[static_cast<std::size_t>(640 * y + x)])
                    out.insert({x, y});
            }
        return out;
    }
    static void Stamp(std::set<std::pair<int, int>>* s, int x, int y) {
        for (int i = x - 3; i <= x - 1; ++i) s->insert({i, y - 4}), s->insert({i, y});
        for (int r = y - 3; r <= y - 1; ++r)
            for (int i = x - 4; i <= x; ++i) s->insert({i, r});
    }
    std::vector<uint32_t> before_;
};

TEST(PaintShapes, ArrowRows) {
    int count = 0;
    for (int j = 0; j < tools::kArrowHeight; ++j)
        for (int i = 0; i < tools::kArrowWidth; ++i) count += tools::ArrowPixel(i, j);
    EXPECT_EQ(count, 36 + 10 + 8 + 1);
    EXPECT_TRUE(tools::ArrowPixel(7, 7));
    EXPECT_FALSE(tools::ArrowPixel(5, 9));
    EXPECT_TRUE(tools::ArrowPixel(0, 10));
    EXPECT_FALSE(tools::ArrowPixel(4, 12));
    EXPECT_TRUE(tools::ArrowPixel(6, 13));
}

TEST_F(Paint, StrokePaintsExactlyTheBrushStamps) {
    zt::Keys("mouse:100,300 mouse-down:left mouse:110,300 mouse:110,320 mouse-up:left "
             "mouse:200,200 Escape");
    tools::Paint();
    std::set<std::pair<int, int>> want;
    Stamp(&want, 100, 300);
    Stamp(&want, 110, 300);
    Stamp(&want, 110, 320);
    EXPECT_EQ(Changed(), want);
    for (const auto& [x, y] : want) EXPECT_EQ(ui::GetPixel(x, y), 0xFFFFFFu);
}

TEST_F(Paint, EscapeBeforeTheMouseIsReadChangesNothing) {
    zt::Keys("Escape");
    tools::Paint();
    EXPECT_TRUE(Changed().empty());
}

TEST_F(Paint, ArrowStaysInsideTheTxWindow) {
    // The pointer far right and low: tip at x = 318, y = 437.
    zt::Keys("mouse:600,470 wait:30ms Escape");
    tools::Paint();
    EXPECT_TRUE(Changed().empty());
    // While drawn: only yellow pixels at the tip, none right of 318 or below 437.
    tools::MoveArrow(318, 437);
    for (const auto& [x, y] : Changed()) {
        EXPECT_LE(x, 318);
        EXPECT_LE(y, 437);
    }
    EXPECT_EQ(ui::GetPixel(318, 437), 0xFFFF00u);
    tools::HideArrow();
    EXPECT_TRUE(Changed().empty());
}

TEST_F(Paint, ColourKeysAndTheRightButton) {
    zt::Keys("Down Down Right Down Right Right Down Up Left Left Left mouse:50,250 "
             "mouse-down:left mouse-down:right");
    tools::Paint();
    EXPECT_STREQ(tools::g_paint.colour, "789");
    EXPECT_EQ(tools::g_paint.component, 0);
    EXPECT_EQ(ui::GetPixel(48, 248), 0xC7E3FFu);  // 199, 227, 255
    EXPECT_EQ(tools::g_paint.cursor_x, -1);
    std::set<std::pair<int, int>> want;
    Stamp(&want, 50, 250);
    EXPECT_EQ(Changed(), want);
}

TEST_F(Paint, OutsideThePaintableAreaNothingIsPainted) {
    // The pointer over the RX-window with the button held: the tip sits on the
    // edge, but nothing is painted there.
    zt::Keys("mouse:500,300 mouse-down:left mouse:500,301 mouse-up:left Escape");
    tools::Paint();
    EXPECT_TRUE(Changed().empty());
}

TEST_F(Paint, HandOvers) {
    const struct {
        const char* keys;
        int pushed;
    } cases[] = {{"Tab", 'W'}, {"Shift-Tab", 'F'}, {"F8 x", 'p'}, {"l", 'l'}, {"F10 Down Escape x", 'x'}};
    for (const auto& c : cases) {
        zt::Keys(c.keys);
        tools::Paint();
        EXPECT_EQ(platform::ReadKey(), c.pushed) << c.keys;
    }
    EXPECT_STREQ(tools::g_paint.colour, "999");  // the help's Down was not a colour key
}

}  // namespace
