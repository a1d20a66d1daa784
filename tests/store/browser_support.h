// A station for the browser tests: a scratch directory as the home
// directory, the default configuration, extended memory, a screen, and a
// runner that feeds a key script to a browser and returns the key it handed
// back to the main loop.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/state.h"
#include "core/station_fixture.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "store/load_browser.h"
#include "store/save.h"
#include "store_test_support.h"

namespace store_test {

inline void DrainKeys() {
    while (platform::KeyAvailable()) platform::ReadKey();
}

// Runs fn with the script's keys; the key handed back, or -1.
template <typename Fn>
int WithKeys(const std::string& script, Fn fn) {
    DrainKeys();
    zt::Keys(script);
    fn();
    platform::ResetKeyScript();
    const int next = platform::KeyAvailable() ? platform::ReadKey() : -1;
    DrainKeys();
    return next;
}

class BrowserTest : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        zt::FreshStation(274, 3);
        store::SetErrorWindowHook(RecordError);
        std::snprintf(core::g_program.StartupDirectory, sizeof core::g_program.StartupDirectory, "%s",
                      dir_.c_str());
        core::TakeLiveCopies();
        store::ResetLoadBrowser();
        store::ResetSaveState();
        ui::ClearScreen(0);
    }
    void TearDown() override {
        platform::ResetKeyScript();
        DrainKeys();
        ScratchDir::TearDown();
    }
    int Load(const std::string& script, int target = -1) {
        return WithKeys(script, [target] { store::LoadBrowser(target); });
    }
    // The index of the entry whose text is given, or -1.
    static int Find(const store::FileList& list, const std::string& text) {
        for (int i = 0; i < list.count; ++i)
            if (store::EntryText(list, i) == text) return i;
        return -1;
    }
    static std::string Cwd() {
        char b[4096];
        return getcwd(b, sizeof b) != nullptr ? b : "";
    }
};

}  // namespace store_test
