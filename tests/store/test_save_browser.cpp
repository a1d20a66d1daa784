// The save browser: typed names (long, emptied, lower case, an existing
// file asking first), the autosave entry with its counter (rising, reset,
// normalised), format cycling that an AUTO SAVE in between does not change,
// and the hand-offs.
#include <gtest/gtest.h>

#include <string>

#include "browser_support.h"
#include "store/save.h"
#include "store/save_browser.h"
#include "store/writers.h"
#include "ui/dialogs.h"

namespace {

using namespace store_test;

class SaveBrowserTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        store::ResetSaveBrowser();
        SetFormat(6);   // BMP: sizes tell the format
        core::g_config.live.PictureCounter = 1;
        store_test::PaintWindow(320, 9);
    }
    static void SetFormat(int f) {
        uint16_t& o = core::g_config.live.OptionFlags;
        o = static_cast<uint16_t>((o & ~(7u << core::opt::SaveFormatShift)) |
                                  (static_cast<unsigned>(f) << core::opt::SaveFormatShift));
    }
    int Save(const std::string& script, int source = -1) {
        return WithKeys(script, [source] { store::SaveBrowser(source); });
    }
};

TEST(TypedName, KeysOfTheNameBuffer) {
    struct Case {
        std::string keys;
        std::string buffer;
        bool accepted;
    };
    const Case cases[] = {
        {"abcdefghij\r", "ABCDEFGJ", true},   // the first 7 and the last one typed
        {"t1e\r", "T1E$$$$$", true},
        {"a\b\r", "$$$$$$$$", false},        // Backspace to nothing: nothing to save
        {"ab\x1b", "AB$$$$$$", false},
        {"a.-_ \r", "A$$$$$$$", true},       // only letters and digits
    };
    for (const Case& c : cases) {
        store::TypedName n;
        bool done = false;
        int blanked = -1;
        for (char k : c.keys) {
            store::TypedNameKey(n, static_cast<unsigned char>(k), &blanked, &done);
            if (done) break;
        }
        EXPECT_TRUE(done) << c.keys;
        EXPECT_EQ(std::string(n.buffer), c.buffer) << c.keys;
        EXPECT_EQ(n.accepted, c.accepted) << c.keys;
    }
    store::TypedName first;
    bool done = false;
    int blanked = -1;
    EXPECT_EQ(store::TypedNameKey(first, '7', &blanked, &done), -1);   // a name begins with a letter
    EXPECT_EQ(store::SaveFileName("TEST$$$$.JPG"), "TEST.JPG");
    EXPECT_EQ(store::SaveFileName("ABCDEFGH.TIF"), "ABCDEFGH.TIF");
}

TEST_F(SaveBrowserTest, TypedNamesAreSavedInCapitalsWithoutCounting) {
    EXPECT_EQ(Save("End t e s t Enter"), -1);
    EXPECT_EQ(FileSize(Path("TEST.BMP")), store::kBmpPictureBytes);
    EXPECT_EQ(core::g_config.live.PictureCounter, 1);
    EXPECT_EQ(Save("End a b c d e f g h i j k Enter"), -1);
    EXPECT_EQ(FileSize(Path("ABCDEFGK.BMP")), store::kBmpPictureBytes);
    // Backspace to nothing, then Return: nothing saved, the browser stays.
    EXPECT_EQ(Save("End x Backspace Enter Esc"), -1);
    EXPECT_EQ(FileSize(Path("X.BMP")), -1);
    EXPECT_FALSE(store::g_save.save_browser_open);
    EXPECT_EQ(Cwd(), dir_);
}

TEST_F(SaveBrowserTest, AnExistingNameAsksFirstAlsoInAnotherCase) {
    WriteBytes(Path("test.bmp"), {1, 2, 3});
    EXPECT_EQ(Save("End t e s t Enter Right Enter Esc"), -1);   // No: back in the browser
    EXPECT_EQ(FileSize(Path("test.bmp")), 3);
    EXPECT_EQ(Save("End t e s t Enter Enter"), -1);             // Yes
    EXPECT_EQ(FileSize(Path("test.bmp")), store::kBmpPictureBytes);
}

TEST_F(SaveBrowserTest, AutosaveEntryCountsResetsAndNormalises) {
    EXPECT_EQ(Save("End Enter"), -1);
    EXPECT_EQ(FileSize(Path("PIC_0001.BMP")), store::kBmpPictureBytes);
    EXPECT_EQ(core::g_config.live.PictureCounter, 2);
    EXPECT_EQ(Save("End Esc"), -1);
    EXPECT_EQ(std::string(store::EntryText(store::g_save_browser.list, store::g_save_browser.list.count - 1)),
              "PIC_0002.BMP");
    // Ctrl-D brings it back to 0001; that name exists, so the entry skips it.
    EXPECT_EQ(Save("End Ctrl-d Esc"), -1);
    EXPECT_EQ(std::string(store::EntryText(store::g_save_browser.list, store::g_save_browser.list.count - 1)),
              "PIC_0002.BMP");
    std::remove(Path("PIC_0001.BMP").c_str());
    core::g_config.live.PictureCounter = 65535;
    EXPECT_EQ(Save("End Enter"), -1);
    EXPECT_EQ(FileSize(Path("PIC_0001.BMP")), store::kBmpPictureBytes);
    EXPECT_EQ(core::g_config.live.PictureCounter, 2);
    core::g_config.live.PictureCounter = 9999;
    EXPECT_EQ(Save("End Enter"), -1);
    EXPECT_EQ(FileSize(Path("PIC_9999.BMP")), store::kBmpPictureBytes);
    EXPECT_EQ(core::g_config.live.PictureCounter, 2);   // wrapped to 1, which is taken
}

// The overwrite question's answer, after an AUTO SAVE of the configured
// format ran in the display pump.
int YesAfterAutoSave() {
    store::AutoSave();
    return 13;
}

TEST_F(SaveBrowserTest, TheChosenFormatHoldsWhateverAnAutoSaveDoesMeanwhile) {
    WriteBytes(Path("KEEP.TIF"), {1});
    ui::SetDialogKeyWait(YesAfterAutoSave);
    // BMP (6) configured; Right twice: 7 TIF, then 0 JPG; Left back to TIF.
    EXPECT_EQ(Save("End Right Right Left k e e p Enter"), -1);
    ui::SetDialogKeyWait(nullptr);
    EXPECT_EQ(FileSize(Path("KEEP.TIF")), store::kTiffPictureBytes);
    EXPECT_EQ(FileSize(Path("PIC_0001.BMP")), store::kBmpPictureBytes);   // the AUTO SAVE's own
    // Up puts the configured format back.
    EXPECT_EQ(Save("End Left Up Down Enter"), -1);
    EXPECT_EQ(FileSize(Path("PIC_0002.BMP")), store::kBmpPictureBytes);
}

TEST_F(SaveBrowserTest, SavesIntoTheBrowsedDirectoryAndComesHome) {
    ASSERT_EQ(mkdir(Path("OUT").c_str(), 0755), 0);
    EXPECT_EQ(Save("Down Down Enter End Enter"), -1);
    EXPECT_EQ(FileSize(Path("OUT/PIC_0001.BMP")), store::kBmpPictureBytes);
    EXPECT_EQ(Cwd(), dir_);
    EXPECT_EQ(std::string(core::g_config.live.SaveDirectory), dir_ + "/OUT");
}

TEST_F(SaveBrowserTest, HandOffs) {
    EXPECT_EQ(Save("Tab"), 'F');
    EXPECT_EQ(Save("Right"), 'F');
    EXPECT_EQ(Save("Left"), 'L');
    EXPECT_EQ(Save("l"), 'l');
    EXPECT_EQ(Save("s S Esc"), -1);
    // An icon source keeps the browser open for all of them.
    EXPECT_EQ(Save("Tab Right Left l Esc", 1234), -1);
}

}  // namespace
