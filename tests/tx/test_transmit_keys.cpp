// Keys during a transmission (repeat, stop, F3, break) and the progress
// marker: visible while a row is sent, and every TX-window pixel as it was
// once the transmission is complete or stopped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/key_script.h"
#include "tx/tone_tables.h"
#include "tx_fixture.h"

namespace {

// Injects keys and breaks at exact points of a transmission and checks where the element stream
// ends and what is left on screen and in the lamps. RunWithKeys installs Hook in the encoder,
// which records each element and fires the planned entries whose index has come. Hook takes no
// context argument, so plan, counter and stream pointer travel through file-level globals, set
// before Transmit. Tests call ResetStation first and often measure an undisturbed pass to place
// their keys.
struct Planned {
    std::size_t at = 0;  // element index
    int key = 0;         // -1: raise a break
};

std::vector<Planned> g_plan;
std::size_t g_count = 0;
std::vector<txtest::Element>* g_stream = nullptr;
int g_orange_seen = -1;
// 0 turns the look off, so element 0 itself can't be sampled.
std::size_t g_look_at = 0;

// Scans 256 rows of 320 pixels for the exact marker colour, so blended or nearby shades don't
// count.
int CountOrange() {
    int n = 0;
    for (int y = 182; y <= 437; ++y)
        for (int x = 0; x < 320; ++x) n += ui::GetPixel(x, y) == 0xFF4000u;
    return n;
}

void Hook(uint16_t tone, uint32_t dur) {
    // Recording comes before the keys, so a key planned at index n is raised with element n
    // already in the stream, which then holds at least n + 1 elements.
    g_stream->push_back({tone, dur});
    // The whole plan is scanned for every element, so its order doesn't matter and several entries
    // may share an index.
    for (const Planned& p : g_plan) {
        if (p.at != g_count) continue;
        if (p.key < 0) platform::BreakFlag = 1;
        else platform::PushBackKey(p.key);
    }
    if (g_look_at != 0 && g_count == g_look_at) g_orange_seen = CountOrange();
    ++g_count;
}

void DrainKeys() {
    while (platform::KeyAvailable()) platform::ReadKey();
}

// One transmission with keys, the element stream into *stream.
bool RunWithKeys(std::vector<Planned> plan, std::vector<txtest::Element>* stream,
                 std::vector<platform::ScriptStep> script = {}) {
    // Keys left by an earlier run would act on this one; they must go before the script is loaded.
    DrainKeys();
    if (!script.empty()) platform::LoadKeyScript(std::move(script));
    g_plan = std::move(plan);
    g_count = 0;
    g_stream = stream;
    tx::g_enc.element_hook = Hook;
    tx::g_enc.keys = true;
    const bool complete = tx::Transmit();
    // The stream belongs to the caller, so the hook must not outlive this call.
    tx::g_enc.element_hook = nullptr;
    g_plan.clear();
    platform::BreakFlag = 0;
    DrainKeys();
    return complete;
}

std::size_t OnePass(int mode) {
    txtest::ResetStation(mode);
    return txtest::ElementStream().size();
}

TEST(TransmitKeys, TTogglesRepeatAndOtherKeysEndIt) {
    const std::size_t pass = OnePass(16);
    // The bounds allow up to 300 elements between a key and the stop it causes; finished runs must
    // match one pass exactly.
    struct Case { std::vector<Planned> plan; bool complete; std::size_t min_len, max_len; uint8_t lamp; };
    const Case cases[] = {
        // T repeats the picture; H in the second pass stops it.
        {{{3000, 'T'}, {pass + 5000, 'H'}}, false, pass + 5000, pass + 5300, 3},
        // T twice: repeat off again, one picture.
        {{{3000, 'T'}, {9000, 't'}}, true, pass, pass, 2},
        // Any other plain key ends the repeat.
        {{{3000, 'T'}, {9000, 'x'}}, true, pass, pass, 2},
        // A break ends even a repeating transmission.
        {{{3000, 'T'}, {pass + 4000, -1}}, false, pass + 4000, pass + 4300, 3},
    };
    for (const Case& c : cases) {
        txtest::ResetStation(16);
        // A known starting value: the cases expect 2 still there after a complete run and 3 after
        // a stopped one.
        ui::LampState[0].store(2);
        std::vector<txtest::Element> s;
        EXPECT_EQ(RunWithKeys(c.plan, &s), c.complete);
        EXPECT_GE(s.size(), c.min_len);
        EXPECT_LE(s.size(), c.max_len);
        EXPECT_EQ(ui::LampState[0].load(), c.lamp);
    }
}

TEST(TransmitKeys, StopKeysEndAtTheNextLineCheck) {
    for (int key : {int{'R'}, int{'r'}, int{'H'}, int{'h'}, 27}) {
        txtest::ResetStation(0);
        std::vector<txtest::Element> s;
        // 1975 + 9690 + 500 = element 12165; the stop then comes at 1975 + 11 * 969 + 3 = 12637.
        const std::size_t at = txtest::kVisElements + 10 * 969 + 500;  // inside row 10
        EXPECT_FALSE(RunWithKeys({{at, key}}, &s));
        // Martin stops right after the third sync element of row 11.
        ASSERT_EQ(s.size(), txtest::kVisElements + 11 * 969 + 3) << key;
        for (std::size_t i = s.size() - 3; i < s.size(); ++i) EXPECT_EQ(s[i].tone, tx::kTone1200);
    }
    // Black and white finishes the sync phase it is in.
    txtest::ResetStation(4);
    std::vector<txtest::Element> s;
    EXPECT_FALSE(RunWithKeys({{txtest::kVisElements + 100, 'h'}}, &s));
    EXPECT_EQ(s.size(), txtest::kVisElements + (25 + 160) + 25);
}

TEST(TransmitKeys, F3TogglesFreeRunOtherExtendedKeysDoNothing) {
    for (const char* script : {"F3", "F5"}) {
        // GrayScale is set beforehand to show that toggling one flag leaves another alone.
        txtest::ResetStation(16, core::opt::GrayScale);
        std::vector<platform::ScriptStep> steps;
        std::string error;
        ASSERT_TRUE(platform::ParseKeyScript(script, &steps, &error)) << error;
        std::vector<txtest::Element> s;
        EXPECT_TRUE(RunWithKeys({}, &s, steps));
        platform::ResetKeyScript();
        const bool f3 = std::string(script) == "F3";
        EXPECT_EQ((core::g_config.live.OptionFlags & core::opt::FreeRun) != 0, f3) << script;
        EXPECT_EQ(core::g_config.live.OptionFlags & core::opt::GrayScale, core::opt::GrayScale);
        if (f3) {
            EXPECT_EQ(ui::LampState[3].load(), 1);
        }
    }
}

TEST(ProgressMarker, ShownWhileSendingAndPictureLeftAsItWas) {
    for (int mode : {0, 1, 2, 11, 12, 7, 9, 10, 4, 5, 16, 17, 20, 21, 22, 23}) {
        for (bool stop : {false, true}) {
            txtest::ResetStation(mode, core::opt::GrayScale);
            // Noise makes neighbouring pixels differ, so a marker restored from the wrong place or
            // with a flat colour would show up.
            txtest::FillWindowNoise(static_cast<uint32_t>(mode * 31 + 7));
            std::strcpy(core::g_program.CurrentCallsign, "N0CALL");
            std::strcpy(core::g_program.HeaderText, "HELLO");
            tx::DrawHeaderStrip(core::g_config.block.ModeTable[mode], mode);
            std::vector<uint32_t> before;
            for (int y = 182; y <= 437; ++y)
                for (int x = 0; x < 320; ++x) before.push_back(ui::GetPixel(x, y));
            const std::size_t pass = txtest::ElementStream().size();
            // Halfway through the elements after the VIS part; the stop key comes ten elements
            // later, so the marker is sampled before the stop.
            const std::size_t mid = txtest::kVisElements + (pass - txtest::kVisElements) / 2;
            g_look_at = mid;
            g_orange_seen = -1;
            std::vector<txtest::Element> s;
            std::vector<Planned> plan;
            if (stop) plan.push_back({mid + 10, 'H'});
            EXPECT_EQ(RunWithKeys(plan, &s), !stop) << mode;
            // RunWithKeys doesn't clear this, and a later run would otherwise sample again.
            g_look_at = 0;
            EXPECT_GT(g_orange_seen, 20) << mode;
            // The index walks the snapshot in the same row-by-row order in which it was filled.
            std::size_t i = 0, changed = 0;
            for (int y = 182; y <= 437; ++y)
                for (int x = 0; x < 320; ++x) changed += ui::GetPixel(x, y) != before[i++];
            EXPECT_EQ(changed, 0u) << "mode " << mode << (stop ? " stopped" : " complete");
        }
    }
}

}  // namespace
