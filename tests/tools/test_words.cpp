// The text overlay editor: cursor moves in both sizes, colour steps, the
// exact picture-text block, what typing refuses, the colour sets and their
// storing, and the editor driven by keys over the TX-window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/main_loop.h"
#include "core/station_fixture.h"
#include "tools/tool_keys.h"
#include "tools/words.h"

namespace {

using tools::GridCursor;

// Words keeps its state in globals, so SetUp resets both the station and the editor before each
// test and points the config at a private file. A test can then call Words several times and watch
// what carries over between the calls.
class Words : public ::testing::Test {
protected:
    void SetUp() override {
        zt::FreshStation(274, 4);
        tools::ResetWords();
        core::g_config.path = cfg_.string();
    }
    void TearDown() override { std::filesystem::remove(cfg_); }
    // The process id keeps test processes that run side by side from writing or removing each
    // other's file.
    const std::filesystem::path cfg_ = std::filesystem::temp_directory_path() /
                                       ("zumir_words_" + std::to_string(::getpid()) + ".cfg");
    // Row r, column c lies at 16 * r + c, so the last row starts at 112 and the last cell is 127.
    // DX text uses the same 16-cell stride.
    std::string Grid() const {
        return std::string(tools::g_words.grid.begin(), tools::g_words.grid.end());
    }
    // Pixels go in row by row, 319 to a row: entry i is x = i % 319, y = 182 + i / 319.
    std::vector<uint32_t> TxWindow() const {
        std::vector<uint32_t> v;
        for (int y = 182; y < 438; ++y)
            for (int x = 0; x < 319; ++x) v.push_back(ui::GetPixel(x, y));
        return v;
    }
    // Byte 0 of the live area is the selected set and the sets begin at byte 2. Each has three
    // foreground and then three background characters, so set 2 starts at 14.
    std::string Set(int s) const {
        return std::string(reinterpret_cast<const char*>(core::g_config.live.ColourArea) + 2 + 6 * s, 6);
    }
};

TEST(WordsRules, CursorMovesInBothSizes) {
    struct Case {
        bool dx;
        GridCursor from;
        int code;
        bool extended;
        GridCursor to;
    };
    using namespace tools;
    // Normal text has 16 by 8 cells, DX 8 by 4. Left and Right run on across row ends but stop at
    // the first and last cell, while Up and Down stop at the edge rows. A typed character advances
    // like Right and Backspace goes back like Left. The extended flag tells cursor keys from
    // characters.
    const Case cases[] = {
        {false, {0, 0}, kLeft, true, {0, 0}},   {false, {0, 1}, kLeft, true, {15, 0}},
        {false, {15, 7}, kRight, true, {15, 7}}, {false, {15, 2}, kRight, true, {0, 3}},
        {false, {4, 0}, kUp, true, {4, 0}},      {false, {4, 7}, kDown, true, {4, 7}},
        {false, {4, 3}, kDown, true, {4, 4}},    {false, {4, 3}, kHome, true, {0, 3}},
        {false, {4, 3}, kEnd, true, {15, 3}},    {false, {4, 3}, kPgUp, true, {0, 0}},
        {false, {4, 3}, kPgDn, true, {15, 7}},   {false, {15, 7}, 'A', false, {15, 7}},
        {false, {15, 0}, 'A', false, {0, 1}},    {false, {0, 0}, kBackspc, false, {0, 0}},
        {false, {0, 5}, kBackspc, false, {15, 4}},
        {true, {7, 3}, kRight, true, {7, 3}},    {true, {7, 1}, kRight, true, {0, 2}},
        {true, {0, 2}, kLeft, true, {7, 1}},     {true, {2, 3}, kDown, true, {2, 3}},
        {true, {2, 1}, kEnd, true, {7, 1}},      {true, {2, 1}, kPgDn, true, {7, 3}},
        {true, {7, 3}, 'x', false, {7, 3}},      {true, {7, 0}, 'x', false, {0, 1}},
        {true, {0, 1}, kBackspc, false, {7, 0}}, {true, {3, 3}, kPgUp, true, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.dx ? "DX " : "normal ") << c.from.col << ","
                                        << c.from.row << " code " << c.code);
        const GridCursor got =
            CursorAfter(c.dx ? kDxWords : kNormalWords, c.from, c.code, c.extended);
        EXPECT_EQ(got.col, c.to.col);
        EXPECT_EQ(got.row, c.to.row);
    }
}

TEST(WordsRules, ColourSteps) {
    struct Case {
        bool fg;
        const char* from;
        int component;
        bool up;
        const char* to;
    };
    // The foreground scale runs '+', '0' to '9', '-' and stops at both ends. A background is
    // either all digits or wholly transparent: any step up from "___" gives "009", and a step down
    // on a component already at 0 gives "___", as "305" does for component 1.
    const Case cases[] = {
        {true, "+00", 0, true, "000"},  {true, "900", 0, true, "-00"},  {true, "-00", 0, true, "-00"},
        {true, "0-0", 1, false, "090"}, {true, "00+", 2, false, "00+"}, {true, "000", 1, false, "0+0"},
        {false, "___", 1, true, "009"}, {false, "009", 2, true, "009"}, {false, "005", 1, true, "015"},
        {false, "305", 1, false, "___"}, {false, "___", 0, false, "___"}, {false, "305", 0, false, "205"},
    };
    for (const Case& c : cases) {
        char t[4];
        // Four bytes take the terminating zero along, which EXPECT_STREQ needs.
        std::memcpy(t, c.from, 4);
        tools::StepColour(c.fg, t, c.component, c.up);
        EXPECT_STREQ(t, c.to) << c.from << " " << c.component << (c.up ? " up" : " down");
    }
}

TEST(WordsRules, BlockBytesInBothSizes) {
    std::array<uint8_t, 128> grid;
    grid.fill('_');
    std::memcpy(grid.data(), "HELLO", 5);
    std::memcpy(grid.data() + 16, "DL1ABC", 6);
    grid[16 * 3 + 7] = 'Z';
    grid[16 * 7 + 15] = '#';  // never drawn as a "#": it would end a record
    uint8_t block[tools::kOverlayBlockBytes];
    // Prefilled with '#', so a byte the builder fails to write shows up in the comparison.
    std::memset(block, '#', sizeof block);
    // Six header bytes plus eight rows of 9 colour bytes, 16 characters and a space: 6 + 8 * 26 =
    // 214.
    EXPECT_EQ(tools::BuildOverlayBlock(tools::kNormalWords, grid.data(), "9-0", "___", block), 214);
    std::string want = "#S    ";
    const char* rows[8] = {"HELLO___________", "DL1ABC__________", "________________",
                           "_______Z________", "________________", "________________",
                           "________________", "_______________#"};
    for (int r = 0; r < 8; ++r) {
        std::string row = rows[r];
        if (r == 7) row.back() = '_';
        want += "#9-0-___#" + row + std::string(1, ' ');
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 214), want);
    std::memset(block, '#', sizeof block);
    // DX rows also take 26 bytes, with 8 characters and 9 spaces. The last row's text ends at byte
    // 101, so the returned 107 falls within its padding; the buffer is still blanked up to 214.
    EXPECT_EQ(tools::BuildOverlayBlock(tools::kDxWords, grid.data(), "+++", "900", block), 107);
    std::string dx = "#B    ";
    // Only the first eight cells of each 16-cell row are sent, so the Z in column 7 of row 3 is
    // the last DX character.
    for (int r = 0; r < 4; ++r) dx += "#+++-900#" + std::string(rows[r]).substr(0, 8) + std::string(9, ' ');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 110), dx);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 110, 104), std::string(104, ' '));
}

TEST_F(Words, TypingRefusesHashAndControlCodes) {
    // Refused keys must not move the cursor either: A, B and C end up adjacent. Alt-I then inserts
    // the callsign through the same filter, so "DL#1" arrives as "DL1".
    zt::Keys("\"A#B\" Ctrl-A Ctrl-Z \"C\" Alt-I Escape");
    std::strcpy(core::g_program.CurrentCallsign, "DL#1");  // as if from a hostile file
    tools::Words('w');
    EXPECT_EQ(Grid().substr(0, 16), "ABCDL1__________");
    EXPECT_EQ(Grid().substr(16, 16), "________________");
    EXPECT_EQ(Grid()[127], '_');
}

TEST_F(Words, EditingKeys) {
    // Return moves to the next row; on the last row it starts colour mode
    // without moving; typing at the last cell keeps overwriting it.
    zt::Keys("\"ab\" Return \"c\" PgDn \"xyz\" Left Del Home Backspace Escape");
    tools::Words('w');
    EXPECT_EQ(Grid().substr(0, 16), "ab______________");
    EXPECT_EQ(Grid().substr(16, 16), "c_______________");
    EXPECT_EQ(Grid().substr(112, 16), "_______________z");
    EXPECT_EQ(Grid()[111], '_');
    // Up comes after colour mode has started, so it must leave the text cursor at 15,7.
    zt::Keys("PgDn Return Up Escape");
    tools::Words('w');
    EXPECT_TRUE(tools::g_words.colour_mode);
    EXPECT_EQ(tools::g_words.cursor, (GridCursor{15, 7}));
    // The editor starts again in text mode at the top left: seven Downs reach row 7, where Return
    // starts colour mode. Page-Up then steps a colour instead of moving the cursor.
    zt::Keys("Down Down Down Down Down Down Down Return PgUp Escape");
    tools::Words('w');
    EXPECT_EQ(tools::g_words.cursor, (GridCursor{0, 7}));  // stays on the last row
    EXPECT_TRUE(tools::g_words.colour_mode);
    EXPECT_EQ(tools::g_words.fg[0], '-');  // Page-Up raised the foreground red of set 1 from "9"
}

TEST_F(Words, ColourSetsChangeOnlyWhatIsChanged) {
    const std::string before[8] = {Set(0), Set(1), Set(2), Set(3), Set(4), Set(5), Set(6), Set(7)};
    // The selection goes 0, 1, 2, 3 and back to 2. After Tab, PgDn lowers a colour component.
    zt::Keys("Alt-N Alt-N Alt-N Alt-P Tab PgDn Escape");
    tools::Words('w');
    EXPECT_EQ(core::g_config.live.ColourArea[0], 2);
    for (int s = 0; s < 8; ++s) {
        if (s == 2) continue;
        EXPECT_EQ(Set(s), before[s]) << s;
    }
    EXPECT_EQ(Set(2), "8-0___");  // set 3 "9-0___" with its red lowered
    // Stored at exit and read back.
    EXPECT_TRUE(core::StoreIfChanged());
    EXPECT_EQ(std::filesystem::file_size(cfg_), 1382u);
    EXPECT_EQ(uint16_t{core::g_config.block.SelectedColourSet}, 2);
    // The stored sets have no two leading bytes, so set 2 lies at 12 here and at 14 in the live
    // area.
    EXPECT_EQ(std::string(core::g_config.block.ColourSets + 12, 6), "8-0___");
    EXPECT_EQ(std::string(core::g_config.block.ColourSets, 6), before[0]);
    // Eight steps round: every set as it was.
    zt::Keys("Alt-P Alt-P Alt-P Alt-P Alt-P Alt-P Alt-P Alt-P Escape");
    tools::Words('w');
    for (int s = 0; s < 8; ++s) {
        if (s != 2) {
            EXPECT_EQ(Set(s), before[s]) << s;
        }
    }
}

TEST_F(Words, BreakStoresTheSetInUse) {
    // Ctrl-C leaves Words by an exception, so the selection must already be in the block and the
    // file written by then; the test itself stores nothing.
    zt::Keys("Alt-N Alt-N Ctrl-C");
    EXPECT_THROW(tools::Words('w'), zt::ProgramEnded);
    EXPECT_EQ(uint16_t{core::g_config.block.SelectedColourSet}, 2);
    EXPECT_EQ(std::filesystem::file_size(cfg_), 1382u);
}

TEST_F(Words, HostileColourSetsAreReadSafely) {
    // Invalid foreground characters each become '0', while a background mixing digits and '_'
    // becomes transparent as a whole. The literal is split because "\x7F9" would be read as one
    // escape. A selection outside 0 to 7 falls back to 0.
    std::memcpy(core::g_config.block.ColourSets, "A#\x7F" "9_0", 6);
    core::g_config.block.SelectedColourSet = 0x1234;
    core::TakeLiveCopies();
    EXPECT_EQ(Set(0), "000___");
    EXPECT_EQ(core::g_config.live.ColourArea[0], 0);
    zt::Keys("\"Hi\" Ctrl-Enter");
    tools::Words('w');
    // Neither the replaced colour values nor the typed text counts as a change to store.
    EXPECT_FALSE(core::StoreIfChanged());
}

TEST_F(Words, OnlyTransparentCellsDrawNothing) {
    // On a flat colour, a pixel drawn in another colour shows up in the comparison.
    ui::FillRect(0, 182, 318, 437, 30, 60, 90);
    const std::vector<uint32_t> before = TxWindow();
    zt::Keys("Ctrl-Enter");
    tools::Words('w');
    EXPECT_TRUE(TxWindow() == before);
    // Typed text lands in the picture.
    zt::Keys("\"HELLO\" Ctrl-Enter");
    tools::Words('w');
    EXPECT_FALSE(TxWindow() == before);
}

TEST_F(Words, DxWritesOnlyItsCells) {
    ui::FillRect(0, 182, 318, 437, 30, 60, 90);
    const std::vector<uint32_t> before = TxWindow();
    // Cells outside the 8 by 4 DX area hold X, so drawing one of them would change the picture.
    for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 16; ++j)
            tools::g_words.grid[static_cast<std::size_t>(16 * r + j)] = r < 4 && j < 8 ? '_' : 'X';
    zt::Keys("Tab Ctrl-Enter");
    tools::Words(core::kKeyAltW);
    EXPECT_TRUE(TxWindow() == before);
    EXPECT_EQ(Grid()[8], 'X');  // the rest of the grid kept for the normal editor
    zt::Keys("\"A\" Ctrl-Enter");
    tools::Words(core::kKeyAltW);
    int changed_right = 0, changed_left = 0;
    const std::vector<uint32_t> after = TxWindow();
    for (std::size_t i = 0; i < after.size(); ++i) {
        // The remainder is the pixel's x, so this splits the changes at column 60.
        if (after[i] == before[i]) continue;
        (i % 319 < 60 ? changed_left : changed_right)++;
    }
    EXPECT_GT(changed_left, 200);  // one double-size letter in its box
    EXPECT_EQ(changed_right, 0);
}

TEST_F(Words, HandOversAndHelp) {
    // Shift-Tab hands over 'P' from text and colour mode alike, and leaving the F8 help hands back
    // 'w'. In the last case 'z' is simply the next scripted key, still unread because Escape had
    // ended the editor.
    const struct {
        const char* keys;
        int pushed;
    } cases[] = {{"Shift-Tab", 'P'}, {"Tab Shift-Tab", 'P'}, {"F8 Esc", 'w'}, {"F10 Up Escape z", 'z'}};
    for (const auto& c : cases) {
        zt::Keys(c.keys);
        tools::Words('w');
        EXPECT_EQ(platform::ReadKey(), c.pushed) << c.keys;
        EXPECT_EQ(Grid()[0], '_') << c.keys;  // the help's Up left nothing behind
    }
}

}  // namespace

namespace {

// A callsign from a hostile mode_def.cfg: only letters and digits reach the
// tools, upper-cased, as the login window would have taken them.
TEST(WordsRules, StoredCallsignKeepsLettersAndDigits) {
    zt::FreshStation(274, 4);
    // The seventh byte, 'a', lies beyond the six that are read. It stands in its own literal so
    // that it does not become part of the hex escape.
    std::memcpy(core::g_config.block.StoredCallsign, "d#\x01l1\x7F" "a", 7);
    char call[8];
    core::StoredCallsignTo(call);
    EXPECT_STREQ(call, "DL1");  // the first six bytes, filtered
    std::memcpy(core::g_config.block.StoredCallsign, "dl1abc", 7);
    core::StoredCallsignTo(call);
    EXPECT_STREQ(call, "DL1ABC");
}

}  // namespace
