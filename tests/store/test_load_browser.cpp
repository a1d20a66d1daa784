// The load browser: listings (root, short and hostile names, the 150-entry
// limit, aliases), walking directories and coming home, loading into the
// windows with the name beside the TX label, a failed load keeping the
// picture, picture text, deleting exactly the listed file, FIFOs, and the
// hand-offs to the other menus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "browser_support.h"
#include "platform/dosfs.h"
#include "platform/imaging.h"
#include "store/file_list.h"
#include "store/load_browser.h"
#include "ui/dialogs.h"
#include "ui/video.h"

namespace {

using namespace store_test;

int FillFlat(void* context, uint8_t* bgr, int, int rows, int stride, int width) {
    const auto* rgb = static_cast<const uint8_t*>(context);
    for (int i = 0; i < rows; ++i)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = bgr + i * stride + 3 * x;
            p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0];
        }
    return 0;
}

void MakePicture(const std::string& path, const char* format, uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t rgb[3] = {r, g, b};
    ASSERT_EQ(platform::KitSaveAs(path.c_str(), format, 319, 256, 16, FillFlat, const_cast<uint8_t*>(rgb)),
              platform::kKitOk);
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

class LoadBrowserTest : public BrowserTest {};

TEST_F(LoadBrowserTest, RootListsNoParentAndOtherDirectoriesDo) {
    ASSERT_EQ(mkdir(Path("ab").c_str(), 0755), 0);
    store::FileList list;
    ASSERT_EQ(chdir("/"), 0);
    store::ReadDirectoryList(list, 'C', false, 150);
    EXPECT_EQ(std::string(store::EntryText(list, 0)), "drives:   C:");
    EXPECT_EQ(Find(list, "..       <d>"), -1);
    ASSERT_EQ(chdir(Path("ab").c_str()), 0);
    store::ReadDirectoryList(list, 'C', false, 150);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(std::string(store::EntryText(list, 1)), "..       <d>");
}

TEST_F(LoadBrowserTest, HostileAndShortNamesNeitherCrashNorList) {
    const std::string names[] = {"a", "ab.P", ".BMP", "x.bmp", "my holiday picture.jpeg", "ctl\x01\x7f.png",
                                 "bad\xff\xfe.gif", std::string(251, 'n') + ".tga", "dots.in.name.txt",
                                 "trailing .pcx", "photos.2024"};
    for (const std::string& n : names) Touch(Path(n));
    ASSERT_EQ(mkdir(Path("dir.with.dots").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path(".hidden").c_str(), 0755), 0);
    store::FileList list;
    store::ReadDirectoryList(list, 'C', false, 150);
    for (int i = 0; i < list.count; ++i) {
        const std::string t = store::EntryText(list, i);
        ASSERT_EQ(t.size(), 12u) << i;
        for (char c : t) EXPECT_TRUE(c >= 32 && c < 127) << "entry " << i << ": " << t;
    }
    // Directories first (with the dotted one by its first nine characters),
    // then the files with known extensions through their 8.3 names.
    EXPECT_EQ(std::string(store::EntryText(list, 1)), "..       <d>");
    EXPECT_EQ(std::string(store::EntryText(list, 2)), "dir.with.<d>");
    EXPECT_NE(Find(list, "X       .BMP"), -1);
    EXPECT_EQ(Find(list, "AB      .P  "), -1);
    EXPECT_EQ(list.count, 2 + 8);   // "a", "ab.P", ".BMP" and "photos.2024" are not listed
    for (int i = 3; i < list.count; ++i) EXPECT_TRUE(store::IsKnownName(store::EntryText(list, i)));
    EXPECT_FALSE(store::IsKnownName(".BMP"));
    EXPECT_FALSE(store::IsKnownName("BMP"));
    EXPECT_TRUE(store::IsKnownName("X.BMP"));
}

TEST_F(LoadBrowserTest, AtMost150EntriesDirectoriesFirst) {
    for (int i = 0; i < 149; ++i) ASSERT_EQ(mkdir(Path("D" + std::to_string(1000 + i)).c_str(), 0755), 0);
    Touch(Path("A.BMP"));
    store::FileList list;
    store::ReadDirectoryList(list, 'C', false, 150);
    EXPECT_EQ(list.count, 150);
    EXPECT_EQ(std::string(store::EntryText(list, 2)), "D1000    <d>");
    EXPECT_EQ(std::string(store::EntryText(list, 149)), "D1147    <d>");   // ".." took one place
    EXPECT_EQ(Find(list, "A       .BMP"), -1);
    for (int i = 0; i < 300; ++i) Touch(Path("F" + std::to_string(1000 + i) + ".JPG"));
    store::ReadDirectoryList(list, 'C', false, 150);
    EXPECT_EQ(list.count, 150);
    // The whole list is reachable and End shows its last six rows.
    EXPECT_EQ(Load("End Esc"), -1);
    EXPECT_EQ(store::g_load_browser.list.selected, 149);
    EXPECT_EQ(store::g_load_browser.list.firstVisible, 144);
    EXPECT_EQ(store::g_load_browser.list.cursorRow, 5);
}

TEST_F(LoadBrowserTest, ReturnLoadsIntoTheTxWindowThroughTheAliasAndNamesIt) {
    MakePicture(Path("a long holiday picture.png"), "PNG", 200, 40, 40);
    EXPECT_EQ(Load("Down Down Enter"), -1);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0].message;
    EXPECT_EQ(ui::GetPixel(100, 300), 0xC82828u);
    EXPECT_EQ(ui::GetPixel(421, 300), 0u);   // the RX-window is untouched
    EXPECT_FALSE(store::g_load_browser.open);
    // Ctrl-Return loads into the RX-window.
    EXPECT_EQ(Load("End Ctrl-Enter"), -1);
    EXPECT_EQ(ui::GetPixel(421, 300), 0xC82828u);
}

TEST_F(LoadBrowserTest, AFailedLoadKeepsTheWindowAndItsName) {
    std::ofstream(Path("BROKEN.JPG")) << std::string(3000, '\xff');
    store_test::PaintWindow(0, 5);
    ui::ReadRow(300, 0, 319);
    const std::vector<uint8_t> before(ui::RowBuffer, ui::RowBuffer + 319 * 3);
    EXPECT_EQ(Load("End Enter"), -1);
    ASSERT_EQ(g_errors.size(), 1u);
    ui::ReadRow(300, 0, 319);
    EXPECT_EQ(std::vector<uint8_t>(ui::RowBuffer, ui::RowBuffer + 319 * 3), before);
}

TEST_F(LoadBrowserTest, WalksDirectoriesKeepsTheLocationAndComesHome) {
    ASSERT_EQ(mkdir(Path("PICS").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("PICS/OLD").c_str(), 0755), 0);
    EXPECT_EQ(Load("Down Down Enter Down Down Enter Esc"), -1);
    EXPECT_EQ(Cwd(), dir_);
    EXPECT_EQ(std::string(core::g_config.live.LoadDirectory), dir_ + "/PICS/OLD");
    // It reopens there; ".." goes up again.
    EXPECT_EQ(Load("Down Enter Esc"), -1);
    EXPECT_EQ(std::string(core::g_config.live.LoadDirectory), dir_ + "/PICS");
    EXPECT_EQ(Cwd(), dir_);
    // From the drive list the browser forgets its location.
    EXPECT_EQ(Load("Enter Esc"), -1);
    EXPECT_EQ(std::string(core::g_config.live.LoadDirectory), dir_);
    EXPECT_EQ(store::g_load_browser.list.kind, 1);
    // A stored location that is no absolute directory means home.
    std::snprintf(core::g_config.live.LoadDirectory, 256, "%s", "C:\\SSTV");
    EXPECT_EQ(Load("Esc"), -1);
    EXPECT_EQ(std::string(core::g_config.live.LoadDirectory), dir_);
}

TEST_F(LoadBrowserTest, HandsMenuLettersAndSideKeysBack) {
    EXPECT_EQ(Load("Tab"), 'S');
    EXPECT_EQ(Load("Right"), 'S');
    EXPECT_EQ(Load("Left"), 'M');
    EXPECT_EQ(Load("Shift-Tab"), 'M');
    EXPECT_EQ(Load("f"), 'f');
    EXPECT_EQ(Load("W"), 'W');
    // L keeps it open; with an icon target neither letters nor side keys close it.
    EXPECT_EQ(Load("l Esc"), -1);
    EXPECT_EQ(Load("Tab Right f Left Esc", 7), -1);
}

TEST_F(LoadBrowserTest, CtrlReturnWhileReceivingIsRefusedAndTheBrowserStays) {
    MakePicture(Path("A.BMP"), "BMP", 10, 200, 10);
    core::g_program.run_state = core::RunState::Receive;
    EXPECT_EQ(Load("End Ctrl-Enter Space Enter"), -1);
    core::g_program.run_state = core::RunState::Hold;
    EXPECT_EQ(ui::GetPixel(421, 300), 0u);
    EXPECT_EQ(ui::GetPixel(100, 300), 0x0AC80Au);   // the Return after the refusal loaded it
}

// Answers the delete question with Yes after a file appears that takes the
// listed file's alias.
int YesAfterAliasShift() {
    Touch("photo-a.jpeg");
    return 13;
}

TEST_F(LoadBrowserTest, DeleteRemovesTheListedFileEvenWhenAliasesShift) {
    Touch(Path("photo-b.jpeg"));
    ui::SetDialogKeyWait(YesAfterAliasShift);
    EXPECT_EQ(Load("End Ctrl-d Esc"), -1);
    ui::SetDialogKeyWait(nullptr);
    EXPECT_FALSE(platform::DosFileExists(Path("photo-b.jpeg").c_str()));
    EXPECT_TRUE(platform::DosFileExists(Path("photo-a.jpeg").c_str()));
    EXPECT_EQ(std::string(store::EntryText(store::g_load_browser.list, 2)), "..deleted...");
    EXPECT_FALSE(store::g_save.load_list_valid);
}

int YesAfterReplace() {
    // Another file under the same name (the old one kept, so its inode is not reused).
    EXPECT_EQ(link("X.BMP", "old.keep"), 0);
    Touch("new.tmp");
    EXPECT_EQ(std::rename("new.tmp", "X.BMP"), 0);
    return 13;
}

TEST_F(LoadBrowserTest, DeleteRefusesAFileThatChangedAndNoKeepsIt) {
    Touch(Path("X.BMP"));
    EXPECT_EQ(Load("End Ctrl-d Right Enter Esc"), -1);   // No
    EXPECT_TRUE(platform::DosFileExists(Path("X.BMP").c_str()));
    ui::SetDialogKeyWait(YesAfterReplace);
    EXPECT_EQ(Load("End Ctrl-d Space Esc"), -1);         // DISK - ERROR waits for Space
    ui::SetDialogKeyWait(nullptr);
    EXPECT_TRUE(platform::DosFileExists(Path("X.BMP").c_str()));
    EXPECT_EQ(std::string(store::EntryText(store::g_load_browser.list, 2)), "X       .BMP");
}

TEST_F(LoadBrowserTest, ANameEndingInABlankIsNeitherOpenedNorDeletedThroughAnother) {
    Touch(Path("x.bmp"));
    Touch(Path("x.bmp "));
    store::FileList list;
    store::ReadDirectoryList(list, 'C', false, 150);
    ASSERT_EQ(list.count, 4);
    const int blank = list.ids[2].real == "x.bmp " ? 2 : 3;
    EXPECT_FALSE(store::EntryUnchanged(list, blank));
    EXPECT_TRUE(store::EntryUnchanged(list, 5 - blank));
    EXPECT_EQ(Load(std::string(blank == 2 ? "Down Down" : "End") + " Ctrl-d Enter Space Esc"), -1);
    EXPECT_TRUE(platform::DosFileExists(Path("x.bmp").c_str()));
}

TEST_F(LoadBrowserTest, FifosAreNeitherListedNorOpened) {
    ASSERT_EQ(mkfifo(Path("X.BMP").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(Path("ICON_00.IMG").c_str(), 0644), 0);
    store::FileList list;
    store::ReadDirectoryList(list, 'C', false, 150);
    EXPECT_EQ(list.count, 2);   // "drives:" and ".."
    int handle = -1;
    EXPECT_NE(platform::DosOpen("ICON_00.IMG", platform::DosOpenMode::Read, &handle), platform::kDosOk);
    EXPECT_NE(platform::DosCreate("X.BMP", &handle), platform::kDosOk);
    platform::KitImageInfo info;
    EXPECT_LT(platform::KitFileInfo("X.BMP", &info), 1);
}

TEST_F(LoadBrowserTest, PictureTextDrawsAndNamesOnlyWhenItDrew) {
    std::ofstream(Path("EMPTY.TXT")) << "";
    std::ofstream(Path("HELLO.TXT")) << "#B#999_000#HELLOABC#999_000#HELLOABC#999_000#HELLOABC#999_000#HELLOABC";
    ui::ClearScreen(0);
    EXPECT_EQ(Load("Down Down Enter"), -1);   // EMPTY.TXT: nothing drawn, no name
    for (int x = 140; x < 240; ++x) ASSERT_EQ(ui::GetPixel(x, 165), 0u) << x;
    EXPECT_EQ(Load("End Enter"), -1);
    int lit = 0;
    for (int x = 140; x < 240; ++x) lit += ui::GetPixel(x, 165) != 0;
    EXPECT_GT(lit, 0);
}

}  // namespace
