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

// Drives the platform layer from outside: a whole headless run from options to exit, the SDL
// window backend fed with injected events, and a start with no display. Options, key script,
// keyboard, BIOS tables and display backend are process-wide state, so the tests that run in this
// process put them back before they end. The window tests keep one order: start SDL, make it the
// backend, reset the tables, set a mode. They leave by text mode, then the headless backend, then
// SDL shutdown. Scripted and injected keys are both read through ReadKey, where an extended key
// gives 0 and then its scan code.
TEST(PlatformInit, HeadlessRunWithScriptAndExitScreenshot) {
    const auto shot = std::filesystem::temp_directory_path() / "zumir_plat_exit_shot.png";
    // A picture left by an earlier run would let the existence check after Shutdown pass without a
    // new one.
    std::filesystem::remove(shot);
    platform::Options options;
    options.headless      = true;
    options.keys          = "R shot:zumir_plat_rel_shot.png Alt-X";
    options.screenshot    = shot.string();
    options.dos_kb        = 100;
    options.vesa_274_bits = 24;
    ASSERT_EQ(platform::Init(options), 0);
    EXPECT_EQ(platform::g_options.dos_kb, 100u);
    // A paragraph is 16 bytes, so a kilobyte holds 64 of them and the 100 KB limit gives 6400.
    EXPECT_EQ(platform::DosLargestFreeParagraphs(), 100 * 64);
    EXPECT_EQ(platform::g_video_bios.modes[2].bits_per_pixel, 24);
    EXPECT_STREQ(platform::g_display.name, "headless");
    ASSERT_EQ(platform::VbeSetMode(274), platform::kVbeOk);
    EXPECT_EQ(platform::SurfaceLayout(), platform::PixelLayout::BGR24);
    EXPECT_EQ(platform::ReadKey(), 'R');
    // A relative shot is taken in the start-up directory, wherever the run has moved.
    const auto start_dir = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    // The shot entry yields no key of its own, so the read after R gives the first half of Alt-X,
    // 0, and the next one its scan code 45.
    EXPECT_EQ(platform::ReadKey(), 0);
    EXPECT_EQ(platform::ReadKey(), 45);
    std::filesystem::current_path(start_dir);
    EXPECT_TRUE(std::filesystem::exists(start_dir / "zumir_plat_rel_shot.png"));
    std::filesystem::remove(start_dir / "zumir_plat_rel_shot.png");
    EXPECT_FALSE(platform::WaitForKey(20));  // script used up: the station just waits
    platform::VbeSetMode(platform::kTextMode);
    platform::Shutdown();
    EXPECT_TRUE(std::filesystem::exists(shot));
    std::filesystem::remove(shot);
    // Without these resets the 100 KB limit, the 24-bit mode 274 and the used-up script would
    // carry over into later tests.
    platform::ResetOptions();
    platform::ResetKeyScript();
    platform::ResetVideoBios();
}

TEST(SdlDisplay, OpensInEveryLayoutOnTheDummyDriver) {
    // The driver has to be chosen before SDL starts its video part. The final 1 replaces a value
    // already set in the environment.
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
            // Opening, presenting and pumping must not leave a key behind, or a program would see
            // input nobody typed.
            EXPECT_FALSE(platform::KeyAvailable());
        }
    }
    platform::VbeSetMode(platform::kTextMode);
    // The headless backend takes over before SDL goes down, so the current backend is never one
    // that has already been shut down.
    platform::UseDisplayBackend(platform::HeadlessDisplay());
    platform::SdlDisplayShutdown();
    platform::ResetVideoBios();
}

// Collects raw reads until nothing is waiting. An extended key adds two entries, 0 and its scan
// code, and an event that gives no key leaves the list empty.
std::vector<int> Drain() {
    std::vector<int> keys;
    while (platform::KeyAvailable()) keys.push_back(platform::ReadKey());
    return keys;
}

TEST(SdlDisplay, WindowKeysBecomeBiosKeys) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(platform::SdlDisplayInit(1, false));
    platform::UseDisplayBackend(platform::SdlDisplay());
    platform::ResetVideoBios();
    ASSERT_EQ(platform::VbeSetMode(273), platform::kVbeOk);
    platform::ResetKeyboard();
    platform::ResetKeyScript();
    struct Case {
        const char* key;
        bool shift, ctrl, alt;
        const char* text;
        std::vector<int> expected;
    };
    // Ctrl with a letter gives its place in the alphabet, so D is 4. Function keys follow the BIOS
    // scan codes: plain F1 is 59, shifted keys start at 84 so Shift-F6 is 84 + 5 = 89, and Alt
    // keys start at 104 so Alt-F10 is 104 + 9 = 113.
    const Case cases[] = {
        {       "X", false, false,  true,     "x",  {0, 45}}, // the text of Alt-X is dropped
        {       "D", false,  true, false, nullptr,      {4}},
        {      "F6",  true, false, false, nullptr,  {0, 89}},
        {      "F1", false, false, false, nullptr,  {0, 59}},
        {     "F10", false, false,  true, nullptr, {0, 113}},
        {  "Return", false,  true, false, nullptr,     {10}},
        {  "Return", false, false, false, nullptr,     {13}},
        {  "Return", false, false,  true, nullptr,       {}}, // Alt-Enter: full screen, no key
        {       "A",  true, false, false,     "A",    {'A'}},
        {   "Space", false, false, false,     " ",    {' '}},
        {"Keypad 8", false, false, false, nullptr,  {0, 72}},
        {     "Tab",  true, false, false, nullptr,  {0, 15}},
        {  "Escape", false, false, false, nullptr,     {27}},
        {    "Left", false, false, false, nullptr,  {0, 75}},
        {"PageDown", false, false, false, nullptr,  {0, 81}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::SdlInjectKey(c.key, c.shift, c.ctrl, c.alt, c.text, true)) << c.key;
        EXPECT_EQ(Drain(), c.expected) << c.key
                                       << (c.alt    ? " with Alt"
                                           : c.ctrl ? " with Ctrl"
                                                    : "");
    }
    // Release state follows the key events.
    platform::SdlInjectKey("F2", false, false, false, nullptr, false);
    // The last argument decides whether a release follows the press. With false the key stays down
    // and the latest event is a press; with true, below, the release comes last.
    EXPECT_FALSE(platform::LastKeyEventWasRelease());
    platform::SdlInjectKey("F2", false, false, false, nullptr, true);
    // Takes the F2 keys out of the queue, as they would otherwise stand before the 3 expected from
    // Ctrl-C.
    Drain();
    EXPECT_TRUE(platform::LastKeyEventWasRelease());
    // Ctrl-C and closing the window are breaks.
    platform::SdlInjectKey("C", false, true, false, nullptr, true);
    EXPECT_EQ(Drain(), std::vector<int>{3});
    EXPECT_EQ(platform::BreakFlag.load(), 1);
    platform::ResetKeyboard();
    platform::SdlInjectWindowClose();
    EXPECT_EQ(Drain(), std::vector<int>{3});
    EXPECT_EQ(platform::BreakFlag.load(), 1);
    platform::SdlInjectKey("A", false, false, false, nullptr, true);  // modifiers up again
    platform::ResetKeyboard();
    platform::VbeSetMode(platform::kTextMode);
    platform::UseDisplayBackend(platform::HeadlessDisplay());
    platform::SdlDisplayShutdown();
    platform::ResetVideoBios();
}

// The block runs in a child process, so the removed variables stay set for the other tests. Exit
// code 7 means that start-up returned false, while 0 would mean it went ahead without a display.
// The child's error output must also contain the hint to use --headless.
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
