// The received-picture stack: set-up and refusal without extended memory,
// short pictures not kept, twenty kept with the oldest block reused and the
// shown picture staying, thumbnail rows and columns, the icon and browsing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/key_script.h"
#include "platform/xms.h"
#include "store/icon_strip.h"
#include "store/load_with_kit.h"
#include "store/image_store.h"
#include "store/picture_stack.h"
#include "ui/video.h"

namespace {

struct Format {
    uint16_t mode;
    uint8_t bytes;
};

class Stack : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override {
        platform::SetXmsCapacityKb(platform::kXmsDefaultKb);
        store::ResetXmsState();
        ASSERT_TRUE(store::XmsDetect());
        ui::UseVideoMode(GetParam().mode, GetParam().bytes);
        ui::ClearScreen(0);
        store::ResetStackState();
        store::ResetIconStripState();
    }
    void TearDown() override {
        store::ReleaseStack();
        platform::SetXmsCapacityKb(platform::kXmsDefaultKb);
        store::ResetXmsState();
    }
    int P() const { return GetParam().bytes; }
    // A record whose every pixel tells picture, row and column apart.
    std::vector<uint8_t> Record(int picture, int row) const {
        std::vector<uint8_t> rec(1280);
        for (int c = 0; c < 320; ++c) {
            const uint32_t v = ui::PackColour(static_cast<uint8_t>(picture * 8), static_cast<uint8_t>(row),
                                              static_cast<uint8_t>(c));
            for (int b = 0; b < P(); ++b) rec[static_cast<std::size_t>(c * P() + b)] = static_cast<uint8_t>(v >> (8 * b));
        }
        return rec;
    }
    void Receive(int picture, int rows) {
        for (int r = 0; r < rows; ++r) store::StoreReceivedRow(Record(picture, r).data(), static_cast<uint16_t>(r));
        store::StoreReceivedRow(nullptr, 0xFFFF);
    }
    // The picture a block holds, from its row 100.
    int PictureIn(uint16_t block) const {
        std::vector<uint8_t> row(1280);
        store::XmsRead(row.data(), block, store::PictureRowOffset(100), static_cast<uint32_t>(320 * P()));
        return static_cast<int>(ui::UnpackPixel(row.data()) >> 16) / 8;
    }
    const store::ReceivedPictureStack& S() const { return store::g_stack.stack; }
};

TEST_P(Stack, NotAvailableWithoutSpareMemory) {
    platform::SetXmsCapacityKb(999);
    store::ResetXmsState();
    ASSERT_TRUE(store::XmsDetect());
    store::SetUpStack();
    EXPECT_FALSE(store::g_stack.set_up);
    EXPECT_EQ(S().count, store::kStackNotAvailable);
    Receive(1, 256);
    EXPECT_EQ(S().count, store::kStackNotAvailable);
    EXPECT_EQ(platform::XmsBlockCount(), 0u);
    // The next drawing tries again.
    platform::SetXmsCapacityKb(platform::kXmsDefaultKb);
    store::ResetXmsState();
    ASSERT_TRUE(store::XmsDetect());
    store::SetUpStack();
    EXPECT_TRUE(store::g_stack.set_up);
    EXPECT_EQ(S().count, 0);
    EXPECT_NE(S().handles[0], store::kNoBlock);
    EXPECT_EQ(S().handles[1], store::kNoBlock);
}

TEST_P(Stack, PicturesOfTwoHundredRowsOrFewerAreNotKept) {
    platform::ResetKeyScript();
    store::SetUpStack();
    // Key scripts wait on the pictures kept.
    ASSERT_NE(platform::g_script_probe.pictures_kept, nullptr);
    Receive(1, 201);   // rows 0..200: last row 200
    EXPECT_EQ(S().count, 0);
    EXPECT_EQ(platform::g_script_probe.pictures_kept(), 0u);
    Receive(2, 202);   // last row 201
    EXPECT_EQ(S().count, 1);
    EXPECT_EQ(platform::g_script_probe.pictures_kept(), 1u);
    EXPECT_EQ(S().current, 0);
    EXPECT_EQ(PictureIn(S().handles[0]), 2);
    store::StoreReceivedRow(Record(3, 300).data(), 300);   // beyond the picture: nothing
    EXPECT_EQ(S().last_row, 0);
}

TEST_P(Stack, TwentyKeptThenTheOldestBlockIsReused) {
    store::SetUpStack();
    for (int n = 1; n <= 20; ++n) Receive(n, 256);
    ASSERT_EQ(S().count, 20);
    EXPECT_EQ(S().current, 19);   // the view followed the newest picture
    for (int i = 0; i < 20; ++i) EXPECT_EQ(PictureIn(S().handles[static_cast<std::size_t>(i)]), i + 1);
    const uint16_t oldest = S().handles[0];
    // Look at picture 6, then one more arrives.
    store::g_stack.stack.current = 5;
    Receive(21, 256);
    EXPECT_EQ(S().count, 20);
    EXPECT_EQ(S().current, 4);
    EXPECT_EQ(PictureIn(S().handles[4]), 6);
    EXPECT_EQ(PictureIn(S().handles[19]), 21);
    EXPECT_EQ(S().handles[20], oldest);
    // The reused block was cleared to (90, 90, 90) before the next picture.
    std::vector<uint8_t> row(1280);
    store::XmsRead(row.data(), oldest, store::PictureRowOffset(200), static_cast<uint32_t>(320 * P()));
    ui::PutPixel(0, 0, 90, 90, 90);
    EXPECT_EQ(ui::UnpackPixel(row.data()), ui::GetPixel(0, 0));
    // Watching the newest, the view moves on to the next newest.
    store::g_stack.stack.current = 19;
    Receive(22, 256);
    EXPECT_EQ(S().current, 19);
    EXPECT_EQ(PictureIn(S().handles[19]), 22);
    // Watching the oldest: it is discarded, the view stays at 0.
    store::g_stack.stack.current = 0;
    Receive(23, 256);
    EXPECT_EQ(S().current, 0);
    EXPECT_EQ(PictureIn(S().handles[0]), 4);   // 2 and 3 went with the last two
    EXPECT_EQ(PictureIn(S().handles[19]), 23);
    EXPECT_EQ(store::PicturesKept(), 23u);   // a reused block keeps a picture too
}

TEST_P(Stack, FewBlocksFallBackToReuse) {
    platform::SetXmsCapacityKb(1000 + 2 * 350);
    store::ResetXmsState();
    ASSERT_TRUE(store::XmsDetect());
    store::SetUpStack();
    for (int n = 1; n <= 5; ++n) Receive(n, 256);
    // Blocks while 1000 KB stay free: the first and two more; then reuse.
    EXPECT_EQ(S().count, 2);
    EXPECT_EQ(PictureIn(S().handles[0]), 4);
    EXPECT_EQ(PictureIn(S().handles[1]), 5);
}

TEST_P(Stack, ThumbnailRowsAndColumns) {
    store::SetUpStack();
    for (int r = 0; r < 256; ++r) store::StoreReceivedRow(Record(3, r).data(), static_cast<uint16_t>(r));
    const uint16_t block = S().handles[0];
    std::vector<uint8_t> icon(200);
    const int expected_rows[] = {1, 6, 12, 19, 25, 31, 38, 44, 50, 57, 63, 69, 76, 82, 88, 95, 101, 107, 114, 120,
                                 126, 133, 139, 145, 152, 158, 164, 171, 177, 183, 190, 196, 202, 209, 215, 221,
                                 228, 234, 240, 247, 253};
    for (int i = 0; i < 41; ++i) {
        store::XmsRead(icon.data(), block, store::ThumbnailRowOffset(i), static_cast<uint32_t>(50 * P()));
        for (int j : {0, 1, 25, 49}) {
            const uint32_t px = ui::UnpackPixel(&icon[static_cast<std::size_t>(j * P())]);
            const int column = j == 0 ? P() : 319 * j / 51;
            EXPECT_EQ(px, ui::UnpackPixel(&Record(3, expected_rows[i])[static_cast<std::size_t>(column * P())]))
                << "icon row " << i << " column " << j;
        }
    }
}

TEST_P(Stack, IconShowsTheCurrentPictureAndBrowses) {
    store::SetUpStack();
    for (int n = 1; n <= 3; ++n) Receive(n, 256);
    ASSERT_EQ(S().count, 3);
    // Below the number text the icon is the thumbnail of the shown picture.
    auto shown = [] { return static_cast<int>(ui::GetPixel(364 + 30, 104 + 30) >> 16) / 8; };
    EXPECT_EQ(shown(), 3);
    store::g_strip = store::IconStripState{6, 1};
    struct Step { int key; bool extended; int current; };
    const Step steps[] = {{43, false, 0}, {43, false, 1}, {45, false, 0}, {45, false, 2},
                          {73, true, 0},  {81, true, 2},  {43, false, 0}};
    for (const Step& s : steps) {
        store::SelectionKey(s.key, s.extended);
        EXPECT_EQ(S().current, s.current) << s.key;
        EXPECT_EQ(shown(), s.current + 1);
    }
    // Off cell 13 the stack keys do nothing.
    store::g_strip = store::IconStripState{5, 1};
    store::SelectionKey(43, false);
    store::SelectionKey(81, true);
    EXPECT_EQ(S().current, 0);
    // A suspended icon is not drawn; resuming draws it.
    ui::FillRect(364, 104, 414, 144, 0, 0, 0);
    store::SuspendStackIcon();
    store::g_strip = store::IconStripState{6, 1};
    store::SelectionKey(43, false);
    EXPECT_EQ(S().current, 1);
    EXPECT_EQ(ui::GetPixel(364 + 30, 104 + 30), 0u);
    store::ResumeStackIcon();
    EXPECT_EQ(shown(), 2);
}

TEST_P(Stack, SelectionMovesAndWraps) {
    struct Step { int key; int column, row; };
    const Step steps[] = {{75, 6, 0}, {77, 0, 0}, {79, 6, 0}, {80, 6, 1}, {77, 0, 1}, {72, 0, 0}, {71, 0, 0}};
    for (const Step& s : steps) {
        store::SelectionKey(s.key, true);
        EXPECT_EQ(store::g_strip.column, s.column) << s.key;
        EXPECT_EQ(store::g_strip.row, s.row) << s.key;
    }
    // The mark follows: old one grey, new one orange.
    store::SelectionKey(77, true);
    ui::PutPixel(0, 0, 255, 80, 0);
    EXPECT_EQ(ui::GetPixel(59 + 8, 56), ui::GetPixel(0, 0));
    ui::PutPixel(0, 0, 128, 128, 128);
    EXPECT_EQ(ui::GetPixel(8, 56), ui::GetPixel(0, 0));
}

std::vector<std::string> g_strip_errors;
void RecordStripError(const char* message, int, int) { g_strip_errors.push_back(message); }

TEST_P(Stack, StripDrawsIconFilesFramesAndSetsTheStackUp) {
    char tmpl[] = "/tmp/zumir-strip-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(tmpl), 0);
    g_strip_errors.clear();
    store::SetErrorWindowHook(RecordStripError);
    const int p = P();
    // ICON_03.IMG: a valid icon of one colour; ICON_04.IMG of another video mode;
    // ICON_05.IMG cut short inside the icon rows.
    auto icon_file = [&](const char* name, uint16_t mode, std::size_t icon_bytes) {
        std::ofstream f(name, std::ios::binary);
        const uint8_t header[4] = {static_cast<uint8_t>(mode), static_cast<uint8_t>(mode >> 8),
                                   static_cast<uint8_t>(p), 0};
        f.write(reinterpret_cast<const char*>(header), 4);
        const uint32_t v = ui::PackColour(200, 100, 50);
        for (std::size_t i = 0; i < icon_bytes / static_cast<std::size_t>(p); ++i)
            f.write(reinterpret_cast<const char*>(&v), p);
    };
    icon_file("ICON_03.IMG", GetParam().mode, static_cast<std::size_t>(41 * 51 * p));
    icon_file("ICON_04.IMG", GetParam().mode == 272 ? 273 : 272, static_cast<std::size_t>(41 * 51 * p));
    icon_file("ICON_05.IMG", GetParam().mode, static_cast<std::size_t>(10 * 51 * p));
    store::g_strip = store::IconStripState{3, 1};
    store::DrawIconStrip();
    ui::PutPixel(0, 0, 200, 100, 50);
    const uint32_t icon = ui::GetPixel(0, 0);
    ui::PutPixel(0, 0, 90, 90, 90);
    const uint32_t grey = ui::GetPixel(0, 0);
    EXPECT_EQ(ui::GetPixel(59 * 3 + 10, 58), icon);
    EXPECT_EQ(ui::GetPixel(59 * 3 + 60, 98), icon);
    EXPECT_EQ(ui::GetPixel(59 * 4 + 30, 80), grey);   // wrong video mode: refused
    EXPECT_EQ(ui::GetPixel(59 * 5 + 30, 90), grey);   // short file: grey after its message
    EXPECT_EQ(ui::GetPixel(59 * 0 + 30, 80), grey);
    EXPECT_EQ(ui::GetPixel(364 + 25, 104 + 20), grey);
    EXPECT_EQ(ui::GetPixel(500, 100), grey);           // the scope area
    EXPECT_NE(ui::GetPixel(59 * 2 + 9, 57 + 20), 0u);  // a cell frame edge
    ASSERT_EQ(g_strip_errors.size(), 1u);
    EXPECT_EQ(g_strip_errors[0], "Error while reading the file(1)");
    // Before the stack was set up the selection starts at cell 0.
    EXPECT_EQ(store::SelectedCell(), 0);
    EXPECT_TRUE(store::g_stack.set_up);
    EXPECT_EQ(store::g_stack.stack.count, 0);
    // Once set up, a redraw keeps the selection and the stack.
    store::g_strip = store::IconStripState{6, 1};
    const uint16_t block = store::g_stack.stack.handles[0];
    store::DrawIconStrip();
    EXPECT_EQ(store::SelectedCell(), store::kStackCell);
    EXPECT_EQ(store::g_stack.stack.handles[0], block);
    store::SetErrorWindowHook(nullptr);
    EXPECT_EQ(chdir(old_cwd), 0);
    EXPECT_EQ(std::system((std::string("rm -rf '") + tmpl + "'").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, Stack,
                         ::testing::Values(Format{272, 2}, Format{273, 2}, Format{274, 3}, Format{274, 4}));

}  // namespace
