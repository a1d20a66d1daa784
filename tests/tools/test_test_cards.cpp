// Test cards: the pixel of each card at the boundaries of its pattern in the
// three pixel formats, what the drawing leaves alone, MONO-COLOR's ramps and
// its hostile settings, the selection moves, and the menu driven by keys.
#include <gtest/gtest.h>

#include <cstring>

#include "core/station_fixture.h"
#include "tools/test_cards.h"
#include "tools/tool_keys.h"

namespace {

using tools::Card;
using tools::Rgb;

// What the screen holds after writing (r, g, b) in the current format.
uint32_t Stored(Rgb c) {
    // The bottom right pixel serves as scratch space. It lies outside the card area, columns 0 to
    // 318 and rows 182 to 437, so calling this between checks does not disturb a drawn card.
    // Reading the pixel back applies the same rounding as the current format.
    ui::PutPixel(639, 479, c.r, c.g, c.b);
    return ui::GetPixel(639, 479);
}

// Coordinates count from the card's top left corner, so y = 0 is screen row 182. The colour is the
// one before any rounding by the pixel format.
struct PixelCase {
    Card card;
    int x, y;
    Rgb rgb;
};

// Boundaries of every card's pattern as the cards are defined.
const PixelCase kPixels[] = {
    {  Card::GrayStep,   0,   0,   {0, 0, 0}},
    {  Card::GrayStep,  34, 100,   {0, 0, 0}},
    {  Card::GrayStep,  35, 100,   {32, 32, 32}},
    {  Card::GrayStep, 279, 255,   {224, 224, 224}},
    {  Card::GrayStep, 280,   7,   {255, 255, 255}},
    {  Card::GrayStep, 318,   7,   {255, 255, 255}},
    {  Card::ColorBar,  39,   0,   {0, 0, 0}},
    {  Card::ColorBar,  40,   0,   {0, 0, 255}},
    {  Card::ColorBar,  80,   9,   {255, 0, 0}},
    {  Card::ColorBar, 120,   9,   {255, 0, 255}},
    {  Card::ColorBar, 160,   9,   {0, 255, 0}},
    {  Card::ColorBar, 200,   9,   {0, 255, 255}},
    {  Card::ColorBar, 240,   9,   {255, 255, 0}},
    {  Card::ColorBar, 279,   9,   {255, 255, 0}},
    {  Card::ColorBar, 280,   9,   {255, 255, 255}},
    { Card::ColorTest,   0,   0,   {0, 0, 0}},
    { Card::ColorTest, 200,  88,   {200, 0, 0}},
    { Card::ColorTest, 200,  89,   {0, 200, 0}},
    { Card::ColorTest, 255, 177,   {0, 255, 0}},
    { Card::ColorTest, 255, 178,   {0, 0, 255}},
    { Card::ColorTest, 256, 178,   {178, 178, 178}},
    { Card::ColorTest, 318, 255,   {255, 255, 255}},
    {Card::Resolution,   0,   0,   {0, 0, 0}},
    {Card::Resolution, 127,  31,   {0, 0, 0}},
    {Card::Resolution, 128,  31,   {255, 255, 255}},
    {Card::Resolution, 255,  31,   {255, 255, 255}},
    {Card::Resolution, 256,  31,   {0, 0, 0}},
    {Card::Resolution,  64,  32,   {255, 255, 255}},
    {Card::Resolution,   1, 224,   {255, 255, 255}},
    {Card::Resolution,   2, 255,   {0, 0, 0}},
    // TEST_CARD: grey top, checker strips of 8 and 7 rows, the side strips,
    // the grid lines, bars, grey steps and the wedge.
    {  Card::TestCard,   5,  12,   {100, 100, 100}},
    {  Card::TestCard,   5,  13,   {0, 0, 0}},
    {  Card::TestCard,  25,  20,   {255, 255, 255}},
    {  Card::TestCard,  40,  21,   {255, 255, 255}},  // v = 4: grid line l = 0
    {  Card::TestCard,  45,  21,   {100, 100, 100}},
    {  Card::TestCard,  41,  22,   {100, 100, 100}},
    {  Card::TestCard,  45,  36,   {255, 255, 255}},  // h = 19
    {  Card::TestCard,   3,  37,   {255, 255, 255}},  // B = 1: left strip white
    {  Card::TestCard, 315,  37,   {0, 0, 0}},
    {  Card::TestCard,   3,  57,   {0, 0, 0}},        // B = 2
    {  Card::TestCard, 315,  57,   {255, 255, 255}},
    {  Card::TestCard,   7,  37,   {255, 255, 255}},  // h = 0
    {  Card::TestCard,   7,  40,   {100, 100, 100}},
    {  Card::TestCard,   7,  45,   {100, 100, 100}},
    {  Card::TestCard,  19,  45,   {255, 255, 255}},
    {  Card::TestCard, 300,  45,   {255, 255, 255}},
    {  Card::TestCard, 299,  45,   {255, 255, 255}},
    {  Card::TestCard, 310,  45,   {100, 100, 100}},
    {  Card::TestCard,  40,  57,   {0, 0, 255}},
    {  Card::TestCard,  80,  96,   {255, 0, 0}},
    {  Card::TestCard, 120,  57,   {255, 0, 255}},
    {  Card::TestCard, 160,  57,   {0, 255, 0}},
    {  Card::TestCard, 200,  57,   {0, 255, 255}},
    {  Card::TestCard, 279,  57,   {255, 255, 0}},
    {  Card::TestCard,  20,  57,   {255, 255, 255}},
    {  Card::TestCard,  21,  57,   {255, 255, 255}},  // h = 0 of B = 2
    {  Card::TestCard,  21,  58,   {100, 100, 100}},
    {  Card::TestCard,  40, 117,   {0, 0, 0}},
    {  Card::TestCard,  60, 136,   {21, 21, 21}},
    {  Card::TestCard, 279, 136,   {231, 231, 231}},
    {  Card::TestCard,  40, 177,   {0, 0, 0}},
    {  Card::TestCard,  63, 177,   {0, 0, 0}},
    {  Card::TestCard,  64, 177,   {255, 255, 255}},
    {  Card::TestCard, 279, 216,   {255, 255, 255}},  // the wedge's last element, white
    {  Card::TestCard, 278, 216,   {0, 0, 0}},
    {  Card::TestCard,   0, 248,   {255, 255, 255}},  // v = 231: B = 11, left white
    {  Card::TestCard, 315, 248,   {0, 0, 0}},
    {  Card::TestCard,  20, 248,   {255, 255, 255}},
    {  Card::TestCard,  20, 249,   {0, 0, 0}},        // bottom checker: odd blocks black
    {  Card::TestCard,   0, 255,   {255, 255, 255}},
};

class TestCards : public ::testing::Test {
protected:
    // The selection, the callsign block and the settings are globals that outlive a test, so each
    // test starts by resetting them. Card 0 is then selected, which the key sequences below count
    // on.
    void SetUp() override {
        zt::FreshStation();
        tools::ResetTestCards();
    }
};

TEST(TestCardTables, WedgeStartsBlackAndEndsWithSingleElements) {
    EXPECT_FALSE(tools::kResolutionWedge[0]);
    EXPECT_FALSE(tools::kResolutionWedge[7]);
    EXPECT_TRUE(tools::kResolutionWedge[8]);
    // Counts the borders between runs of equal elements; the number of runs is one more. With 82
    // runs starting black the last one is white, which agrees with the white pixel expected at x =
    // 279 of the test card.
    int changes = 0;
    for (std::size_t i = 1; i < 240; ++i)
        changes += tools::kResolutionWedge[i] != tools::kResolutionWedge[i - 1];
    EXPECT_EQ(changes, 81);  // 82 runs
    // From element 210 on each element differs from its neighbour, so the last 30 are runs of
    // length one.
    for (std::size_t i = 210; i < 240; ++i)
        EXPECT_NE(tools::kResolutionWedge[i], tools::kResolutionWedge[i - 1]) << i;
}

TEST_F(TestCards, DrawnCardsHoldTheirPatternInEveryFormat) {
    const struct {
        uint16_t mode;
        uint8_t bytes;
    } formats[] = {{272, 2}, {273, 2}, {274, 3}, {274, 4}};
    for (const auto& f : formats) {
        ui::UseVideoMode(f.mode, f.bytes);
        // MonoColor is left out because its pixels depend on the MonoColour setting; it has its
        // own test below.
        for (const Card card : {Card::GrayStep, Card::ColorBar, Card::ColorTest, Card::TestCard,
                                Card::Resolution}) {
            tools::DrawCard(card);
            for (const PixelCase& c : kPixels) {
                if (c.card != card) continue;
                // The cast makes the byte count print as a number; a uint8_t would be streamed as
                // a character.
                SCOPED_TRACE(testing::Message() << f.mode << "/" << int(f.bytes) << " card "
                                                << int(card) << " x " << c.x << " y " << c.y);
                // Checks the pattern function by itself with unrounded colours, including the rows
                // that the callsign line covers on the screen.
                EXPECT_TRUE(tools::CardPixel(card, c.x, c.y, "005") == c.rgb);
                // Rows 13 to 42 may hold text on the screen. The case at y = 20, for example, is
                // checked through CardPixel alone.
                if (c.y >= 13 && c.y < 43) continue;  // under the callsign line
                // The expected colour goes through the current format too, so one table serves the
                // two-, three- and four-byte formats.
                const uint32_t want = Stored(c.rgb);
                EXPECT_EQ(ui::GetPixel(c.x, 182 + c.y), want);
            }
        }
    }
}

TEST_F(TestCards, DrawingLeavesTheDividerAndOtherRowsAlone) {
    ui::FillRect(0, 0, 639, 479, 10, 200, 30);
    // Read back rather than written as a constant, since the format may round the fill colour.
    const uint32_t mark = ui::GetPixel(319, 300);
    // All six cards, MonoColor included. The screen is not refilled between them, so a stray pixel
    // from one card is still seen after the next.
    for (int card = 0; card < 6; ++card) {
        tools::DrawCard(static_cast<Card>(card));
        for (int y = 0; y < 480; ++y) EXPECT_EQ(ui::GetPixel(319, y), mark) << y;
        // Rows 181 and 438 are the neighbours of the card's first and last rows, 182 and 437.
        for (int x = 0; x < 640; ++x) {
            EXPECT_EQ(ui::GetPixel(x, 181), mark) << x;
            EXPECT_EQ(ui::GetPixel(x, 438), mark) << x;
        }
        for (int y = 182; y < 438; ++y) EXPECT_EQ(ui::GetPixel(321, y), mark);
    }
}

TEST_F(TestCards, MonoColourRampsAndNoCallsign) {
    std::strcpy(core::g_program.CurrentCallsign, "DL1ABC");
    // The count of 4 copies the terminating zero along with the three characters, one each for
    // red, green and blue.
    std::memcpy(core::g_config.live.MonoColour, "+0-", 4);
    tools::BuildCallsignBlock("DL1ABC", tools::g_test_cards.callsign_block.data());
    ui::UseVideoMode(274, 4);
    tools::DrawCard(Card::MonoColor);
    // A plus rises with the row and a minus falls. Row 0 has red 0 and blue 255, row 255 the
    // reverse, and row 100 has red 100 (0x64) and blue 155 (0x9B), while the digit 0 keeps green
    // at 0.
    EXPECT_EQ(ui::GetPixel(0, 182), 0x0000FFu);
    EXPECT_EQ(ui::GetPixel(318, 437), 0xFF0000u);
    EXPECT_EQ(ui::GetPixel(100, 182 + 100), 0x64009Bu);
    // Each row one colour: nothing drawn over it.
    for (int y = 182; y < 438; ++y)
        for (int x = 1; x < 319; ++x) ASSERT_EQ(ui::GetPixel(x, y), ui::GetPixel(0, y)) << x << "," << y;
    std::memcpy(core::g_config.live.MonoColour, "005", 4);
    tools::DrawCard(Card::MonoColor);
    // Digits give the same level in every row: 5 is 0x8E in blue at the top as well as at the
    // bottom.
    EXPECT_EQ(ui::GetPixel(5, 182), 0x00008Eu);
    EXPECT_EQ(ui::GetPixel(300, 437), 0x00008Eu);
}

TEST_F(TestCards, CallsignLineOnTheOtherCards) {
    ui::UseVideoMode(274, 4);
    // DrawCard takes the callsign line from this prepared block, so the block has to be rebuilt
    // before drawing whenever the callsign changes.
    tools::BuildCallsignBlock("", tools::g_test_cards.callsign_block.data());
    tools::DrawCard(Card::Resolution);
    // Empty callsign: the line is all transparent cells.
    for (int x = 0; x < 319; ++x) ASSERT_EQ(ui::GetPixel(x, 182 + 20), x & 128 ? 0xFFFFFFu : 0u);
    tools::BuildCallsignBlock("DL1ABC", tools::g_test_cards.callsign_block.data());
    tools::DrawCard(Card::Resolution);
    int blue = 0;
    for (int y = 182; y < 182 + 40; ++y)
        for (int x = 0; x < 319; ++x) blue += ui::GetPixel(x, y) == 0x0202FEu;  // "009" in picture text
    // A loose lower limit: it shows that the callsign was drawn without tying the test to the
    // exact shape of the letters.
    EXPECT_GT(blue, 100);

}

TEST(TestCardTables, CallsignBlock) {
    uint8_t block[34];
    tools::BuildCallsignBlock("DL1ABC", block);
    // The 16 characters of markup are followed by a field of 16 and a semicolon, 33 in all. The
    // callsign starts after five underscores and the rest of the field is filled with underscores.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 33), "#SMALL #990,009#_____DL1ABC_____;");
    // The number sign and the control character each become an underscore, so a callsign cannot
    // bring in markup of its own. The literal is split because B would otherwise be read as a
    // further hex digit of the escape.
    tools::BuildCallsignBlock("A#\x01" "B", block);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 33), "#SMALL #990,009#_____A__B_______;");
}

TEST(TestCardTables, SelectionMoves) {
    // One key press: the state before it, the scan code, and the state expected after it. The
    // component is an index into mono, 0 to 2.
    struct Move {
        uint8_t card, component;
        const char* mono;
        int scan;
        uint8_t card_after, component_after;
        const char* mono_after;
    };
    // The cards form two rows of three, 0 to 2 above 3 to 5, so Up and Down move by three. On card
    // 2 Left and Right step through the components before leaving the card, while Up and Down
    // change the chosen character along the scale plus, 0 to 9, minus, and stop at its ends.
    const Move moves[] = {
        {0, 0, "005", tools::kRight, 1, 0, "005"},
        {1, 0, "005", tools::kRight, 2, 0, "005"},
        {1, 2, "005", tools::kRight, 2, 2, "005"},  // the component is kept
        {3, 0, "005", tools::kLeft, 2, 0, "005"},
        {2, 0, "005", tools::kRight, 2, 1, "005"},
        {2, 2, "005", tools::kRight, 3, 2, "005"},
        {5, 0, "005", tools::kRight, 5, 0, "005"},
        {3, 2, "005", tools::kLeft, 2, 2, "005"},
        {2, 1, "005", tools::kLeft, 2, 0, "005"},
        {2, 0, "005", tools::kLeft, 1, 0, "005"},
        {0, 0, "005", tools::kLeft, 0, 0, "005"},
        {0, 0, "005", tools::kDown, 3, 0, "005"},
        {1, 0, "005", tools::kDown, 4, 0, "005"},
        {3, 0, "005", tools::kDown, 3, 0, "005"},
        {5, 0, "005", tools::kUp, 2, 0, "005"},
        {4, 0, "005", tools::kUp, 1, 0, "005"},
        {0, 0, "005", tools::kUp, 0, 0, "005"},
        {2, 2, "005", tools::kUp, 2, 2, "006"},
        {2, 0, "905", tools::kUp, 2, 0, "-05"},
        {2, 0, "-05", tools::kUp, 2, 0, "-05"},
        {2, 1, "005", tools::kDown, 2, 1, "0+5"},
        {2, 1, "0+5", tools::kDown, 2, 1, "0+5"},
        {2, 0, "-05", tools::kDown, 2, 0, "905"},
        {2, 1, "0+5", tools::kUp, 2, 1, "005"},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(testing::Message() << int(m.card) << "/" << int(m.component) << " " << m.mono
                                        << " scan " << m.scan);
        uint8_t card = m.card, component = m.component;
        // MoveSelection edits the text in place, so it gets a writable copy instead of the string
        // literal.
        char mono[4];
        std::memcpy(mono, m.mono, 4);
        tools::MoveSelection(m.scan, &card, &component, mono);
        EXPECT_EQ(card, m.card_after);
        EXPECT_EQ(component, m.component_after);
        EXPECT_STREQ(mono, m.mono_after);
    }
}

// The hostile MonoColour measured in a mode_def.cfg: bytes 41 5A 23 7F, no zero.
TEST_F(TestCards, HostileMonoColourDrawsAndIsNotStoredUntouched) {
    const uint8_t hostile[4] = {0x41, 0x5A, 0x23, 0x7F};
    // The bytes go into the stored block, and TakeLiveCopies then derives the live value, which
    // falls back to 005. With no zero among them they must be copied and compared by length, not
    // as a string.
    std::memcpy(core::g_config.block.MonoColour, hostile, 4);
    core::TakeLiveCopies();
    ui::UseVideoMode(274, 4);
    EXPECT_STREQ(core::g_config.live.MonoColour, "005");
    // Two steps right lead from card 0 to card 2 with component 0 chosen; Up raises its digit from
    // 0 to 1, and Return draws the card.
    zt::Keys("Right Right Up Return");
    tools::TestCards();
    EXPECT_STREQ(core::g_config.live.MonoColour, "105");
    // Red digit 1 gives 0x1C and blue digit 5 gives 0x8E.
    EXPECT_EQ(ui::GetPixel(10, 182), 0x1C008Eu);
    // Puts the live value back to what the stored bytes yield, so that the next two checks see a
    // setting nobody has changed.
    std::memcpy(core::g_config.live.MonoColour, "005", 4);
    core::TakeLiveCopies();
    EXPECT_FALSE(core::StoreIfChanged());  // an untouched file is not rewritten
    EXPECT_EQ(std::memcmp(core::g_config.block.MonoColour, hostile, 4), 0);
}

TEST_F(TestCards, MenuKeys) {
    ui::UseVideoMode(274, 4);
    // Return draws the chosen card and the menu closes by itself.
    zt::Keys("Down Right Return");
    tools::TestCards();
    // Down leads from card 0 to 3 and Right to 4.
    EXPECT_EQ(tools::g_test_cards.card, 4);
    EXPECT_EQ(ui::GetPixel(5, 182), 0x646464u);
    EXPECT_FALSE(platform::KeyAvailable());
    // An extended key is not handed on as a letter: Down (scan 80, "P") stays in the menu.
    zt::Keys("Up Down Escape x");
    // The selection is kept between calls: Up goes from card 4 to 1 and Down back to 4. Escape
    // closes the menu, so x is still waiting for the caller.
    tools::TestCards();
    EXPECT_EQ(tools::g_test_cards.card, 4);
    EXPECT_EQ(platform::ReadKey(), 'x');
    // Tab and Shift-Tab hand over to Paint and Save; a menu letter goes back to the main loop.
    const struct {
        const char* keys;
        int pushed;
    } handovers[] = {{"Tab", 'P'}, {"Shift-Tab", 'S'}, {"w", 'w'}, {"L", 'L'}};
    for (const auto& h : handovers) {
        zt::Keys(h.keys);
        tools::TestCards();
        // The menu leaves its successor as a key for the caller to read. Menu letters keep their
        // case, as w and L show.
        EXPECT_EQ(platform::ReadKey(), h.pushed) << h.keys;
    }
    // The help window's wait takes a whole extended key.
    zt::Keys("F10 Up Escape y");
    // Up ends the help window and must not reach the menu, where it would move the selection from
    // card 4 to 1.
    tools::TestCards();
    EXPECT_EQ(tools::g_test_cards.card, 4);
    EXPECT_EQ(platform::ReadKey(), 'y');
}

TEST_F(TestCards, MenuRestoresTheScreenUnderIt) {
    ui::UseVideoMode(273, 2);
    // The filled area is larger than the region compared, columns 175 to 359 and rows 56 to 147,
    // so it reaches past every side of it.
    ui::FillRect(150, 40, 400, 170, 1, 2, 3);
    std::vector<uint32_t> before;
    for (int y = 56; y <= 147; ++y)
        for (int x = 175; x <= 359; ++x) before.push_back(ui::GetPixel(x, y));
    // Moving the selection makes the menu handle keys before it closes, and Escape leaves without
    // drawing a card.
    zt::Keys("Right Right Escape");
    tools::TestCards();
    std::size_t i = 0;
    // The loops run in the same order as those that filled before, since i merely counts along.
    for (int y = 56; y <= 147; ++y)
        for (int x = 175; x <= 359; ++x) ASSERT_EQ(ui::GetPixel(x, y), before[i++]) << x << "," << y;
}

}  // namespace
