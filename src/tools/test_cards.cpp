// The test cards: row generators, the resolution wedge, the previews, the
// selection mark and the menu's keys. Cards are written row by row through
// the RowBuffer with the receive pump run after each row.
#include "tools/test_cards.h"

#include <cstring>

#include "controls/function_keys.h"
#include "core/config.h"
#include "core/links.h"
#include "core/main_loop.h"
#include "core/state.h"
#include "platform/keyboard.h"
#include "rx/receive_control.h"
#include "tools/tool_keys.h"
#include "ui/popup.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace tools {

// Shared by the menu functions below. The card and component stay here after the menu closes, so
// the next opening starts on the last selection. area holds the saved screen's handle while the
// menu is open and 0xFFFF otherwise. callsign_block has to be built before DrawCard reads it,
// which TestCards does before its key loop.
TestCardState g_test_cards;
void ResetTestCards() {
    g_test_cards = TestCardState{};
}

namespace {

// Card row 0 lies on this screen row, so the 256 rows end on 437.
constexpr int kWindowTop = 182;

// Alternating runs from black: (count, length).
struct WedgeRuns {
    int count;
    int length;
};
// The colour goes on alternating from one entry to the next. The three runs of 8 are black, white,
// black, so the first run of 7 is white.
constexpr WedgeRuns kWedgeRuns[] = {
    { 3, 8},
    { 5, 7},
    { 6, 6},
    { 5, 5},
    { 7, 4},
    {10, 3},
    {16, 2},
    {30, 1},
};

constexpr int WedgeLength() {
    int total = 0;
    for (const WedgeRuns& r : kWedgeRuns) total += r.count * r.length;
    return total;
}
// MakeWedge does not check its index: a longer table would write past the array, a shorter one
// would leave a black tail.
static_assert(WedgeLength() == 240, "the wedge's runs fill its 240 elements");

constexpr std::array<bool, 240> MakeWedge() {
    std::array<bool, 240> w{};
    int at     = 0;
    bool white = false;
    for (const WedgeRuns& r : kWedgeRuns) {
        for (int n = 0; n < r.count; ++n) {
            for (int i = 0; i < r.length; ++i) w[static_cast<std::size_t>(at++)] = white;
            white = !white;
        }
    }
    return w;
}

// MoveSelection steps through this string by index, 0 for "+" up to 11 for "-", and stops at both
// ends.
constexpr char kLevelSteps[] = "+0123456789-";  // Up moves right, Down left

constexpr const char* kCaptions[6] = {
    "GRAY-STEP   ", "COLOR-BAR   ", "MONO-COLOR  ", "COLOR-TEST  ", "TEST_CARD   ", "RESOLUTION  ",
};

// The callsign goes to bytes 21 to 29, inside the run of underscores that starts at byte 16. The
// closing ";" is byte 32.
constexpr char kCallsignTemplate[] = "#SMALL #990,009#________________;";
static_assert(sizeof kCallsignTemplate - 1 == kCallsignBlockBytes);

// One literal holds five lines, each ended by a zero byte, the last by the literal's own. The
// count given to ShowHelp must match.
constexpr char kHelpLines[] =
    "      FILL HELP WINDOW     \0"
    " Use cursor keys to select \0"
    "a testcard. Press return to\0"
    "load it into the TX window.\0"
    "Press any key to continue..";

// The cast keeps only the low eight bits, so a caller must keep v within 0 to 255; 256 would come
// out black.
constexpr Rgb Grey(int v) {
    return Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)};
}
constexpr Rgb kWhite = Grey(255);
constexpr Rgb kBlack = Grey(0);

// The first matching test wins, so the order is the layering: header, checkered strips, the inner
// colour, grey and wedge bands, the side edges, then the white grid over grey. k and l are the
// 20-pixel column and the place in it.
Rgb TestCardPixel(int x, int y) {
    const int k = x / 20;
    const int l = x % 20;
    if (y <= 12) return Grey(100);
    // Rows 13 to 16 fold onto v = 0, which makes the upper checkered strip eight rows high, 13 to
    // 20.
    const int v = y <= 16 ? 0 : y - 17;
    const int band = v / 20;
    if (v <= 3) return (k & 1) == 0 ? kBlack : kWhite;
    if (v >= 232) return (k & 1) == 0 ? kWhite : kBlack;
    // Columns 2 to 13 are x = 40 to 279, the 240 pixels of the wedge, so the index x - 40 below
    // stays within the table.
    if (k >= 2 && k <= 13) {
        if (band == 2 || band == 3) {
            // Bit 0 of k is not used, so each colour is two columns wide: 2 and 3 blue, 4 and 5
            // red, 6 and 7 magenta, up to 12 and 13 yellow.
            return Rgb{static_cast<uint8_t>((k & 4) != 0 ? 255 : 0),
                       static_cast<uint8_t>((k & 8) != 0 ? 255 : 0),
                       static_cast<uint8_t>((k & 2) != 0 ? 255 : 0)};
        }
        // Twelve greys in steps of 21, from 0 at column 2 to 231 at column 13.
        if (band == 5 || band == 6) return Grey(21 * k - 42);
        if (band == 8 || band == 9) return kResolutionWedge[static_cast<std::size_t>(x - 40)] ? kWhite : kBlack;
    }
    // The side edges come before the grid, whose white rows would otherwise run through their
    // black blocks. The right edge has the opposite phase of the left.
    if (x <= 6) return (band & 1) != 0 ? kWhite : kBlack;
    if (x >= 311) return (band & 1) == 0 ? kWhite : kBlack;
    // Row 19 of a band and row 0 of the next are both white, so inner grid lines are two pixels
    // thick.
    const int h = v - 20 * band;
    if (h == 0 || h == 19) return kWhite;
    if ((l == 0 || l == 19) && k >= 1 && k <= 14) return kWhite;
    // These two columns double the outermost vertical lines at x = 20 and x = 299, which the test
    // above leaves one pixel wide.
    if (x == 19 || x == 300) return kWhite;
    return Grey(100);
}

}  // namespace

const std::array<bool, 240> kResolutionWedge = MakeWedge();

uint8_t CardDigitLevel(char c) {
    static constexpr uint8_t kLevels[10] = {0, 28, 57, 85, 114, 142, 170, 199, 227, 255};
    return c >= '0' && c <= '9' ? kLevels[c - '0'] : 0;
}

uint8_t MonoStartLevel(char c) {
    if (c == '-') return 255;
    if (c == '+') return 0;
    return CardDigitLevel(c);
}

namespace {
// With rows from 0 to 255 a "+" climbs from 0 to 255 and a "-" falls from 255 to 0 without
// wrapping. A digit keeps its level on every row.
uint8_t MonoLevel(char c, int rows) {
    const uint8_t start = MonoStartLevel(c);
    if (c == '+') return static_cast<uint8_t>(start + rows);
    if (c == '-') return static_cast<uint8_t>(start - rows);
    return start;
}
}  // namespace

Rgb CardPixel(Card card, int x, int y, const char* mono) {
    switch (card) {
        case Card::GrayStep: {
            // Steps of 35 columns, each 32 levels up. From x = 280 the sum reaches 256 or more (x
            // = 318 gives 288), and the limit below keeps that white.
            int level = ((x * 256) / 280) & ~31;
            return Grey(level > 255 ? 255 : level);
        }
        case Card::ColorBar: {
            // t runs from 0 to 255 and its top three bits pick one of eight bars. At x = 100, t is
            // 80, only bit 64 is set, and the bar is red.
            const int t = (x * 256) / 319;
            return Rgb{static_cast<uint8_t>((t & 64) != 0 ? 255 : 0),
                       static_cast<uint8_t>((t & 128) != 0 ? 255 : 0),
                       static_cast<uint8_t>((t & 32) != 0 ? 255 : 0)};
        }
        case Card::MonoColor:
            return Rgb{MonoLevel(mono[0], y), MonoLevel(mono[1], y), MonoLevel(mono[2], y)};
        case Card::ColorTest: {
            // Columns 256 to 318 are a grey ramp down the rows. Taking them out first also keeps x
            // within a byte for the level below.
            if (x >= 256) return Grey(y);
            const auto level = static_cast<uint8_t>(x);
            if (y <= 88) return Rgb{level, 0, 0};
            if (y <= 177) return Rgb{0, level, 0};
            return Rgb{0, 0, level};
        }
        case Card::TestCard:
            return TestCardPixel(x, y);
        case Card::Resolution:
            // Eight strips of 32 rows, each testing one bit of x. Row 100 is in strip 3 and tests
            // bit 4, giving runs of 16 pixels; the bottom strip alternates at every pixel.
            return (x & (1 << (7 - y / 32))) != 0 ? kWhite : kBlack;
    }
    return kBlack;
}

Rgb PreviewPixel(Card card, int x, int r) {
    auto bars = [](int col) {
        return Rgb{static_cast<uint8_t>((col & 8) != 0 ? 255 : 0),
                   static_cast<uint8_t>((col & 16) != 0 ? 255 : 0),
                   static_cast<uint8_t>((col & 4) != 0 ? 255 : 0)};
    };
    switch (card) {
        case Card::GrayStep:
            return Grey((x & ~3) * 8);
        case Card::ColorBar:
            return bars(x);
        case Card::ColorTest: {
            // Both ramps start above black so that they end on 248: the grey runs from 64 to 248
            // down the 24 rows, the colours from 48 to 248 across columns 0 to 25.
            if (x >= 26) return Grey((r + 8) * 8);
            const auto level = static_cast<uint8_t>((x + 6) * 8);
            if (r <= 7) return Rgb{level, 0, 0};
            if (r <= 15) return Rgb{0, level, 0};
            return Rgb{0, 0, level};
        }
        case Card::TestCard:
            // Neither 31 nor 23 is a multiple of 4, so the right and bottom lines of the grid need
            // tests of their own.
            if (x % 4 == 0 || x == 31 || r % 4 == 0 || r == 23) return kWhite;
            if (x >= 4 && x <= 26 && r >= 4 && r <= 8) return bars(x);
            if (x >= 4 && x <= 26 && r >= 14 && r <= 18) return Grey((x & ~3) * 8);
            return kBlack;
        case Card::Resolution: {
            // The first strip has six rows with runs of 16. The next ones are five rows each with
            // runs of 8, 4 and 2, and the last three rows alternate at every pixel.
            const int mask = r < 6 ? 16 : 16 >> ((r - 6) / 5 + 1);
            return (x & mask) != 0 ? kWhite : kBlack;
        }
        case Card::MonoColor:
            break;
    }
    return kBlack;
}

// The cards form two rows of three. On MONO-COLOR, Left and Right walk through the components
// before they leave the card, and Up and Down change a character instead of moving.
bool MoveSelection(int scan, uint8_t* card, uint8_t* component, char* mono) {
    const bool on_mono = *card == static_cast<uint8_t>(Card::MonoColor);
    // component indexes mono below, so a value out of range is set back before it is used.
    if (*component > 2) *component = 0;
    switch (scan) {
        case kRight:
            if (on_mono && *component < 2) {
                ++*component;
            } else if (*card < 5) {
                ++*card;  // the component is kept, also on MONO-COLOR
            }
            return false;
        case kLeft:
            if (on_mono && *component > 0) {
                --*component;
            } else if (*card > 0) {
                --*card;
            }
            return false;
        case kUp:
        case kDown: {
            if (on_mono) {
                const char* at = std::strchr(kLevelSteps, mono[*component]);
                // strchr also finds the terminator when the character is zero, hence the second
                // test. A character not in the steps counts as "0", so Up turns it into "1".
                int i          = at != nullptr && *at != '\0' ? static_cast<int>(at - kLevelSteps) : 1;
                const int next = scan == kUp ? (i < 11 ? i + 1 : 11) : (i > 0 ? i - 1 : 0);
                // At either end the step gives the same character; the result is then false and
                // the caller skips redrawing.
                const bool changed = mono[*component] != kLevelSteps[next];
                mono[*component]   = kLevelSteps[next];
                return changed;
            }
            if (scan == kUp && *card >= 3) *card = static_cast<uint8_t>(*card - 3);
            // Card 2 does not get here, as its Up and Down were handled above. Up from RESOLUTION
            // still leads to it.
            if (scan == kDown && *card <= 1) *card = static_cast<uint8_t>(*card + 3);
            return false;
        }
        default:
            return false;
    }
}

// block needs kCallsignBlockBytes + 1 bytes, as a zero goes after the text. Copying the whole
// template first clears what a longer callsign left behind.
void BuildCallsignBlock(const char* callsign, uint8_t* block) {
    std::memcpy(block, kCallsignTemplate, kCallsignBlockBytes);
    block[kCallsignBlockBytes] = 0;
    for (int i = 0; i < 9 && callsign[i] != '\0'; ++i) {
        const auto c = static_cast<uint8_t>(callsign[i]);
        // Only characters with a picture glyph; a "#" would end the line's text.
        block[21 + i] = c >= 32 && c <= 126 && c != '#' ? c : '_';
    }
}

void DrawCard(Card card) {
    const char* mono = core::g_config.live.MonoColour;
    for (int y = 0; y < kCardRows; ++y) {
        if (card == Card::MonoColor) {
            // This card has one colour per row, so the pixel at x = 0 stands for the whole line.
            const Rgb c = CardPixel(card, 0, y, mono);
            ui::DrawHLine(0, kCardColumns - 1, kWindowTop + y, c.r, c.g, c.b);
        } else {
            // The write position starts at 0 for each row and is passed from one append to the
            // next.
            int at = 0;
            for (int x = 0; x < kCardColumns; ++x) {
                const Rgb c = CardPixel(card, x, y, mono);
                at          = ui::AppendRowColour(at, c.r, c.g, c.b);
            }
            ui::WriteRow(kWindowTop + y, 0, kCardColumns);
        }
        rx::DisplayPump();
    }
    ui::TextCursor = ui::TextPoint{140, 160};
    ui::DrawText(kCaptions[static_cast<int>(card)], ui::kLabelFont, 0);
    if (card != Card::MonoColor) {
        ui::DrawOverlayText(g_test_cards.callsign_block.data(), kCallsignBlockBytes);
    }
}

namespace {

// Each preview lies 4 pixels right of and 5 below the corner MarkFrame computes for the same card,
// so the two must change together.
constexpr int kPreviewX[6] = {186, 231, 276, 186, 231, 276};
constexpr int kPreviewY[6] = {70, 70, 70, 110, 110, 110};

// Takes exactly three characters and ends them itself, so MonoColour needs no terminator here.
void DrawMonoCharacters() {
    char text[4];
    std::memcpy(text, core::g_config.live.MonoColour, 3);
    text[3]        = '\0';
    ui::TextCursor = ui::TextPoint{322, 85};
    ui::DrawText(text, ui::kSmallFont, 4);
}

void DrawMonoSwatch() {
    const char* mono = core::g_config.live.MonoColour;
    uint8_t level[3];
    for (int i = 0; i < 3; ++i) level[i] = MonoStartLevel(mono[i]);
    for (int r = 70; r <= 93; ++r) {
        ui::DrawHLine(276, 307, r, level[0], level[1], level[2]);
        for (int i = 0; i < 3; ++i) {
            // Steps of 11 bring a "+" to 253 and a "-" to 2 on the last of the 24 rows. The step
            // after that wraps but is not drawn.
            if (mono[i] == '+') level[i] = static_cast<uint8_t>(level[i] + 11);
            if (mono[i] == '-') level[i] = static_cast<uint8_t>(level[i] - 11);
        }
    }
}

void DrawPreviews() {
    for (int c = 0; c < 6; ++c) {
        // PreviewPixel gives only black for this card; DrawMonoSwatch draws it from the current
        // characters.
        if (c == static_cast<int>(Card::MonoColor)) continue;
        for (int r = 0; r < 24; ++r) {
            for (int x = 0; x < 32; ++x) {
                const Rgb p = PreviewPixel(static_cast<Card>(c), x, r);
                ui::PutPixel(kPreviewX[c] + x, kPreviewY[c] + r, p.r, p.g, p.b);
            }
        }
    }
    ui::TextCursor = ui::TextPoint{322, 72};
    ui::DrawText("RGB", ui::kSmallFont, 3);
    DrawMonoCharacters();
    DrawMonoSwatch();
}

ui::FrameRecord MarkFrame(int card, uint8_t style) {
    ui::FrameRecord f;
    f.x      = static_cast<int16_t>(182 + 45 * (card % 3));
    f.y      = static_cast<int16_t>(card < 3 ? 65 : 105);
    // The wider frame also takes in the "RGB" label and the characters at x = 322, right of the
    // swatch.
    f.width  = static_cast<int16_t>(card == static_cast<int>(Card::MonoColor) ? 77 : 41);
    f.height = 34;
    f.style  = style;
    f.bevel  = 1;
    return f;
}

// Fades the old frame before drawing the new one. When only the component moved both are the same
// frame, and the other order would leave it faint. A negative old_card means there is nothing to
// fade.
void DrawMark(int old_card) {
    const TestCardState& s = g_test_cards;
    if (old_card >= 0) ui::DrawFrame(MarkFrame(old_card, ui::kFrameFaint));
    ui::DrawHLine(322, 343, 93, 128, 128, 128);
    ui::DrawFrame(MarkFrame(s.card, ui::kFrameSunken));
    if (s.card == static_cast<uint8_t>(Card::MonoColor)) {
        const int n = s.component;
        ui::DrawHLine(322 + 7 * n, 327 + 7 * n, 93, n == 0 ? 255 : 0, n == 1 ? 255 : 0,
                      n == 2 ? 255 : 0);
    }
}

void CloseMenu() {
    ui::RestoreArea(g_test_cards.area);
    g_test_cards.area = 0xFFFF;
    DrawMenuBarButton(3, false);
}

enum class Next : uint8_t { Stay, Close };

// Close means CloseMenu has already run here, so the caller just returns; closing again would
// restore with no saved area.
Next ExtendedKey(int code) {
    TestCardState& s = g_test_cards;
    switch (code) {
        case kShiftTab:
            CloseMenu();
            platform::PushBackKey('S');
            return Next::Close;
        case kF10:
            ShowHelp(kHelpLines, 152, 54, 5);
            return Next::Stay;
        case kUp:
        case kDown:
        case kLeft:
        case kRight: {
            // MoveSelection changes s.card in place, so the old card is kept for DrawMark to fade.
            const int old = s.card;
            if (MoveSelection(code, &s.card, &s.component, core::g_config.live.MonoColour)) {
                DrawMonoCharacters();
                DrawMonoSwatch();
            }
            DrawMark(old);
            return Next::Stay;
        }
        default: {
            const int f = core::FilterExtendedKey(code);
            if ((f & core::kFunctionKeyBit) != 0) {
                controls::handleFunctionKey(code);
                // A key that needs a repaint takes the menu off the screen first, then pushes back
                // the letter that opens it.
                if ((f & core::kRepaintBit) != 0) {
                    CloseMenu();
                    platform::PushBackKey('f');
                    return Next::Close;
                }
            }
            return Next::Stay;
        }
    }
}

}  // namespace

void TestCards() {
    TestCardState& s = g_test_cards;
    // The card indexes tables of six entries and the component one of three, so both are limited
    // before anything is drawn.
    if (s.card > 5) s.card = 0;
    if (s.component > 2) s.component = 0;
    s.area = OpenToolPanel(3, 175, 359, 147);
    DrawMark(-1);
    DrawPreviews();
    BuildCallsignBlock(core::g_program.CurrentCallsign, s.callsign_block.data());
    for (;;) {
        const int key = rx::WaitKey();
        if (key == kEscape) {
            CloseMenu();
            return;
        }
        // A zero announces an extended key, whose code is the next one read.
        if (key == 0) {
            if (ExtendedKey(rx::WaitKey()) == Next::Close) return;
            if (platform::BreakFlag.load() != 0) {
                CloseMenu();
                return;
            }
            continue;
        }
        if (key == kReturn) {
            // The menu is left through the pushed-back Escape on the next pass. Return itself
            // still goes on to the hand-off and letter action below.
            DrawCard(static_cast<Card>(s.card));
            platform::PushBackKey(kEscape);
        } else if (key == kTab) {
            CloseMenu();
            platform::PushBackKey('P');
            return;
        } else if (key == '1' && core::g_links.save_screen_bmp != nullptr) {
            core::g_links.save_screen_bmp();
        }
        // The menu is already open, so its own letter is dropped before it can reach the hand-off.
        if (key == 'F' || key == 'f') continue;
        if (core::MenuLetterHandOff(key) == 1) {
            CloseMenu();
            return;
        }
        core::LetterAction(key);
    }
}

}  // namespace tools
