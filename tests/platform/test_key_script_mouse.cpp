// Key-script mouse tokens: parsing and errors, the window position and
// buttons they set, and the wait of the next token for one mouse read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace {

class KeyScriptMouse : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ResetKeyboard();
        platform::ResetKeyScript();
        platform::ResetMouse();
    }
    void TearDown() override { SetUp(); }
    static void Load(const std::string& script) {
        std::vector<platform::ScriptStep> steps;
        std::string error;
        ASSERT_TRUE(platform::ParseKeyScript(script, &steps, &error)) << error;
        platform::LoadKeyScript(std::move(steps));
    }
};

TEST_F(KeyScriptMouse, TokensAndErrors) {
    std::vector<platform::ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(platform::ParseKeyScript("mouse:639,479 mouse-down:left mouse-up:right", &steps, &error));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].op, platform::ScriptOp::MouseMove);
    EXPECT_EQ(steps[1].op, platform::ScriptOp::MouseButton);
    for (const char* bad : {"mouse:640,0", "mouse:1", "mouse:a,b", "mouse:", "mouse-down:middle",
                            "mouse-up:", "mouse", "mouse:-1,5"}) {
        error.clear();
        EXPECT_FALSE(platform::ParseKeyScript(bad, &steps, &error)) << bad;
        EXPECT_NE(error.find("mouse"), std::string::npos) << bad;
    }
}

TEST_F(KeyScriptMouse, NextTokenWaitsForOneMouseRead) {
    platform::MouseSetXRange(16, 1272);
    platform::MouseSetYRange(186, 437);
    Load("mouse:100,300 mouse-down:left x mouse:500,300 y");
    EXPECT_FALSE(platform::KeyAvailable());  // the move is applied, the button waits
    EXPECT_FALSE(platform::KeyAvailable());
    platform::MouseReading m = platform::MouseRead();
    EXPECT_EQ(m.x, 400);
    EXPECT_EQ(m.y, 300);
    EXPECT_EQ(m.buttons, 0);
    EXPECT_TRUE(m.inside);
    EXPECT_FALSE(platform::KeyAvailable());  // the button is down now; x waits for a read
    m = platform::MouseRead();
    EXPECT_EQ(m.buttons, 1);
    EXPECT_EQ(platform::ReadKey(), 'x');
    EXPECT_FALSE(platform::KeyAvailable());
    m = platform::MouseRead();
    EXPECT_EQ(m.x, 1272);  // held at the range, and known to be outside it
    EXPECT_FALSE(m.inside);
    EXPECT_EQ(platform::ReadKey(), 'y');
}

TEST_F(KeyScriptMouse, LeavingTheWindowAndLosingTheFocus) {
    platform::SetMouseScreenState(50, 250, 1);
    EXPECT_TRUE(platform::MouseRead().inside);
    platform::MouseLeftWindow();
    EXPECT_FALSE(platform::MouseRead().inside);
    platform::MouseButtonsReleased();
    EXPECT_EQ(platform::MouseRead().buttons, 0);
}

}  // namespace
