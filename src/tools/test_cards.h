// The six test cards of the "Fill " menu: the selection window with its
// previews, the keys, and each card's rows as a pure function of (card, x, y)
// drawn into the TX-window with the callsign line on top.
#pragma once

#include <array>
#include <cstdint>

namespace tools {

enum class Card : uint8_t {
    GrayStep   = 0,
    ColorBar   = 1,
    MonoColor  = 2,
    ColorTest  = 3,
    TestCard   = 4,
    Resolution = 5,
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr int kCardColumns = 319;  // x = 0 .. 318
inline constexpr int kCardRows    = 256;
inline constexpr int kCallsignBlockBytes = 33;

struct TestCardState {
    uint8_t card      = 0;  // 0 .. 5
    uint8_t component = 0;  // MONO-COLOR: 0 red, 1 green, 2 blue
    uint16_t area     = 0xFFFF;
    std::array<uint8_t, kCallsignBlockBytes + 1> callsign_block{};
};
extern TestCardState g_test_cards;
void ResetTestCards();  // g_test_cards = TestCardState{}

// The resolution wedge: 240 elements, true for white.
extern const std::array<bool, 240> kResolutionWedge;

// Level of a colour character for the cards ("0".."9"; others 0).
uint8_t CardDigitLevel(char c);
// MONO-COLOR start level of a character ("-" 255, "+" 0, digits).
uint8_t MonoStartLevel(char c);

// The pixel of card at column x (0-318) and window row y (0-255); mono is
// MonoColour's three characters (MONO-COLOR only).
Rgb CardPixel(Card card, int x, int y, const char* mono);
// The 32 x 24 preview of cards other than MONO-COLOR at column x, row r.
Rgb PreviewPixel(Card card, int x, int r);

// A selection move: the state after a cursor key (72 Up, 80 Down, 75 Left,
// 77 Right) on (card, component), with MonoColour changed in place by Up/Down
// on MONO-COLOR. Returns true when MonoColour changed.
bool MoveSelection(int scan, uint8_t* card, uint8_t* component, char* mono);

// The callsign line's picture-text block for a callsign.
void BuildCallsignBlock(const char* callsign, uint8_t* block);

// Draws the card into the TX-window row by row, pumping the receiver, with
// its caption and (except MONO-COLOR) the callsign line.
void DrawCard(Card card);

// The "Fill " menu, opened by F or f.
void TestCards();

}  // namespace tools
