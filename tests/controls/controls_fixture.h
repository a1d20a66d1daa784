// Shared pieces of the controls tests: a station in a scratch directory,
// keys handed out one per key wait together with a picture of the screen
// as it stood at that wait, and screen and window comparisons.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/main_screen.h"
#include "core/station_fixture.h"
#include "platform/display.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "ui/video.h"

namespace ct {

namespace fs = std::filesystem;

using Screen = std::vector<uint8_t>;

inline Screen TakeScreen() {
    Screen all;
    const std::size_t row = 640u * ui::g_video.BytesPerPixel;
    for (int y = 0; y < 480; ++y) {
        ui::ReadRow(y, 0, 640);
        all.insert(all.end(), ui::RowBuffer, ui::RowBuffer + row);
    }
    return all;
}

// Bytes of columns x1..x2 of rows y1..y2.
inline Screen Area(int x1, int y1, int x2, int y2) {
    Screen all;
    const std::size_t p = ui::g_video.BytesPerPixel;
    for (int y = y1; y <= y2; ++y) {
        ui::ReadRow(y, x1, x2 - x1 + 1);
        all.insert(all.end(), ui::RowBuffer, ui::RowBuffer + static_cast<std::size_t>(x2 - x1 + 1) * p);
    }
    return all;
}
inline Screen TxWindow() { return Area(0, 182, 318, 437); }
inline Screen RxWindow() { return Area(321, 182, 639, 437); }

// Keys handed out one at a time, each only when the station waits for one;
// the screen at each wait is kept. When the keys run out a break ends the run.
struct Feeder {
    std::vector<std::pair<uint8_t, uint8_t>> keys;
    std::size_t next = 0;
    std::vector<Screen> screens;
};
inline Feeder g_feeder;

inline bool FeedOne(int) {
    if (g_feeder.next >= g_feeder.keys.size()) {
        platform::RequestBreak();
        return true;
    }
    g_feeder.screens.push_back(TakeScreen());
    const auto [code, scan] = g_feeder.keys[g_feeder.next++];
    if (code == 3) {
        platform::RequestBreak();
    } else if (code == 0) {
        platform::QueueExtendedKey(scan);
    } else {
        platform::QueueKey(code);
    }
    return true;
}

// Named keys as the key script names them ("F6", "Shift-F7", "Ctrl-Enter", "?").
inline void Feed(const std::vector<std::string>& names) {
    g_feeder = Feeder{};
    for (const std::string& name : names) {
        uint8_t code = 0, scan = 0;
        if (name.size() == 1) {
            code = static_cast<uint8_t>(name[0]);
        } else {
            ASSERT_TRUE(platform::NamedKey(name, &code, &scan)) << name;
        }
        g_feeder.keys.emplace_back(code, scan);
    }
    platform::DisplayBackend backend;
    backend.name       = "feeder";
    backend.wait_event = FeedOne;
    platform::UseDisplayBackend(backend);
}

// A station in its own directory with the main screen drawn and the two
// windows painted with distinct pixels.
class Station : public ::testing::Test {
   protected:
    void Start(uint16_t mode = 273, uint8_t p = 2) {
        previous_ = fs::current_path();
        dir_      = fs::temp_directory_path() /
               ("zumir_controls_" + std::to_string(::getpid()) + "_" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        zt::FreshStation(mode, p);
        core::g_config.path = (dir_ / "mode_def.cfg").string();
        Feed({});
        core::DrawMainScreen(0);
        Paint(0, 3);
        Paint(321, 91);
    }
    void TearDown() override {
        platform::UseDisplayBackend(platform::DisplayBackend{});
        platform::ResetKeyboard();
        platform::BreakFlag.store(0);
        if (!previous_.empty()) fs::current_path(previous_);
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    static void Paint(int x0, uint32_t seed) {
        for (int y = 182; y < 438; ++y)
            for (int x = x0; x < x0 + 319; ++x) {
                const uint32_t v = static_cast<uint32_t>(x * 7 + y * 13) + seed;
                ui::PutPixel(x, y, static_cast<uint8_t>(v), static_cast<uint8_t>(v * 3 + 50),
                             static_cast<uint8_t>(255 - v));
            }
    }
    // Runs f expecting the orderly exit; returns its code (-1 when none came).
    template <typename F>
    int Ends(F f) {
        try {
            f();
        } catch (const zt::ProgramEnded& e) {
            return e.code;
        }
        return -1;
    }
    fs::path Config() const { return dir_ / "mode_def.cfg"; }
    fs::path previous_, dir_;
};

}  // namespace ct
