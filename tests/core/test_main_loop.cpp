// Main loop decisions: the T, H and R run-state commands with their
// push-backs, the M hand-over during reception, the extended-key filter,
// the menu-letter hand-off, the exit question and the orderly exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/main_loop.h"
#include "core/main_screen.h"
#include "rx/receive_control.h"
#include "station_fixture.h"

namespace {

namespace fs = std::filesystem;

// What the linked subsystems were asked to do, in order.
std::string g_calls;

void FakeStartReceiver() {
    g_calls += "start ";
    core::g_program.run_state = core::RunState::Receive;
}
void FakeStopReceiver() {
    g_calls += "stop ";
}
int FakeTransmit() {
    g_calls += core::g_program.run_state == core::RunState::Transmit ? "tx " : "tx-wrong-state ";
    return 1;
}
void FakeModeSelection() {
    g_calls += core::g_program.run_state == core::RunState::Hold ? "modes " : "modes-wrong-state ";
}
void FakeReleaseStack() {
    g_calls += "release ";
}
void FakeRestorePlatform() {
    g_calls += "platform ";
}

class MainLoop : public ::testing::Test {
   protected:
    void SetUp() override {
        zt::FreshStation(273, 2);
        core::DrawMainScreen(0);
        g_calls.clear();
        core::g_links.start_receiver        = FakeStartReceiver;
        core::g_links.stop_receiver         = FakeStopReceiver;
        core::g_links.transmit_picture      = FakeTransmit;
        core::g_links.mode_selection        = FakeModeSelection;
        core::g_links.release_stack         = FakeReleaseStack;
        core::g_exit_hooks.restore_platform = FakeRestorePlatform;
    }
    // The name rows of the F1 and F2 buttons.
    static std::vector<uint32_t> KeyNames() {
        std::vector<uint32_t> v;
        for (int y = 444; y < 458; ++y) {
            for (int x = 13; x < 120; ++x) v.push_back(ui::GetPixel(x, y));
        }
        return v;
    }
    static int NextKey() { return platform::KeyAvailable() ? platform::ReadKey() : -1; }
};

TEST_F(MainLoop, TransmitReturnsToTheStateItCameFrom) {
    core::LetterAction('t');
    EXPECT_EQ(g_calls, "tx ");
    EXPECT_EQ(NextKey(), 'h');
    core::DispatchMainKey('h');
    EXPECT_EQ(core::g_program.run_state, core::RunState::Hold);

    core::LetterAction('R');
    EXPECT_EQ(core::g_program.run_state, core::RunState::Receive);
    g_calls.clear();
    core::LetterAction('T');
    EXPECT_EQ(g_calls, "stop tx ");
    EXPECT_EQ(NextKey(), 'r');
    core::DispatchMainKey('r');
    EXPECT_EQ(g_calls, "stop tx start ");
    EXPECT_EQ(core::g_program.run_state, core::RunState::Receive);
}

TEST_F(MainLoop, ReceiveTwiceChangesNothingAndHoldStops) {
    core::LetterAction('r');
    const std::string after_first = g_calls;
    core::LetterAction('R');
    EXPECT_EQ(g_calls, after_first);
    EXPECT_EQ(g_calls, "start ");
    // During reception F1 and F2 carry the receive names; back in hold they
    // read as on a fresh screen again.
    const std::vector<uint32_t> receive_look = KeyNames();
    core::LetterAction('h');
    EXPECT_EQ(g_calls, "start stop ");
    EXPECT_EQ(core::g_program.run_state, core::RunState::Hold);
    const std::vector<uint32_t> names = KeyNames();
    EXPECT_NE(receive_look, names);
    core::DrawMainScreen(1);
    const std::vector<uint32_t> fresh = KeyNames();
    EXPECT_EQ(names, fresh);
}

TEST_F(MainLoop, ModeSelectionDuringReceptionRestartsIt) {
    core::DispatchMainKey('m');  // in hold: no receive stop, nothing pushed back
    EXPECT_EQ(g_calls, "modes ");
    EXPECT_EQ(NextKey(), -1);
    core::LetterAction('r');
    g_calls.clear();
    core::DispatchMainKey('M');
    EXPECT_EQ(g_calls, "stop modes ");
    EXPECT_EQ(NextKey(), 'R');
}

TEST_F(MainLoop, FilterExtendedKeyBits) {
    for (int code = 0; code < 256; ++code) {
        if (code == core::kKeyAltX || code == core::kKeyAltI || code == core::kKeyAltW ||
            code == core::kKeyAltF1) {
            continue;
        }
        int want = 0;
        if ((code >= 59 && code <= 68) || code == 89 || code == 90 || code == 91 || code == 101 ||
            code == 109 || code == 110) {
            want = 1;
        }
        if (code == 66 || code == 91) want = 3;
        EXPECT_EQ(core::FilterExtendedKey(code), want) << code;
    }
    static int screens            = 0;
    screens                       = 0;
    core::g_links.save_screen_bmp = [] { ++screens; };
    EXPECT_EQ(core::FilterExtendedKey(core::kKeyAltF1), 0);
    EXPECT_EQ(screens, 1);
}

TEST_F(MainLoop, MenuLetterHandOff) {
    for (int key : {'M', 'm', 'L', 'l', 'S', 's', 'P', 'p', 'F', 'f', 'W', 'w'}) {
        EXPECT_EQ(core::MenuLetterHandOff(key), 1) << key;
        EXPECT_EQ(NextKey(), key);
    }
    zt::Keys("Esc");  // closes the help window that "?" opens
    for (int key : {int{'?'}, int{'x'}, int{'T'}, 13, 0}) {
        EXPECT_EQ(core::MenuLetterHandOff(key), 0) << key;
        EXPECT_EQ(NextKey(), -1);
    }
    platform::BreakFlag.store(1);
    EXPECT_EQ(core::MenuLetterHandOff('x'), 1);
    EXPECT_EQ(NextKey(), 'x');
}

TEST_F(MainLoop, ExitQuestionAnsweredNoOrEscKeepsRunning) {
    for (const char* answer : {"Right Enter", "Esc", "Right Right Enter"}) {
        SCOPED_TRACE(answer);
        zt::Keys(answer);
        EXPECT_FALSE(core::AskExit());
    }
    zt::Keys("Right Left Enter");
    EXPECT_TRUE(core::AskExit());
}

// The orderly exit in a directory of its own: the reception stops, the stack
// is released, changed settings are stored, the platform restored, code 0.
TEST_F(MainLoop, AltXYesEndsThroughTheOrderlyExit) {
    const fs::path previous = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("zumir_exit_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    core::LetterAction('r');
    core::g_config.live.PictureCounter = 17;
    g_calls.clear();
    zt::Keys("Alt-X Enter");
    int code = -1;
    try {
        core::DispatchMainKey(rx::WaitKey());
    } catch (const zt::ProgramEnded& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(g_calls, "stop release platform ");
    EXPECT_TRUE(fs::exists(dir / "mode_def.cfg"));
    fs::current_path(previous);
    fs::remove_all(dir);
}

// An exit that begins again inside its own receive stop (a wait there saw
// the break) still stores the settings and restores the platform once.
TEST_F(MainLoop, ExitReenteredFromItsReceiveStopStillStores) {
    const fs::path previous = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("zumir_reexit_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    core::LetterAction('r');
    core::g_config.live.OptionFlags ^= core::opt::VisDetect;
    core::g_links.stop_receiver = [] {
        g_calls += "stop ";
        core::ExitProgram();
    };
    g_calls.clear();
    int code = -1;
    try {
        core::ExitProgram();
    } catch (const zt::ProgramEnded& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(g_calls, "stop release platform ");
    EXPECT_EQ(fs::file_size(dir / "mode_def.cfg"), 1382u);
    fs::current_path(previous);
    fs::remove_all(dir);
}

}  // namespace
