// Key scripts: named keys and text to BIOS codes, parse errors, keys given
// one at a time as the program reads them, the waits with their probes and
// timeouts, and screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/console.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "platform/surface.h"

namespace {

// Scripts pass through two stages here: ParseKeyScript turns text into a list of steps, and
// LoadKeyScript gives that list to one global player, which feeds the ordinary keyboard calls. The
// parse tests mostly look at the steps alone. The run tests ask KeyAvailable, ReadKey or
// WaitForKey for keys, and those questions also move waits and screenshots forward. Player,
// keyboard and timeout handler are shared by the whole process, hence the resets around the tests.
// A parse failure in this helper is recorded, but the calling test goes on.
std::vector<platform::ScriptStep> Parse(const std::string& text) {
    std::vector<platform::ScriptStep> steps;
    std::string error;
    EXPECT_TRUE(platform::ParseKeyScript(text, &steps, &error)) << text << ": " << error;
    return steps;
}

TEST(KeyScriptParse, KeysAndText) {
    struct Case {
        const char* token;
        uint8_t code, scan;
    };
    // A key with a character has it in code and 0 in scan; a key without one has code 0 and is
    // known by its scan. Function keys run in blocks of ten: Shift starts at 84, so Shift-F6 is
    // 89, and Ctrl starts at 94, so Ctrl-F2 is 95.
    const Case cases[] = {
        {         "a", 'a',   0},
        {         "R", 'R',   0},
        {         "?", '?',   0},
        {         "#", '#',   0},
        {     "Enter",  13,   0},
        {       "Esc",  27,   0},
        {       "Tab",   9,   0},
        { "Backspace",   8,   0},
        {     "Space",  32,   0},
        {        "Up",   0,  72},
        {      "Down",   0,  80},
        {      "Left",   0,  75},
        {     "Right",   0,  77},
        {      "Home",   0,  71},
        {       "End",   0,  79},
        {      "PgUp",   0,  73},
        {      "PgDn",   0,  81},
        {       "Ins",   0,  82},
        {       "Del",   0,  83},
        {        "F1",   0,  59},
        {       "F10",   0,  68},
        {  "Shift-F6",   0,  89},
        {   "Ctrl-F2",   0,  95},
        {    "Alt-F1",   0, 104},
        {     "Alt-X",   0,  45},
        {     "Alt-w",   0,  17},
        {    "Ctrl-D",   4,   0},
        {"Ctrl-Enter",  10,   0},
        { "Shift-Tab",   0,  15},
        {     "Alt-I",   0,  23},
    };
    for (const Case& c : cases) {
        const auto steps = Parse(c.token);
        // This must stop the test, since the next lines index the first step.
        ASSERT_EQ(steps.size(), 1u) << c.token;
        EXPECT_EQ(steps[0].op, platform::ScriptOp::Key);
        EXPECT_EQ(steps[0].code, c.code) << c.token;
        EXPECT_EQ(steps[0].scan, c.scan) << c.token;
    }
    // Text is keyed character by character, a new line as Enter.
    auto text = Parse("\"n0 call\" \"say \\\"hi\\\"\" \"\" \"a\nb\"");
    // Four quoted strings give three steps, because the empty one adds none.
    ASSERT_EQ(text.size(), 3u);
    platform::LoadKeyScript(std::move(text));
    // Nothing is put between two strings, so "call" runs straight into "say".
    const std::string expected = "n0 callsay \"hi\"a\rb";
    std::string keyed;
    uint8_t code = 0, scan = 0;
    while (platform::KeyScriptNextKey(&code, &scan)) {
        EXPECT_EQ(scan, 0);
        keyed.push_back(static_cast<char>(code));
    }
    EXPECT_EQ(keyed, expected);
    EXPECT_FALSE(platform::KeyScriptActive());
    platform::ResetKeyScript();
}

TEST(KeyScriptParse, LongTextIsHeldOnce) {
    const std::string body(2'000'000, 'x');
    std::vector<platform::ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(platform::ParseKeyScript("\"" + body + "\" Enter", &steps, &error)) << error;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].text, body);
    // The token is only a short label for the step. A full copy there would hold the two million
    // characters twice.
    EXPECT_LE(steps[0].token.size(), 50u);
    // A bad character far into a long text is named by the text's start.
    ASSERT_FALSE(platform::ParseKeyScript("\"" + body + "\x01\"", &steps, &error));
    EXPECT_LT(error.size(), 120u);
}

TEST(KeyScriptParse, WaitsShotsAndErrors) {
    const auto steps = Parse(
        "wait:2s wait:500ms wait-audio:30s wait-pictures:3/120s wait-rx-end "
        "wait-tx-end/1.5s shot:out.png");
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].op, platform::ScriptOp::WaitTime);
    EXPECT_EQ(steps[0].duration_ms, 2000);
    // Without a slash part the limit stays at -1. With one it is kept in milliseconds, so /1.5s
    // gives 1500 below.
    EXPECT_EQ(steps[0].timeout_ms, -1);
    EXPECT_EQ(steps[1].duration_ms, 500);
    EXPECT_EQ(steps[2].op, platform::ScriptOp::WaitAudio);
    EXPECT_EQ(steps[2].duration_ms, 30000);
    EXPECT_EQ(steps[3].op, platform::ScriptOp::WaitPictures);
    // The number after the colon is a count here, not a time; only the part after the slash is a
    // limit.
    EXPECT_EQ(steps[3].count, 3u);
    EXPECT_EQ(steps[3].timeout_ms, 120000);
    EXPECT_EQ(steps[4].op, platform::ScriptOp::WaitRxEnd);
    EXPECT_EQ(steps[5].op, platform::ScriptOp::WaitTxEnd);
    EXPECT_EQ(steps[5].timeout_ms, 1500);
    EXPECT_EQ(steps[6].op, platform::ScriptOp::Shot);
    EXPECT_EQ(steps[6].text, "out.png");

    // Times need a unit, so 2 and 3/12 fail. Function keys end at F10, a modifier needs a key that
    // has a code with it, and a bare word that names no key is not taken as text.
    for (const char* bad :
         {"Alt-", "F11", "Hyper-X", "wait:2", "wait:xs", "wait-pictures:", "wait-pictures:3/12",
          "wait-rx-end:5", "\"open", "shot:", "Ctrl-5", "Enterr"}) {
        // Both are new in each pass, so a message from an earlier token cannot satisfy the check.
        std::vector<platform::ScriptStep> out;
        std::string error;
        EXPECT_FALSE(platform::ParseKeyScript(bad, &out, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

class KeyScriptRun : public ::testing::Test {
   protected:
    void SetUp() override {
        platform::ResetKeyboard();
        platform::ResetKeyScript();
        timeouts                   = 0;
        // Set after the reset, because ResetKeyScript puts the default handler back, and that one
        // ends the process. The counter is static so that the lambda can reach it without a
        // capture.
        platform::g_script_timeout = [](const platform::ScriptStep&) { ++timeouts; };
    }
    void TearDown() override {
        platform::ResetKeyboard();
        platform::ResetKeyScript();
    }
    static inline int timeouts = 0;
};

TEST_F(KeyScriptRun, KeysComeOneAtATimeWithTheirRelease) {
    platform::LoadKeyScript(Parse("x Alt-X y"));
    // Cleared first, so the release seen below can only come from the scripted key.
    platform::NoteKeyEvent(false);
    EXPECT_TRUE(platform::KeyAvailable());
    EXPECT_TRUE(platform::LastKeyEventWasRelease());
    EXPECT_TRUE(platform::KeyAvailable());  // asking again does not take the next key
    EXPECT_EQ(platform::ReadKey(), 'x');
    // Alt-X takes two reads, 0 and then 45. The push-back below falls between them, and the 45
    // must still follow.
    EXPECT_EQ(platform::ReadKey(), 0);
    // A pushed-back key comes before the rest of the script.
    platform::PushBackKey('Q');
    EXPECT_EQ(platform::ReadKey(), 'Q');
    EXPECT_EQ(platform::ReadKey(), 45);
    EXPECT_EQ(platform::ReadKey(), 'y');
    EXPECT_FALSE(platform::KeyScriptActive());
    EXPECT_FALSE(platform::KeyAvailable());
}

TEST_F(KeyScriptRun, ScriptedCtrlCIsABreak) {
    platform::LoadKeyScript(Parse("a Ctrl-C b"));
    EXPECT_EQ(platform::ReadKey(), 'a');
    // Loading the script or reading the key before Ctrl-C must not raise the break yet. Once
    // raised, it does not drop the rest of the script.
    EXPECT_EQ(platform::BreakFlag.load(), 0);
    EXPECT_EQ(platform::ReadKey(), 3);
    EXPECT_EQ(platform::BreakFlag.load(), 1);
    EXPECT_EQ(platform::ReadKey(), 'b');
}

TEST_F(KeyScriptRun, RealTimeWaitHoldsTheNextKey) {
    platform::LoadKeyScript(Parse("a wait:60ms b"));
    // The wait may start inside the read of 'a': time it from before that read.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::ReadKey(), 'a');
    // KeyAvailable answers at once while the wait runs; ReadKey blocks until it is over.
    EXPECT_FALSE(platform::KeyAvailable());
    EXPECT_EQ(platform::ReadKey(), 'b');
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

// The probes return these. They sit at namespace scope so that lambdas without captures can read
// them.
uint32_t g_pictures = 0;
double g_audio      = -1;
bool g_tx_running   = false;
bool g_rx_ended     = false;

TEST_F(KeyScriptRun, ProbeWaits) {
    g_pictures                               = 0;
    g_audio                                  = -1;
    g_tx_running                             = true;
    g_rx_ended                               = false;
    platform::g_script_probe.pictures_kept   = [] { return g_pictures; };
    platform::g_script_probe.audio_seconds   = [] { return g_audio; };
    platform::g_script_probe.tx_running      = [] { return g_tx_running; };
    platform::g_script_probe.rx_source_ended = [] { return g_rx_ended; };
    // Each wait holds back the key after it. The probes are looked at when a key is asked for, so
    // the test changes a value and asks again.
    platform::LoadKeyScript(
        Parse("wait-pictures:2 a wait-audio:10s b wait-tx-end c wait-rx-end d"));
    EXPECT_FALSE(platform::KeyAvailable());
    g_pictures = 1;
    EXPECT_FALSE(platform::KeyAvailable());
    g_pictures = 2;
    EXPECT_EQ(platform::ReadKey(), 'a');
    g_audio = 0;
    EXPECT_FALSE(platform::KeyAvailable());
    g_audio = 6;
    // This look is what counts the 6. Without it the fall to 1 would go unnoticed, and the sum at
    // 4.0 would be short of ten.
    EXPECT_FALSE(platform::KeyAvailable());
    g_audio = 1;  // a new stream from 0: its time adds on
    EXPECT_FALSE(platform::KeyAvailable());
    g_audio = 3.5;  // 6 + 1 + 2.5
    EXPECT_FALSE(platform::KeyAvailable());
    g_audio = 4.0;  // ten seconds in all
    EXPECT_EQ(platform::ReadKey(), 'b');
    EXPECT_FALSE(platform::KeyAvailable());
    g_tx_running = false;
    EXPECT_EQ(platform::ReadKey(), 'c');
    EXPECT_FALSE(platform::KeyAvailable());
    g_rx_ended = true;
    EXPECT_EQ(platform::ReadKey(), 'd');
    // The waits ended through their probes, not by running out of time.
    EXPECT_EQ(timeouts, 0);
}

TEST_F(KeyScriptRun, TimedOutWaitEndsTheRun) {
    platform::LoadKeyScript(Parse("wait-pictures:5/40ms z"));
    EXPECT_FALSE(platform::KeyAvailable());
    EXPECT_EQ(timeouts, 0);
    // The 500 ms leave ample room for the 40 ms limit. The counting handler returns, so the call
    // can end with a key ready.
    EXPECT_TRUE(platform::WaitForKey(500));
    EXPECT_EQ(timeouts, 1);
}

TEST_F(KeyScriptRun, DefaultTimeoutExitsNonZero) {
    platform::ResetKeyScript();  // the real handler
    // The station's receive thread lives in a static record and is still
    // running when a wait gives up: the exit must not run its destructor.
    EXPECT_EXIT(
        {
            static std::thread worker([] {
                // The thread never ends and stays joinable, and destroying a joinable std::thread
                // calls std::terminate. The child process would then abort instead of leaving with
                // code 3.
                for (;;) pause();
            });
            platform::LoadKeyScript(Parse("wait-rx-end/10ms"));
            platform::WaitForKey(1000);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "wait-rx-end/10ms timed out");
}

TEST_F(KeyScriptRun, ShotWritesTheScreenWhenReached) {
    const auto path = std::filesystem::temp_directory_path() / "zumir_plat_script_shot.png";
    // A file left by an earlier run would spoil both existence checks.
    std::filesystem::remove(path);
    platform::SetSurfaceLayout(platform::PixelLayout::BGR24);
    platform::LoadKeyScript(Parse("k shot:" + path.string()));
    EXPECT_EQ(platform::ReadKey(), 'k');
    EXPECT_FALSE(std::filesystem::exists(path));
    // Looking for the next key is what runs the shot step; reading 'k' alone did not.
    EXPECT_FALSE(platform::KeyAvailable());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_GT(std::filesystem::file_size(path), 100u);
    std::filesystem::remove(path);
}

}  // namespace

namespace {
// Start-up key waits take the script's key; with no script and no terminal
// (as under ctest) they go on at once.
TEST(ConsoleWait, ScriptThenNoTerminal) {
    platform::ResetKeyboard();
    platform::ResetKeyScript();
    platform::LoadKeyScript(Parse("wait:20ms q"));
    EXPECT_EQ(platform::ConsoleWaitKey(), 'q');
    EXPECT_FALSE(platform::KeyScriptActive());
    // With a terminal the call could wait for somebody to press a key, so this part runs only
    // without one.
    if (!isatty(0)) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(platform::ConsoleWaitKey(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    platform::ResetKeyScript();
}
}  // namespace
