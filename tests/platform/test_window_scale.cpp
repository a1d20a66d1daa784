// The window's scale from the screen it opens on: the largest whole factor
// whose window (with its title bar) fits the usable area; in full screen the
// largest whole factor that fits, else none (fitted keeping the aspect).
#include <gtest/gtest.h>

#include "platform/display.h"

namespace {

TEST(WindowScale, LargestWholeFactorThatFitsTheUsableArea) {
    struct Case {
        const char* screen;
        int usable_w, usable_h, window, full;
    };
    const Case cases[] = {
        // A laptop: 1280 x 960 would put the menu bar and function keys off screen.
        {"1366 x 768 laptop, top bar", 1366, 740, 1, 1},
        {"1366 x 768 whole", 1366, 768, 1, 1},
        {"1920 x 1080, top bar", 1920, 1053, 2, 2},
        {"1920 x 1080 whole", 1920, 1080, 2, 2},
        {"3840 x 2160, top bar", 3840, 2133, 4, 4},
        {"3840 x 2160 whole", 3840, 2160, 4, 4},
        {"1024 x 600 netbook, top bar", 1024, 573, 1, 1},
        {"1024 x 600 whole", 1024, 600, 1, 1},
        // 960 rows of window and a title bar need 1000 rows.
        {"1280 x 1000", 1280, 1000, 2, 2},
        {"1280 x 999", 1280, 999, 1, 2},
        {"800 x 480 panel", 800, 480, 1, 1},
        {"smaller than the screen itself", 600, 400, 1, 0},
        {"nothing reported", 0, 0, 1, 0},
        {"a wall of screens", 20000, 20000, 8, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        EXPECT_EQ(platform::DefaultWindowScale(c.usable_w, c.usable_h), c.window);
        EXPECT_EQ(platform::FullScreenScale(c.usable_w, c.usable_h), c.full);
    }
}

}  // namespace
