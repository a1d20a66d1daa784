// The icon cells' actions: window to icon and back in every pixel layout,
// exact file sizes, failed writes and failed loads keeping the old icon with
// no temporary file left, loads of only complete pictures, saves from icon
// files and from a pinned stack picture, deletion with its question, the
// refusals of cell 13, and files of another pixel format.
#include <gtest/gtest.h>
#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

#include "browser_support.h"
#include "platform/home_path.h"
#include "platform/imaging.h"
#include "store/icon_actions.h"
#include "store/icon_strip.h"
#include "store/picture_stack.h"
#include "store/writers.h"
#include "ui/dialogs.h"

namespace {

using namespace store_test;

// Drives the icon actions with scripted keys in a scratch directory that is also the home
// directory, and judges them by file bytes, screen pixels and recorded error windows. A test
// paints the left window, picks a cell with Select, then runs an action directly through Action or
// by key code through Key. Cells such as 0 to 8 keep their picture in an ICON_nn.IMG file, while
// cell 13 shows the picture stack, which FillStack fills row by row. Two dialog hooks change the
// source while a question is open, to test what happens between choosing and writing.
std::vector<std::string> DirectoryNames(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    // A directory that cannot be opened ends the loop at once and gives an empty list. Dot names
    // are left out, which also drops "." and "..".
    while (dirent* e = d != nullptr ? readdir(d) : nullptr)
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    if (d != nullptr) closedir(d);
    // readdir promises no order, and the tests compare with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> WindowRows(int x) {
    std::vector<uint8_t> all;
    for (int y = 182; y < 438; ++y) {
        // ReadRow fills the shared RowBuffer, so each row is copied out before the next call
        // overwrites it. The width is 319, one column less than PaintWindow paints.
        ui::ReadRow(y, x, 319);
        all.insert(all.end(), ui::RowBuffer, ui::RowBuffer + 319 * ui::g_video.BytesPerPixel);
    }
    return all;
}

class IconActions : public BrowserTest {
protected:
    // The base comes first because it creates dir_, which then becomes the home directory.
    void SetUp() override {
        BrowserTest::SetUp();
        platform::SetHomeDirectory(dir_.c_str());
        store::ResetIconStripState();
        store::ResetStackState();
        store::SetUpStack();
    }
    // Undoes SetUp in reverse: the stack's blocks are released before its state is reset, and the
    // base removes the directory last.
    void TearDown() override {
        store::ReleaseStack();
        store::ResetStackState();
        platform::SetHomeDirectory("");
        BrowserTest::TearDown();
    }
    // Seven cells make a row, so cell 13 becomes column 6 of row 1.
    static void Select(int n) {
        store::g_strip.column = static_cast<uint8_t>(n % 7);
        store::g_strip.row = static_cast<uint8_t>(n / 7);
    }
    int Action(const std::string& script, int code) {
        return WithKeys(script, [code] { store::RunIconAction(code); });
    }
    // Enters through the key handler instead of the action code, so the menu (13) and the deletion
    // question (4) are part of the test.
    int Key(const std::string& script, int key) {
        return WithKeys(script, [key] { store::IconActionKey(key, false); });
    }
};

TEST_F(IconActions, WindowToIconAndBackInEveryLayout) {
    const struct {
        uint16_t mode;
        uint8_t p;
    } layouts[] = {{272, 2}, {273, 2}, {274, 3}, {274, 4}};
    for (const auto& l : layouts) {
        ui::UseVideoMode(l.mode, l.p);
        ui::ClearScreen(0);
        // The seed differs per layout (274, 275, 277, 278), so an icon left by the previous pass
        // would not match.
        PaintWindow(0, l.mode + l.p);
        const std::vector<uint8_t> tx = WindowRows(0);
        Select(3);
        EXPECT_EQ(Action("", store::kTxToIcon), -1);
        // Four leading bytes and 83755 pixels: 167514 bytes at 2 bytes per pixel, 251269 at 3 and
        // 335024 at 4.
        EXPECT_EQ(FileSize(Path("ICON_03.IMG")), 4 + 83755 * l.p);
        const std::vector<uint8_t> file = ReadBytes(Path("ICON_03.IMG"));
        // The mode is stored low byte first: 272 is 0x10, 0x01.
        EXPECT_EQ(file[0] | file[1] << 8, l.mode);
        EXPECT_EQ(file[2], l.p);
        EXPECT_EQ(Action("", store::kIconToRx), -1);
        // The right window's picture starts at column 321 and ends at 639, so equal rows also
        // prove the horizontal position.
        EXPECT_EQ(WindowRows(321), tx) << l.mode << "/" << int{l.p};
        EXPECT_TRUE(g_errors.empty());
    }
}

TEST_F(IconActions, AFailedWriteKeepsTheOldIconAndLeavesNoTemporaryFile) {
    PaintWindow(0, 1);
    Select(0);
    Action("", store::kTxToIcon);
    const std::vector<uint8_t> old = ReadBytes(Path("ICON_00.IMG"));
    // Other pixels than the saved ones, so a write that got through would change the file's bytes.
    PaintWindow(0, 77);
    for (int fail_after = 0; fail_after < 3; ++fail_after) {
        g_errors.clear();
        platform::FailNextDosWrites(1);
        Action("", store::kTxToIcon);
        platform::FailNextDosWrites(0);
        EXPECT_EQ(ReadBytes(Path("ICON_00.IMG")), old);
        // An exact listing, so a leftover temporary file under whatever name fails the test,
        // unless it starts with a dot.
        EXPECT_EQ(DirectoryNames(dir_), std::vector<std::string>{"ICON_00.IMG"});
        ASSERT_EQ(g_errors.size(), 1u);
        EXPECT_EQ(g_errors[0].message, "File write error(1)");
    }
    // LoadIcon: the same for its temporary file.
    platform::FailNextDosWrites(1);
    Action("", store::kLoadIcon);
    platform::FailNextDosWrites(0);
    EXPECT_EQ(ReadBytes(Path("ICON_00.IMG")), old);
    EXPECT_EQ(DirectoryNames(dir_), std::vector<std::string>{"ICON_00.IMG"});
}

int FillGreen(void*, uint8_t* bgr, int, int rows, int stride, int width) {
    for (int i = 0; i < rows; ++i)
        for (int x = 0; x < width; ++x) {
            // Rows lie stride bytes apart, which may exceed 3 * width, and the channels are in the
            // order blue, green, red. The values 20, 220, 20 read back from the screen as
            // 0x14DC14.
            uint8_t* p = bgr + i * stride + 3 * x;
            p[0] = 20, p[1] = 220, p[2] = 20;
        }
    return 0;
}

TEST_F(IconActions, LoadIconTakesOnlyACompletePicture) {
    PaintWindow(0, 1);
    Select(0);
    Action("", store::kTxToIcon);
    const std::vector<uint8_t> old = ReadBytes(Path("ICON_00.IMG"));
    // A picture cut short: the kit paints the top margin, then fails.
    ASSERT_EQ(platform::KitSaveAs(Path("SHORT.JPG").c_str(), "PNG", 640, 400, 16, FillGreen, nullptr),
              platform::kKitOk);
    std::vector<uint8_t> jpeg = ReadBytes(Path("SHORT.JPG"));
    jpeg.resize(jpeg.size() / 3);
    WriteBytes(Path("SHORT.JPG"), jpeg);
    EXPECT_EQ(Action("End Enter", store::kLoadIcon), -1);
    EXPECT_FALSE(g_errors.empty());
    // The bytes must equal the old ones although the load had begun, so a partly decoded picture
    // never reaches the icon file.
    EXPECT_EQ(ReadBytes(Path("ICON_00.IMG")), old);
    // A whole picture replaces the icon, its rows in place.
    ASSERT_EQ(platform::KitSaveAs(Path("SHORT.JPG").c_str(), "PNG", 319, 256, 16, FillGreen, nullptr),
              platform::kKitOk);
    g_errors.clear();
    EXPECT_EQ(Action("End Enter", store::kLoadIcon), -1);
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(FileSize(Path("ICON_00.IMG")), 4 + 83755 * 3);
    EXPECT_EQ(DirectoryNames(dir_), (std::vector<std::string>{"ICON_00.IMG", "SHORT.JPG"}));
    // Puts the new icon into the left window so that its pixels can be sampled; 318 and 437 are
    // the last column and row of the 319 by 256 picture.
    Action("", store::kIconToTx);
    EXPECT_EQ(ui::GetPixel(10, 190), 0x14DC14u);
    EXPECT_EQ(ui::GetPixel(318, 437), 0x14DC14u);
    EXPECT_EQ(ui::GetPixel(10 + 20, 58 + 20), 0x14DC14u);   // the cell's icon
}

TEST_F(IconActions, SavingAnIconFileAndATruncatedOne) {
    store::g_save.save_list_valid = false;
    uint16_t& o = core::g_config.live.OptionFlags;
    // The format is a three-bit field: the mask clears it before 6 is put in, and the other option
    // bits keep their values.
    o = static_cast<uint16_t>((o & ~(7u << core::opt::SaveFormatShift)) | (6u << core::opt::SaveFormatShift));
    PaintWindow(0, 3);
    const std::vector<uint8_t> tx = WindowRows(0);
    Select(1);
    Action("", store::kTxToIcon);
    // Just the name is typed; the extension .BMP follows from format 6.
    EXPECT_EQ(Action("End o u t Enter", store::kSaveIcon), -1);
    ASSERT_EQ(FileSize(Path("OUT.BMP")), store::kBmpPictureBytes);
    // Cleared first, so the pixels compared below can come from nowhere but the saved file.
    ui::ClearScreen(0);
    ASSERT_EQ(store::LoadWithKit(Path("OUT.BMP").c_str(), store::kScreenTarget, 0), 1);
    EXPECT_EQ(WindowRows(0), tx);
    // Cut short after it was opened: a read error, and no file.
    std::vector<uint8_t> bytes = ReadBytes(Path("ICON_01.IMG"));
    // At 3 bytes per pixel the file shrinks from 251269 to 250269 bytes. It is refused with the
    // format error, and the empty script shows that no file name was needed to get there.
    bytes.resize(bytes.size() - 1000);
    WriteBytes(Path("ICON_01.IMG"), bytes);
    g_errors.clear();
    EXPECT_EQ(Action("", store::kSaveIcon), -1);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].message, "Bad image format or bad VESA-mode(2)");
}

// The overwrite question's answer, after the icon file lost its end.
int YesAfterTruncation() {
    // Runs as the dialog's key wait, that is, after the source was accepted and before its pixels
    // are read. The relative name works because the fixture made the scratch directory current.
    std::vector<uint8_t> bytes = ReadBytes("ICON_02.IMG");
    bytes.resize(bytes.size() / 2);
    WriteBytes("ICON_02.IMG", bytes);
    // 13 is the Enter key, which accepts the preselected Yes.
    return 13;
}

TEST_F(IconActions, AShortReadOfTheSourceGivesAnErrorAndNoFile) {
    uint16_t& o = core::g_config.live.OptionFlags;
    for (int format : {6, 7, 1}) {
        o = static_cast<uint16_t>((o & ~(7u << core::opt::SaveFormatShift)) |
                                  (static_cast<unsigned>(format) << core::opt::SaveFormatShift));
        PaintWindow(0, 3);
        Select(2);
        // Written anew in each pass, because the hook cut the file in half during the pass before.
        Action("", store::kTxToIcon);
        const std::string ext = format == 6 ? ".BMP" : format == 7 ? ".TIF" : ".JPG";
        // An existing one-byte target brings up the overwrite question, and with it the hook. Its
        // size also shows afterwards whether it was touched.
        WriteBytes(Path("KEEP" + ext), {9});
        g_errors.clear();
        ui::SetDialogKeyWait(YesAfterTruncation);
        EXPECT_EQ(Action("End k e e p Enter", store::kSaveIcon), -1);
        // The hook is global, so it is taken out before later dialogs can call it.
        ui::SetDialogKeyWait(nullptr);
        ASSERT_EQ(g_errors.size(), 1u) << format;
        EXPECT_EQ(g_errors[0].message, "File read error(6)");
        EXPECT_EQ(FileSize(Path("KEEP" + ext)), 1) << format;   // the old file, not a corrupt one
    }
}

// Fills the stack with n pictures, picture i painted with level 10 + i.
void FillStack(int n) {
    // Room for a row at 4 bytes per pixel, the widest layout used here.
    std::vector<uint8_t> record(320 * 4);
    for (int i = 0; i < n; ++i) {
        int index = 0;
        // AppendRowColour returns the position for the next pixel, which has to be passed back in.
        for (int c = 0; c < 320; ++c)
            index = ui::AppendRowColour(index, static_cast<uint8_t>(10 + i), 0, static_cast<uint8_t>(200 - i));
        std::copy(ui::RowBuffer, ui::RowBuffer + 320 * ui::g_video.BytesPerPixel, record.begin());
        for (uint16_t r = 0; r < 256; ++r) store::StoreReceivedRow(record.data(), r);
        // A null row numbered 0xFFFF ends the picture; without it the 256 rows would not count as
        // a finished one.
        store::StoreReceivedRow(nullptr, 0xFFFF);
    }
}

// Lets another picture finish while the overwrite question is open, after the picture to save was
// chosen.
int YesAfterAPictureEnds() {
    FillStack(1);   // the stack is full: without the pin, 01/20's block would be recycled
    return 13;
}

TEST_F(IconActions, SavingAStackPictureKeepsTheChosenOneWhileAnotherEnds) {
    uint16_t& o = core::g_config.live.OptionFlags;
    o = static_cast<uint16_t>((o & ~(7u << core::opt::SaveFormatShift)) | (6u << core::opt::SaveFormatShift));
    FillStack(20);
    ASSERT_EQ(store::g_stack.stack.count, 20);
    store::g_stack.stack.current = 0;   // 01/20
    Select(13);
    WriteBytes(Path("FIRST.BMP"), {1});
    ui::SetDialogKeyWait(YesAfterAPictureEnds);
    EXPECT_EQ(Action("End f i r s t Enter", store::kSaveIcon), -1);
    ui::SetDialogKeyWait(nullptr);
    ui::ClearScreen(0);
    ASSERT_EQ(store::LoadWithKit(Path("FIRST.BMP").c_str(), store::kScreenTarget, 0), 1);
    EXPECT_EQ(ui::GetPixel(100, 300), 0x0A00C8u);   // picture 1: red 10, blue 200
    // The count stays at 20 because the picture that ended took the place of another, and the pin
    // is gone once the save is over.
    EXPECT_EQ(store::g_stack.stack.count, 20);
    EXPECT_EQ(store::g_stack.pinned, store::kNoBlock);
}

TEST_F(IconActions, DeleteAsksOnCellsAndNotOnTheStack) {
    PaintWindow(0, 1);
    Select(4);
    Action("", store::kTxToIcon);
    EXPECT_EQ(Key("Right Enter", 4), -1);   // No
    EXPECT_TRUE(platform::DosFileExists(Path("ICON_04.IMG").c_str()));
    EXPECT_EQ(Key("Enter", 4), -1);         // Yes
    EXPECT_FALSE(platform::DosFileExists(Path("ICON_04.IMG").c_str()));
    FillStack(3);
    Select(13);
    EXPECT_EQ(Key("", 4), -1);              // at once
    EXPECT_EQ(store::g_stack.stack.count, 2);
    // Before the deletion handles 0 to 2 held pictures and 3 the block being filled. Closing the
    // gap moves that block to 2 and leaves 3 empty.
    EXPECT_NE(store::g_stack.stack.handles[2], store::kNoBlock);   // the block being filled moved down
    EXPECT_EQ(store::g_stack.stack.handles[3], store::kNoBlock);
}

TEST_F(IconActions, MenuChoicesRefusalsAndOtherFormats) {
    PaintWindow(0, 1);
    Select(5);
    EXPECT_EQ(Key("Down Down Enter", 13), -1);   // the menu's "Ctrl-W: tx->icon"
    EXPECT_EQ(FileSize(Path("ICON_05.IMG")), 4 + 83755 * 3);
    Select(13);
    Action("", store::kTxToIcon);
    Action("", store::kLoadIcon);
    ASSERT_EQ(g_errors.size(), 2u);
    EXPECT_EQ(g_errors[0].message, "Write to 'RX-STACK' icon is not allowed(1)");
    EXPECT_EQ(g_errors[1].message, "Write to 'RX-STACK' icon is not allowed(2)");
    EXPECT_EQ(g_errors[1].x, 65);
    // A file of another pixel format, and a missing one.
    std::vector<uint8_t> other = ReadBytes(Path("ICON_05.IMG"));
    // Changes the low byte of the mode from 0x12 to 0x11, so 274 becomes 273 while the size and
    // the bytes per pixel stay as they were.
    other[0] = 0x11;   // 273
    WriteBytes(Path("ICON_06.IMG"), other);
    Select(6);
    g_errors.clear();
    Action("", store::kIconToTx);
    // Cell 7 was never written, so this is the missing file.
    Select(7);
    Action("", store::kIconToTx);
    ASSERT_EQ(g_errors.size(), 2u);
    EXPECT_EQ(g_errors[0].message, "Bad image format or bad VESA-mode(1)");
    EXPECT_EQ(g_errors[1].message, "File could not opened(1)");
    // Icon to RX while receiving is refused; window to icon is allowed.
    core::g_program.run_state = core::RunState::Receive;
    Select(5);
    const std::vector<uint8_t> rx = WindowRows(321);
    // The result -1 means the Space was consumed, not handed back to the main loop.
    EXPECT_EQ(Action("Space", store::kIconToRx), -1);
    EXPECT_EQ(WindowRows(321), rx);
    core::g_program.run_state = core::RunState::Hold;
}

TEST_F(IconActions, HalfSizeCopyNamesTheIconOnlyAfterACopy) {
    PaintWindow(0, 1);
    Select(8);
    Action("", store::kTxToIcon);
    // Blackens the area of the name, so that a lit pixel in row 166 can only come from text drawn
    // later.
    ui::FillRect(140, 160, 260, 175, 0, 0, 0);
    EXPECT_EQ(Action("Esc", store::kHalfIconToTx), -1);
    for (int x = 140; x < 250; ++x) ASSERT_EQ(ui::GetPixel(x, 166), 0u);
    EXPECT_EQ(Action("Enter", store::kHalfIconToTx), -1);
    int lit = 0;
    // Adds 1 per lit pixel; more than none is enough, so the test does not depend on letter
    // shapes.
    for (int x = 140; x < 250; ++x) lit += ui::GetPixel(x, 166) != 0;
    EXPECT_GT(lit, 0);
    EXPECT_TRUE(g_errors.empty());
}

}  // namespace
