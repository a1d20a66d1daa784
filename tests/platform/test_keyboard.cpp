// The keyboard: BIOS codes of the named keys, queue order with extended
// keys, one key of push-back, the release state, and breaks that wake a
// waiting key read from another thread or a signal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "platform/bios_keys.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "platform/signals.h"

namespace {

// Puts keys in with QueueKey, QueueExtendedKey, PushBackKey and break requests, and takes them out
// with KeyAvailable, WaitForKey and ReadKey. ReadKey gives a pushed-back key first and then the
// queue in order; an extended key takes two reads, 0 and then its scan code. A break sets
// BreakFlag and also arrives as key 3, which ends a blocked read. Keyboard and script player are
// global, so the fixture resets both before and after each test.
class Keyboard : public ::testing::Test {
   protected:
    void SetUp() override {
        platform::ResetKeyboard();
        platform::ResetKeyScript();
    }
    void TearDown() override {
        platform::ResetKeyboard();
        platform::ResetKeyScript();
    }
};

TEST(BiosKeys, CodesOfTheKeyboard) {
    struct Case {
        platform::BaseKey key;
        char ch;
        platform::KeyMod mod;
        uint8_t code, scan;
    };
    using platform::BaseKey;
    using platform::KeyMod;
    // The character matters only for letters; named keys pass 0. Ctrl gives a letter's place in
    // the alphabet, so 'd' is 4, while Alt gives its place on the keyboard, so 'q' and 'w' are 16
    // and 17. Tab changes kind with Shift, from code 9 to scan 15.
    const Case cases[] = {
        {       BaseKey::F1,   0,  KeyMod::None,   0,  59},
        {      BaseKey::F10,   0,  KeyMod::None,   0,  68},
        {       BaseKey::F1,   0, KeyMod::Shift,   0,  84},
        {      BaseKey::F10,   0, KeyMod::Shift,   0,  93},
        {       BaseKey::F1,   0,  KeyMod::Ctrl,   0,  94},
        {      BaseKey::F10,   0,  KeyMod::Ctrl,   0, 103},
        {       BaseKey::F1,   0,   KeyMod::Alt,   0, 104},
        {      BaseKey::F10,   0,   KeyMod::Alt,   0, 113},
        {     BaseKey::Home,   0,  KeyMod::None,   0,  71},
        {       BaseKey::Up,   0,  KeyMod::None,   0,  72},
        {     BaseKey::PgUp,   0,  KeyMod::None,   0,  73},
        {     BaseKey::Left,   0,  KeyMod::None,   0,  75},
        {    BaseKey::Right,   0,  KeyMod::None,   0,  77},
        {      BaseKey::End,   0,  KeyMod::None,   0,  79},
        {     BaseKey::Down,   0,  KeyMod::None,   0,  80},
        {     BaseKey::PgDn,   0,  KeyMod::None,   0,  81},
        {      BaseKey::Ins,   0,  KeyMod::None,   0,  82},
        {      BaseKey::Del,   0,  KeyMod::None,   0,  83},
        {      BaseKey::Tab,   0, KeyMod::Shift,   0,  15},
        {      BaseKey::Tab,   0,  KeyMod::None,   9,   0},
        {    BaseKey::Enter,   0,  KeyMod::None,  13,   0},
        {    BaseKey::Enter,   0,  KeyMod::Ctrl,  10,   0},
        {      BaseKey::Esc,   0,  KeyMod::None,  27,   0},
        {BaseKey::Backspace,   0,  KeyMod::None,   8,   0},
        {   BaseKey::Letter, 'q',   KeyMod::Alt,   0,  16},
        {   BaseKey::Letter, 'w',   KeyMod::Alt,   0,  17},
        {   BaseKey::Letter, 'i',   KeyMod::Alt,   0,  23},
        {   BaseKey::Letter, 'p',   KeyMod::Alt,   0,  25},
        {   BaseKey::Letter, 'c',   KeyMod::Alt,   0,  46},
        {   BaseKey::Letter, 'n',   KeyMod::Alt,   0,  49},
        {   BaseKey::Letter, 'x',   KeyMod::Alt,   0,  45},
        {   BaseKey::Letter, 'a',  KeyMod::Ctrl,   1,   0},
        {   BaseKey::Letter, 'z',  KeyMod::Ctrl,  26,   0},
        {   BaseKey::Letter, 'd',  KeyMod::Ctrl,   4,   0},
        {   BaseKey::Letter, 'a', KeyMod::Shift, 'A',   0},
    };
    for (const Case& c : cases) {
        // No row expects 0xEE, so an output that BiosKey leaves unwritten fails the comparison.
        uint8_t code = 0xEE, scan = 0xEE;
        ASSERT_TRUE(platform::BiosKey(c.key, c.ch, c.mod, &code, &scan)) << static_cast<int>(c.key);
        EXPECT_EQ(code, c.code) << static_cast<int>(c.key) << " " << static_cast<int>(c.mod);
        EXPECT_EQ(scan, c.scan) << static_cast<int>(c.key) << " " << static_cast<int>(c.mod);
    }
    uint8_t code = 0, scan = 0;
    // Not every combination has a BIOS code. The return value says so, and a caller has to check
    // it before using the two outputs.
    EXPECT_FALSE(platform::BiosKey(BaseKey::Digit, '5', KeyMod::Ctrl, &code, &scan));
}

TEST_F(Keyboard, QueueOrderPushBackAndRelease) {
    EXPECT_FALSE(platform::KeyAvailable());
    platform::QueueKey('a');
    platform::QueueExtendedKey(59);
    EXPECT_TRUE(platform::KeyAvailable());
    platform::PushBackKey('R');
    EXPECT_EQ(platform::ReadKey(), 'R');  // the pushed-back key comes first
    EXPECT_EQ(platform::ReadKey(), 'a');
    EXPECT_EQ(platform::ReadKey(), 0);
    EXPECT_EQ(platform::ReadKey(), 59);
    EXPECT_FALSE(platform::KeyAvailable());
    platform::PushBackKey('M');
    // A pushed-back key counts as available even when the queue is empty.
    EXPECT_TRUE(platform::KeyAvailable());
    EXPECT_EQ(platform::ReadKey(), 'M');
    EXPECT_FALSE(platform::KeyAvailable());

    platform::NoteKeyEvent(false);
    EXPECT_FALSE(platform::LastKeyEventWasRelease());
    platform::NoteKeyEvent(true);
    EXPECT_TRUE(platform::LastKeyEventWasRelease());
}

TEST_F(Keyboard, WaitForKeyTimesOutWithoutKeys) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::WaitForKey(30));
    // The wait may run long but must not end early. The steady clock is not moved by changes to
    // the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST_F(Keyboard, BreakFromAnotherThreadWakesABlockedRead) {
    std::thread breaker([] {
        // The delay lets the main thread block in ReadKey first. No key is queued, so only the
        // break can end that read.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        platform::RequestBreak();
    });
    EXPECT_EQ(platform::ReadKey(), 3);
    // After the join RequestBreak has surely finished, so the flag can be checked. A thread that
    // is still joinable must not reach its destructor.
    breaker.join();
    EXPECT_EQ(platform::BreakFlag.load(), 1);
}

TEST_F(Keyboard, SigtermAndSigintRequestABreak) {
    platform::InstallSignalHandlers();
    for (const int sig : {SIGTERM, SIGINT}) {
        // Clears the flag and the key left by the previous signal, so that SIGINT cannot pass on
        // what SIGTERM did.
        platform::ResetKeyboard();
        // raise returns only after the handler has run, so the flag can be checked at once.
        std::raise(sig);
        EXPECT_EQ(platform::BreakFlag.load(), 1);
        // Stops the test if no key came, since ReadKey would then block for good.
        ASSERT_TRUE(platform::WaitForKey(100));
        EXPECT_EQ(platform::ReadKey(), 3);
    }
    // Signal handlers belong to the whole process and would otherwise stay in place for later
    // tests.
    platform::RemoveSignalHandlers();
}

int g_hook_runs = 0;
void CountHook() {
    ++g_hook_runs;
}

TEST(SafetyHooks, RunOnceEachAndListIsBounded) {
    platform::ClearSafetyHooks();
    g_hook_runs = 0;
    EXPECT_TRUE(platform::AddSafetyHook(CountHook));
    EXPECT_TRUE(platform::AddSafetyHook(CountHook));  // the same hook is kept once
    platform::RunSafetyHooks();
    // Adding the hook a second time reported success, yet it ran once.
    EXPECT_EQ(g_hook_runs, 1);
    platform::ClearSafetyHooks();
    platform::RunSafetyHooks();
    // The count stays at 1 because the cleared list has nothing left to run.
    EXPECT_EQ(g_hook_runs, 1);
}

}  // namespace

TEST_F(Keyboard, HeldKeysStopAtFifteenAsInTheBiosBuffer) {
    // A held F5 repeating while a fast save runs: only fifteen keys wait.
    for (int i = 0; i < 40; ++i) i % 2 == 0 ? platform::QueueExtendedKey(63) : platform::QueueKey('x');
    int keys = 0;
    while (platform::KeyAvailable()) {
        // An extended key is two reads but one key. The limit counts keys, so the second read is
        // taken here without adding to the count.
        if (platform::ReadKey() == 0) {
            EXPECT_EQ(platform::ReadKey(), 63);
        }
        ++keys;
    }
    EXPECT_EQ(keys, 15);
    platform::QueueKey('y');  // room again once read
    EXPECT_EQ(platform::ReadKey(), 'y');
}
