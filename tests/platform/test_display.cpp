// Platform start-up and shutdown, and the window backend over SDL's dummy
// video driver: the window opens in every layout, a missing display is
// reported instead of SDL's silent "offscreen" fallback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/display.h"
#include "platform/display_headless.h"
#include "platform/display_sdl.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/surface.h"
#include "platform/video_bios.h"

namespace {

TEST(PlatformInit, HeadlessRunWithScriptAndExitScreenshot) {
    const auto shot = std::filesystem::temp_directory_path() / "zumir_plat_exit_shot.png";
    std::filesystem::remove(shot);
    platform::Options options;
    options.headless = true;
    options.keys = "R Alt-X";
    options.screenshot = shot.string();
    options.dos_kb = 100;
    options.vesa_274_bits = 24;
    ASSERT_EQ(platform::Init(options), 0);
    EXPECT_EQ(platform::g_options.dos_kb, 100u);
    EXPECT_EQ(platform::DosLargestFreeParagraphs(), 100 * 64);
    EXPECT_EQ(platform::g_video_bios.modes[2].bits_per_pixel, 24);
    EXPECT_STREQ(platform::g_display.name, "headless");
    ASSERT_EQ(platform::VbeSetMode(274), platform::kVbeOk);
    EXPECT_EQ(platform::SurfaceLayout(), platform::PixelLayout::BGR24);
    EXPECT_EQ(platform::ReadKey(), 'R');
    EXPECT_EQ(platform::ReadKey(), 0);
    EXPECT_EQ(platform::ReadKey(), 45);
    EXPECT_FALSE(platform::WaitForKey(20));   // script used up: the station just waits
    platform::VbeSetMode(platform::kTextMode);
    platform::Shutdown();
    EXPECT_TRUE(std::filesystem::exists(shot));
    std::filesystem::remove(shot);
    platform::ResetOptions();
    platform::ResetKeyScript();
    platform::ResetVideoBios();
}

TEST(SdlDisplay, OpensInEveryLayoutOnTheDummyDriver) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(platform::SdlDisplayInit(2, false));
    platform::UseDisplayBackend(platform::SdlDisplay());
    for (const int bits : {32, 24}) {
        platform::ResetVideoBios(static_cast<uint8_t>(bits));
        for (const int mode : {272, 273, 274}) {
            ASSERT_EQ(platform::VbeSetMode(static_cast<uint16_t>(mode)), platform::kVbeOk) << mode;
            platform::SurfacePixels()[0] = 0xFF;
            platform::PresentNow();
            platform::PumpEvents();
            EXPECT_FALSE(platform::KeyAvailable());
        }
    }
    platform::VbeSetMode(platform::kTextMode);
    platform::UseDisplayBackend(platform::HeadlessDisplay());
    platform::SdlDisplayShutdown();
    platform::ResetVideoBios();
}

TEST(SdlDisplay, NoDisplayIsReported) {
    EXPECT_EXIT(
        {
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            std::_Exit(platform::SdlDisplayInit(2, false) ? 0 : 7);
        },
        ::testing::ExitedWithCode(7), "use --headless");
}

}  // namespace
