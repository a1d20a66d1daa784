// The station's own files stay in the start-up directory: after a browser
// changed the current directory, the configuration store, the icon strip and
// SCREEN.BMP still reach the files of the start-up directory, and nothing
// of theirs appears in the browsed one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "core/config.h"
#include "core/startup.h"
#include "core/state.h"
#include "core/station_fixture.h"
#include "platform/dosfs.h"
#include "platform/home_path.h"
#include "store/icon_strip.h"
#include "store/save.h"
#include "ui/video.h"

namespace {

namespace fs = std::filesystem;

class HomePath : public ::testing::Test {
   protected:
    void SetUp() override {
        previous_ = fs::current_path();
        home_     = fs::temp_directory_path() / ("zumir_home_" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_ / "pictures");
        fs::current_path(home_);
        zt::FreshStation(273, 2);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(home_);
        platform::SetHomeDirectory("");
    }
    fs::path previous_, home_;
};

TEST_F(HomePath, NamesResolveInTheStartupDirectoryOnceTaken) {
    EXPECT_EQ(platform::HomePath("mode_def.cfg"), "mode_def.cfg");  // nothing taken yet
    ASSERT_TRUE(platform::TakeHomeDirectory());
    EXPECT_EQ(platform::HomePath("ICON_03.IMG"), (home_ / "ICON_03.IMG").string());
    EXPECT_EQ(platform::HomePath("/etc/x"), "/etc/x");
    core::ResetProgramState();  // a reset forgets it
    EXPECT_EQ(platform::HomePath("SCREEN.BMP"), "SCREEN.BMP");
}

TEST_F(HomePath, FilesWrittenFromABrowsedDirectoryLandAtHome) {
    ASSERT_TRUE(platform::TakeHomeDirectory());
    core::LoadConfiguration();  // no file: the defaults, to be stored at home
    // An icon file at home, as the strip reads it.
    const uint32_t p = ui::g_video.BytesPerPixel;
    std::vector<uint8_t> icon(4 + 83755u * p, 0x11);
    icon[0] = 273 & 0xFF;
    icon[1] = 273 >> 8;
    icon[2] = static_cast<uint8_t>(p);
    icon[3] = 0;
    std::ofstream(home_ / "ICON_03.IMG", std::ios::binary)
        .write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));

    ASSERT_EQ(platform::DosChangeDirectory((home_ / "pictures").c_str()), platform::kDosOk);
    EXPECT_TRUE(core::StoreConfiguration());
    EXPECT_TRUE(store::DrawCellIcon(3));
    store::SaveScreenBmp();

    EXPECT_EQ(fs::file_size(home_ / "mode_def.cfg"), core::kConfigBlockSize);
    EXPECT_TRUE(fs::exists(home_ / "SCREEN.BMP"));
    EXPECT_TRUE(fs::is_empty(home_ / "pictures"));
}

}  // namespace
