// Buttons, frames, lamps and the line marker; saved areas and outlines with
// their fallbacks; pop-up sizes; and the dialogs' key decisions, results and
// redraws, fed from a scripted key wait.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/memory.h"
#include "platform/xms.h"
#include "store/image_store.h"
#include "ui/dialogs.h"
#include "ui/popup.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace {

// Same 0x00RRGGBB form that GetPixel returns, so expected colours can be compared directly. Each
// channel must be below 256.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }
// This is the colour 11, 22, 33 that SetUp fills the screen with; the two have to change together.
constexpr uint32_t kBackdrop = 0x0B1621;
// Both the face of a popup and the colour painted when a saved area cannot be brought back.
constexpr uint32_t kGrey = 0x808080;

// Collects pixels row by row with both corners included. In a copy of the full screen, pixel (x,
// y) is therefore at y * 640 + x, which several tests use to look up single pixels.
std::vector<uint32_t> Area(int x1, int y1, int x2, int y2) {
    std::vector<uint32_t> v;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) v.push_back(ui::GetPixel(x, y));
    return v;
}

// Distinct channels per pixel over the whole screen.
void PaintPattern(uint32_t seed) {
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // Neighbouring pixels differ, so an area put back one pixel off would be seen. The
            // channels wrap at 256: at (10, 10) with seed 1, v is 201 and the colour is 201, 50,
            // 91. Different seeds give each test its own picture.
            const uint32_t v = static_cast<uint32_t>(x * 13 + y * 7) + seed;
            ui::PutPixel(x, y, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 2),
                         static_cast<uint8_t>(v * 3));
        }
}

// Keys for the dialogs; a hook runs before each key is handed out.
std::deque<int> g_keys;
int g_keys_read = 0;
// Receives the number of keys read before this one. It runs while the dialog waits, so it can look
// at the screen as the user would see it or raise the break flag at a chosen moment.
std::function<void(int)> g_on_key;
// Stands in for the keyboard. A special key takes two reads, first 0 and then its scan code, so
// Right is scripted as 0, 77 and counts as two in g_keys_read.
int ScriptedKey() {
    if (g_on_key) g_on_key(g_keys_read);
    ++g_keys_read;
    if (g_keys.empty()) return 27;   // never hang: an exhausted script escapes
    const int k = g_keys.front();
    g_keys.pop_front();
    return k;
}

// Gives every test the 4-byte mode, a plain backdrop, empty popup and marker state, a store of
// default size and an empty key script. TearDown takes the script away and restores the store
// size, so nothing scripted or starved here reaches another suite.
class Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        ui::UseVideoMode(274, 4);
        ui::ResetTextState();
        ui::ResetPopupState();
        ui::ResetLineMarker();
        ui::ResetLampStates();
        // The capacity has to be set before the state is reset and detected again, as detection is
        // what picks up the new size.
        platform::SetXmsCapacityKb(platform::kXmsDefaultKb);
        store::ResetXmsState();
        store::XmsDetect();
        ui::FillRect(0, 0, 639, 479, 11, 22, 33);
        g_keys.clear();
        g_keys_read = 0;
        // Hooks often capture a test's local variables by reference, so an old one must be gone
        // before another test reads a key.
        g_on_key = nullptr;
        ui::SetDialogKeyWait(&ScriptedKey);
        ui::SetDialogBreakAction(nullptr);
        platform::BreakFlag.store(0);
    }
    void TearDown() override {
        ui::SetDialogKeyWait(nullptr);
        platform::BreakFlag.store(0);
        ui::ResetPopupState();
        platform::SetXmsCapacityKb(platform::kXmsDefaultKb);
        store::ResetXmsState();
    }
    // Changes the store size in the middle of a test, in the same order as SetUp. Zero leaves no
    // store at all, and a small value makes larger saves fail.
    void UseStore(uint32_t kb) {
        platform::SetXmsCapacityKb(kb);
        store::ResetXmsState();
        store::XmsDetect();
    }
};

// Style 1 is raised with a filled face, 4 is raised without a fill, 2 and 3 are sunken without a
// fill, and 0 and 9 draw nothing. Unfilled buttons let the backdrop show through between their
// edges.
TEST_F(Widgets, ButtonBevelsFillAndLabel) {
    struct Case {
        uint8_t style;
        uint32_t top_left, bottom_right, face;
    };
    const uint32_t light = Rgb(120, 120, 180), dark = Rgb(40, 40, 80), face = Rgb(80, 80, 140);
    const Case cases[] = {
        {1, light, dark, face},
        {4, light, dark, kBackdrop},
        {2, dark, light, kBackdrop},
        {3, dark, light, kBackdrop},
        {0, kBackdrop, kBackdrop, kBackdrop},
        {9, kBackdrop, kBackdrop, kBackdrop},
    };
    for (const Case& c : cases) {
        ui::FillRect(0, 0, 639, 479, 11, 22, 33);
        // Starts at (10, 10), 40 wide and 20 high, so the last pixel is (49, 29). The bevel is two
        // pixels thick, which leaves x 12 to 47 and y 12 to 27 as the face. The label is empty so
        // that no text covers the samples.
        ui::ButtonRecord b{10, 10, 40, 20, c.style, 2, 0, 0, 0, ""};
        ui::DrawButton(b);
        EXPECT_EQ(ui::GetPixel(10, 10), c.top_left) << int(c.style);
        EXPECT_EQ(ui::GetPixel(11, 11), c.top_left) << int(c.style);
        EXPECT_EQ(ui::GetPixel(49, 29), c.bottom_right) << int(c.style);
        EXPECT_EQ(ui::GetPixel(48, 28), c.bottom_right) << int(c.style);
        // Corners shared by the passes go to the later (bottom, right) edges.
        EXPECT_EQ(ui::GetPixel(49, 10), c.bottom_right) << int(c.style);
        EXPECT_EQ(ui::GetPixel(10, 29), c.bottom_right) << int(c.style);
        EXPECT_EQ(ui::GetPixel(12, 12), c.face) << int(c.style);
        EXPECT_EQ(ui::GetPixel(47, 27), c.face) << int(c.style);
        EXPECT_EQ(ui::GetPixel(50, 30), kBackdrop);
    }
}

// Bit 7 of the style asks for the underline and is separate from the bevel kind in the lower bits,
// so 0x80 has no edges at all.
TEST_F(Widgets, KindZeroWithBitSevenDrawsOnlyLabelAndUnderline) {
    ui::ButtonRecord b{100, 100, 60, 20, 0x80, 2, 1, 5, 3, "Tx"};
    ui::DrawButton(b);
    EXPECT_EQ(ui::GetPixel(100, 100), kBackdrop);
    EXPECT_EQ(ui::GetPixel(159, 119), kBackdrop);
    // The label starts 5 pixels into the button, and its two characters move the cursor 9 pixels
    // each.
    EXPECT_EQ(ui::TextCursor.x, 105 + 18) << "cursor after the label";
    // The line is 9 pixels long, the width of one character, so only the first letter is
    // underlined.
    for (int x = 105; x <= 113; ++x) EXPECT_EQ(ui::GetPixel(x, 116), Rgb(255, 255, 0)) << x;
    EXPECT_EQ(ui::GetPixel(114, 116), kBackdrop);
    EXPECT_EQ(ui::GetPixel(105, 105), Rgb(80, 80, 140)) << "label box of scheme 1";
    // Without bit 7, no underline.
    ui::FillRect(0, 0, 639, 479, 11, 22, 33);
    b.style = 0;
    ui::DrawButton(b);
    EXPECT_EQ(ui::GetPixel(105, 116), kBackdrop);
}

TEST_F(Widgets, FrameStylesAndOutline) {
    struct Case {
        uint8_t style;
        uint32_t tl, br;
    };
    // Unlike buttons, frames always draw something: the unlisted styles 0 and 7 give black edges
    // and not the backdrop. Style 5 is dark at the top left and popup grey at the bottom right,
    // which the choice dialog uses for a mark that was left.
    const Case cases[] = {{1, 0xC0C0C0, 0x404040}, {3, 0x404040, 0xC0C0C0},
                          {5, 0x404040, 0x808080}, {0, 0, 0}, {7, 0, 0}};
    for (const Case& c : cases) {
        ui::FillRect(0, 0, 639, 479, 11, 22, 33);
        // A width of 10 and a height of 8 from (20, 30) end at (29, 37). The edge is one pixel
        // thick, so (21, 31) is already inside.
        ui::DrawFrame(ui::FrameRecord{20, 30, 10, 8, c.style, 1});
        EXPECT_EQ(ui::GetPixel(20, 30), c.tl);
        EXPECT_EQ(ui::GetPixel(29, 37), c.br);
        EXPECT_EQ(ui::GetPixel(21, 31), kBackdrop) << "no fill";
    }
    // This one takes two inclusive corners instead of a width and height, so it covers 3 by 4
    // pixels.
    ui::DrawOutlineRect(200, 200, 202, 203, 1, 2, 3);
    EXPECT_EQ(ui::GetPixel(200, 200), Rgb(1, 2, 3));
    EXPECT_EQ(ui::GetPixel(202, 203), Rgb(1, 2, 3));
    EXPECT_EQ(ui::GetPixel(201, 201), kBackdrop);
}

TEST_F(Widgets, LampsAtTheirTablePositions) {
    // A lamp covers 11 by 7 pixels: a one-pixel sunken frame around a 9 by 5 light. The light
    // edges are drawn over the dark ones, which is why the top right and bottom left corners are
    // light.
    for (int n = 0; n < ui::kLampCount; ++n) {
        const int x = ui::LampTable[static_cast<size_t>(n)].x, y = ui::LampTable[static_cast<size_t>(n)].y;
        ui::DrawLamp(n, 32, 255, 32);
        EXPECT_EQ(ui::GetPixel(x, y), Rgb(40, 40, 80)) << n;
        EXPECT_EQ(ui::GetPixel(x, y + 5), Rgb(40, 40, 80)) << n;
        EXPECT_EQ(ui::GetPixel(x + 10, y), Rgb(120, 120, 180)) << n;
        EXPECT_EQ(ui::GetPixel(x, y + 6), Rgb(120, 120, 180)) << n;
        EXPECT_EQ(ui::GetPixel(x + 1, y + 1), Rgb(32, 255, 32)) << n;
        EXPECT_EQ(ui::GetPixel(x + 9, y + 5), Rgb(32, 255, 32)) << n;
        EXPECT_EQ(ui::GetPixel(x + 11, y + 3), kBackdrop) << n;
        ui::ClearLamp(n, 80, 80, 140);
        // ClearLamp has to cover the frame as well as the light, all 11 * 7 = 77 pixels.
        EXPECT_EQ(Area(x, y, x + 10, y + 6), std::vector<uint32_t>(77, Rgb(80, 80, 140))) << n;
    }
    const auto before = Area(0, 0, 639, 479);
    // Numbers outside the lamp table are ignored, both above and below.
    ui::DrawLamp(10, 1, 1, 1);
    ui::DrawLamp(-1, 1, 1, 1);
    EXPECT_EQ(Area(0, 0, 639, 479), before);
}

// The marker for line n is centred on row 182 + n: three pixels in column 319 and one in column
// 320. Moving it first paints the old place dark grey and then draws the new one in green.
TEST_F(Widgets, LineMarkerMovesAndSkipsTheSameLine) {
    ui::MoveLineMarker(0);
    EXPECT_EQ(ui::GetPixel(319, 181), Rgb(0, 255, 0));
    EXPECT_EQ(ui::GetPixel(319, 182), Rgb(0, 255, 0));
    EXPECT_EQ(ui::GetPixel(320, 182), Rgb(0, 255, 0));
    EXPECT_EQ(ui::GetPixel(319, 183), Rgb(0, 255, 0));
    EXPECT_EQ(ui::GetPixel(320, 181), kBackdrop);
    EXPECT_EQ(ui::GetPixel(320, 437), Rgb(64, 64, 64)) << "old marker at 255 erased";
    ui::MoveLineMarker(100);
    EXPECT_EQ(ui::GetPixel(319, 181), Rgb(64, 64, 64));
    EXPECT_EQ(ui::GetPixel(320, 182), Rgb(64, 64, 64));
    EXPECT_EQ(ui::GetPixel(319, 282), Rgb(0, 255, 0));
    // Spoils one marker pixel on purpose. If the next call drew the marker again, this pixel would
    // turn green.
    ui::PutPixel(319, 282, 9, 9, 9);
    ui::MoveLineMarker(100);
    EXPECT_EQ(ui::GetPixel(319, 282), Rgb(9, 9, 9)) << "same line draws nothing";
    EXPECT_EQ(ui::g_line_marker.last_line, 100);
}

struct Format {
    // A separate type from the Format of the video tests. Both sit in unnamed namespaces, so the
    // two do not clash.
    uint16_t mode;
    uint8_t bytes;
};

// Saves work as a stack: the inner one is restored before the outer one, and each restore frees
// its block. The same nesting is run in all four formats.
TEST_F(Widgets, SavedAreasRoundTripInEveryFormatAndNest) {
    for (Format f : {Format{272, 2}, Format{273, 2}, Format{274, 3}, Format{274, 4}}) {
        ui::UseVideoMode(f.mode, f.bytes);
        PaintPattern(3);
        const auto screen = Area(0, 0, 639, 479);
        const uint32_t blocks = platform::XmsBlockCount();
        const uint16_t outer = ui::SaveArea(100, 50, 400, 300);
        ASSERT_NE(outer, ui::kNoArea);
        // The block size follows from the pixel count and not from the format: 301 * 251 = 75551
        // pixels at 250 per KB, rounded up, gives 303 in every mode.
        EXPECT_EQ(platform::XmsBlockKb(outer), (301u * 251u + 249u) / 250u);
        ui::FillRect(100, 50, 400, 300, 1, 2, 3);
        const uint16_t inner = ui::SaveArea(0, 0, 639, 479);
        ASSERT_NE(inner, ui::kNoArea);
        ui::FillRect(0, 0, 639, 479, 200, 0, 0);
        ui::RestoreArea(inner);
        ui::RestoreArea(outer);
        EXPECT_EQ(Area(0, 0, 639, 479), screen) << f.mode << "/" << int(f.bytes);
        EXPECT_EQ(platform::XmsBlockCount(), blocks);
        EXPECT_EQ(ui::g_popup.depth, 0);
    }
}

// A save that gets no memory still goes on the stack with its rectangle. The restore can then
// paint exactly that rectangle grey, so the popup disappears even though what was below it is
// lost.
TEST_F(Widgets, RestoreWithoutABlockPaintsExactlyTheSavedRectangle) {
    UseStore(0);
    const uint16_t h = ui::SaveArea(10, 20, 30, 40);
    EXPECT_EQ(h, ui::kNoArea);
    EXPECT_EQ(ui::g_popup.depth, 1);
    ui::RestoreArea(h);
    // Both corners count, so 10 to 30 and 20 to 40 make 21 by 21 pixels; the four checks below
    // sample just outside each edge.
    EXPECT_EQ(Area(10, 20, 30, 40), std::vector<uint32_t>(21 * 21, kGrey));
    EXPECT_EQ(ui::GetPixel(9, 20), kBackdrop);
    EXPECT_EQ(ui::GetPixel(31, 40), kBackdrop);
    EXPECT_EQ(ui::GetPixel(10, 19), kBackdrop);
    EXPECT_EQ(ui::GetPixel(30, 41), kBackdrop);
    EXPECT_EQ(ui::g_popup.depth, 0);
    // A store too small for the area: the same fallback.
    UseStore(2);
    // 10000 pixels need 40 KB at 250 per KB, far more than the 2 KB there are.
    ui::RestoreArea(ui::SaveArea(0, 0, 99, 99));
    EXPECT_EQ(ui::GetPixel(99, 99), kGrey);
}

// The stack holds four saves. The fifth and sixth get no handle, and giving back their empty
// handles must not take one of the four real saves off the stack.
TEST_F(Widgets, SavesPastTheStackDepthDisturbNoOtherSave) {
    PaintPattern(1);
    const auto screen = Area(0, 0, 639, 479);
    std::vector<uint16_t> handles;
    // Each area starts 10 pixels further right and overlaps the one before. The last one kept,
    // number 3, covers x 30 to 80.
    for (int i = 0; i < 6; ++i) handles.push_back(ui::SaveArea(10 * i, 0, 10 * i + 50, 50));
    EXPECT_EQ(handles[4], ui::kNoArea);
    EXPECT_EQ(handles[5], ui::kNoArea);
    ui::FillRect(0, 0, 200, 60, 0, 0, 0);
    // Restores run in the opposite order to the saves, so the two refused ones come first, while
    // all four real saves are still waiting.
    for (int i = 5; i >= 0; --i) ui::RestoreArea(handles[static_cast<size_t>(i)]);
    // The four kept saves bring back what they covered: 0..80 by 0..50.
    for (int y = 0; y <= 50; ++y)
        for (int x = 0; x <= 80; ++x)
            ASSERT_EQ(ui::GetPixel(x, y), screen[static_cast<size_t>(y * 640 + x)]) << x << "," << y;
    EXPECT_EQ(ui::g_popup.depth, 0);
    EXPECT_EQ(platform::XmsBlockCount(), 0u);
}

TEST_F(Widgets, OutlineKeepsTheFrameUnderAHighlight) {
    PaintPattern(7);
    const auto screen = Area(0, 0, 639, 479);
    // SaveOutline gives 0 when the border was kept and 1 when it was not.
    ASSERT_EQ(ui::SaveOutline(50, 60, 110, 100), 0);
    ui::DrawOutlineRect(50, 60, 110, 100, 255, 255, 0);
    ui::PutPixel(80, 80, 1, 1, 1);   // inside: not kept
    ui::RestoreOutline();
    // The inner pixel is not part of the saved border, so the test puts it back by hand, taking
    // red, green and blue out of the stored 0x00RRGGBB value.
    ui::PutPixel(80, 80, static_cast<uint8_t>(screen[80 * 640 + 80] >> 16),
                 static_cast<uint8_t>(screen[80 * 640 + 80] >> 8), static_cast<uint8_t>(screen[80 * 640 + 80]));
    EXPECT_EQ(Area(0, 0, 639, 479), screen);
    // No memory: 1, and the restore does nothing.
    platform::FailNextAllocation();
    EXPECT_EQ(ui::SaveOutline(50, 60, 110, 100), 1);
    ui::DrawOutlineRect(50, 60, 110, 100, 255, 255, 0);
    ui::RestoreOutline();
    // The highlight is still there, since the failed save left nothing to bring back.
    EXPECT_EQ(ui::GetPixel(50, 60), Rgb(255, 255, 0));
}

// A line block from lines padded to the first one's length.
std::vector<char> LineBlock(const std::vector<std::string>& lines) {
    std::vector<char> b;
    // Each line ends in a zero byte, and readers find line i at i times the stride, so the lines
    // given here must all have the same length. Seven characters make a stride of 8 and put the
    // third line at byte 16.
    for (const std::string& l : lines) {
        b.insert(b.end(), l.begin(), l.end());
        b.push_back('\0');
    }
    return b;
}

TEST_F(Widgets, PopupSizeSeparatorsAndClose) {
    const auto plain = LineBlock({" TITLE ", " one   ", " two   "});
    const auto with_sep = LineBlock({" TITLE ", " one   ", "-------"});
    const ui::PopupSize a = ui::PopupExtent(plain.data(), 3);
    const ui::PopupSize b = ui::PopupExtent(with_sep.data(), 3);
    // For three plain lines this is 68 wide and 54 high. A line of dashes takes 5 pixels of height
    // instead of 12, so the second block is 47 high.
    EXPECT_EQ(a.width, 7 * 8 + 12);
    EXPECT_EQ(a.height, 12 * 3 + 18);
    EXPECT_EQ(b.height, a.height - 7);
    PaintPattern(2);
    const auto screen = Area(0, 0, 639, 479);
    ui::OpenPopup(with_sep.data(), 100, 100, 3);
    const int w = b.width, h = b.height;
    EXPECT_EQ(ui::GetPixel(100, 100), kGrey);
    // The far corner lies at x + width and y + height and is still part of the popup, so it covers
    // one more pixel than its size each way. Here that corner is (168, 147), and the next pixel to
    // the right must be untouched.
    EXPECT_EQ(ui::GetPixel(100 + w, 100 + h), kGrey);
    EXPECT_EQ(ui::GetPixel(101 + w, 100 + h), screen[static_cast<size_t>((100 + h) * 640 + 101 + w)]);
    EXPECT_EQ(ui::GetPixel(102, 130), 0x404040u) << "sunken frame, left edge";
    EXPECT_EQ(ui::GetPixel(100 + w - 2, 130), 0xC0C0C0u) << "sunken frame, right edge";
    EXPECT_EQ(ui::GetPixel(102, 102), Rgb(120, 120, 180)) << "title bar over the frame";
    EXPECT_EQ(ui::GetPixel(102, 120), Rgb(40, 40, 80)) << "title bar bottom, 19 high";
    EXPECT_EQ(ui::GetPixel(105, 106), Rgb(80, 80, 140)) << "title bar face";
    // Separator on the second body row: y+26+12 from x+4 to x+W-4.
    EXPECT_EQ(ui::GetPixel(104, 138), 0x404040u);
    EXPECT_EQ(ui::GetPixel(100 + w - 4, 138), 0x404040u);
    // One row below the separator is plain face again, so the line is a single pixel thick.
    EXPECT_EQ(ui::GetPixel(100 + w - 5, 139), kGrey);
    ui::ClosePopup();
    EXPECT_EQ(Area(0, 0, 639, 479), screen);
    ui::ClosePopup();   // a second close restores nothing
    EXPECT_EQ(ui::g_popup.depth, 0);
}

// Tests the key decisions alone, without a screen. A key of 0 means a special key, and only then
// does the scan code matter: 72 up, 80 down, 75 left, 77 right. The cursor stops at the edges and
// does not wrap.
TEST(ChoiceKeys, Decisions) {
    struct Case {
        const char* what;
        int columns, rows;
        // The cursor is given as row, then column, the reverse of the columns and rows above.
        // Right from {0, 0} gives {0, 1}, and Down from {2, 1} gives {3, 1}.
        ui::ChoiceCursor start;
        int key, scan;
        ui::ChoiceStep step;
        ui::ChoiceCursor end;
    };
    using S = ui::ChoiceStep;
    const Case cases[] = {
        {"Esc", 2, 1, {0, 0}, 27, 0, S::Cancelled, {0, 0}},
        {"Enter", 2, 1, {0, 1}, 13, 0, S::Chosen, {0, 1}},
        {"letter", 2, 1, {0, 0}, 'y', 0, S::Ignore, {0, 0}},
        {"Right", 2, 1, {0, 0}, 0, 77, S::Moved, {0, 1}},
        {"Right at last column", 2, 1, {0, 1}, 0, 77, S::Ignore, {0, 1}},
        {"Left at column 0", 2, 1, {0, 0}, 0, 75, S::Ignore, {0, 0}},
        {"Up with one row", 2, 1, {0, 0}, 0, 72, S::Ignore, {0, 0}},
        {"Down with one row", 2, 1, {0, 0}, 0, 80, S::Ignore, {0, 0}},
        {"Down", 3, 4, {2, 1}, 0, 80, S::Moved, {3, 1}},
        {"Down at last row", 3, 4, {3, 1}, 0, 80, S::Ignore, {3, 1}},
        {"Up", 3, 4, {1, 2}, 0, 72, S::Moved, {0, 2}},
        {"other scan code", 3, 4, {1, 1}, 0, 59, S::Ignore, {1, 1}},
    };
    for (const Case& c : cases) {
        ui::ChoiceCursor cur = c.start;
        // The cursor is changed in place, so its end position is checked for ignored keys too,
        // where it must not have moved.
        EXPECT_EQ(ui::ChoiceDialogKey(cur, c.key, c.scan, c.columns, c.rows), c.step) << c.what;
        EXPECT_EQ(cur.row, c.end.row) << c.what;
        EXPECT_EQ(cur.column, c.end.column) << c.what;
    }
}

// Both lines are 15 characters long, as LineBlock requires; keep the padding when changing the
// text.
const std::vector<char> kExitBlock = LineBlock({" Exit to DOS ? ", "  Yes     No   "});

// The result is row * 256 + column of the chosen cell, or -1 after Esc. With a single row that is
// just the column: 0 for Yes and 1 for No.
TEST_F(Widgets, ChoiceDialogResults) {
    struct Case {
        std::vector<int> keys;
        int result;
    };
    const Case cases[] = {
        {{13}, 0},
        {{0, 77, 13}, 1},
        {{27}, -1},
        {{0, 77, 0, 75, 13}, 0},
        {{0, 77, 0, 77, 13}, 1},
        {{0, 72, 0, 80, 'x', 13}, 0},
    };
    PaintPattern(4);
    const auto screen = Area(0, 0, 639, 479);
    for (const Case& c : cases) {
        g_keys.assign(c.keys.begin(), c.keys.end());
        // After the position come the number of lines including the title, the columns and the
        // rows.
        EXPECT_EQ(ui::ChoiceDialog(kExitBlock.data(), 100, 300, 2, 2, 1), c.result);
        // An empty script shows that the dialog read on to the key meant to end it, and did not
        // stop at an ignored one.
        EXPECT_TRUE(g_keys.empty());
        EXPECT_EQ(Area(0, 0, 639, 479), screen) << "popup closed";
    }
    // A grid: row x 256 + column.
    const auto grid = LineBlock({" PICK ONE           ", " a    b    c        ", " d    e    f        "});
    // Down, Right, Right, Enter: row 1 and column 2, so 258.
    g_keys = {0, 80, 0, 77, 0, 77, 13};
    EXPECT_EQ(ui::ChoiceDialog(grid.data(), 50, 50, 3, 3, 2), 256 + 2);
}

// Each key read first stores a picture of the dialog, so seen[k] is the screen before key k.
// Special keys take two reads: seen[2] follows Left, seen[4] the first Right and seen[6] the
// second.
TEST_F(Widgets, ChoiceDialogMarksAndNoRedraw) {
    // Cells of the exit dialog are 50 pixels wide; the mark starts at (x+12, y+23).
    std::vector<std::vector<uint32_t>> seen;
    g_on_key = [&](int) { seen.push_back(Area(100, 300, 230, 350)); };
    g_keys = {0, 75, 0, 77, 0, 77, 13};
    EXPECT_EQ(ui::ChoiceDialog(kExitBlock.data(), 100, 300, 2, 2, 1), 1);
    ASSERT_EQ(seen.size(), 7u);
    // The picture is 131 pixels wide, from x = 100 to 230, and this turns screen coordinates into
    // an index into it.
    const auto at = [&](size_t k, int x, int y) { return seen[k][static_cast<size_t>((y - 300) * 131 + (x - 100))]; };
    EXPECT_EQ(at(0, 112, 323), 0x404040u) << "first mark in style 3";
    EXPECT_EQ(at(0, 161, 335), 0xC0C0C0u);
    EXPECT_EQ(seen[2], seen[0]) << "Left at column 0 redraws nothing";
    EXPECT_EQ(at(4, 112, 323), 0x404040u) << "old mark in style 5";
    EXPECT_EQ(at(4, 161, 335), 0x808080u);
    // The second cell starts right after the first, 112 + 50 = 162, and its mark ends at x = 211.
    EXPECT_EQ(at(4, 162, 323), 0x404040u) << "new mark";
    EXPECT_EQ(at(4, 211, 335), 0xC0C0C0u);
    EXPECT_EQ(seen[6], seen[4]) << "Right at the last column redraws nothing";
}

TEST_F(Widgets, DialogsEndOnABreak) {
    int exits = 0;
    // The break action has no captures, so it reaches the local counter through a static pointer.
    static int* exits_ptr = nullptr;
    exits_ptr = &exits;
    ui::SetDialogBreakAction([] { ++*exits_ptr; });
    // Raises the flag during the second read, while the scan code 77 is being fetched. The dialog
    // then ends as cancelled, runs the action once, closes its popup and leaves Enter unread in
    // the script.
    g_on_key = [](int n) {
        if (n == 1) platform::BreakFlag.store(1);
    };
    g_keys = {0, 77, 13};
    EXPECT_EQ(ui::ChoiceDialog(kExitBlock.data(), 100, 300, 2, 2, 1), -1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(g_keys.size(), 1u) << "no key read after the break";
    EXPECT_EQ(ui::g_popup.depth, 0);
}

// Reads up to the zero byte, so it also shows where BuildErrorLines ended the line.
std::string Line(const std::vector<char>& block, int stride, int i) {
    return std::string(block.data() + i * stride);
}

// The stride is the longer of the message and the 27 characters of the key prompt, plus one for
// the zero byte: 19 and 27 characters give 28, and 40 give 41. Message and prompt are centred with
// spaces on the left only, so 19 characters get (27 - 19) / 2 = 4. The title is padded on both
// sides to the full width.
TEST_F(Widgets, ErrorWindowStrides) {
    struct Case {
        std::string message;
        int stride;
        std::string title, text, press;
    };
    const std::string m27(27, 'x'), m28(28, 'y'), m40(40, 'z');
    const Case cases[] = {
        {"File write error(3)", 28, "        ERROR WINDOW       ", "    File write error(3)",
         "Press any key to continue.."},
        {m27, 28, "        ERROR WINDOW       ", m27, "Press any key to continue.."},
        {m28, 29, "        ERROR WINDOW        ", m28, "Press any key to continue.."},
        {m40, 41, "              ERROR WINDOW              ", m40,
         "      Press any key to continue.."},
    };
    for (const Case& c : cases) {
        const int stride = ui::ErrorLineStride(c.message.c_str());
        ASSERT_EQ(stride, c.stride) << c.message;
        // The filler is not zero, so a line without its own end would run on into question marks
        // and fail the comparison.
        std::vector<char> block(static_cast<size_t>(3 * stride), '?');
        ui::BuildErrorLines(c.message.c_str(), block.data(), stride);
        EXPECT_EQ(Line(block, stride, 0), c.title) << c.message;
        EXPECT_EQ(Line(block, stride, 1), c.text) << c.message;
        EXPECT_EQ(Line(block, stride, 2), c.press) << c.message;
    }
}

TEST_F(Widgets, ErrorWindowWaitsForOneKeyAndRestores) {
    PaintPattern(5);
    const auto screen = Area(0, 0, 639, 479);
    std::vector<uint32_t> shown;
    // Takes one corner pixel while the window waits, which proves that it was on the screen before
    // it was removed.
    g_on_key = [&](int n) {
        if (n == 0) shown = Area(100, 56, 100, 56);
    };
    g_keys = {0, 59, 'q'};
    ui::ErrorWindow("File write error(3)", 100, 56);
    // The script starts with 0 and 59, one special key. Both parts are read and 'q' stays; if the
    // scan code were left behind, the next reader would take it for a key of its own.
    EXPECT_EQ(g_keys_read, 2) << "an extended key's scan code is read too";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], kGrey);
    EXPECT_EQ(Area(0, 0, 639, 479), screen);
    // Without memory for its lines: nothing shown, no key read.
    platform::FailNextAllocation();
    // The lines are built in allocated memory, so when that fails the window returns at once
    // without waiting for a key.
    ui::ErrorWindow("File write error(3)", 100, 56);
    EXPECT_EQ(g_keys_read, 2);
    EXPECT_EQ(Area(0, 0, 639, 479), screen);
}

TEST_F(Widgets, PopupsReachingPastTheScreenStayOnIt) {
    // A message too long for the screen and a popup hanging off a corner:
    // drawn and restored within the screen, nothing written outside it.
    PaintPattern(8);
    const auto screen = Area(0, 0, 639, 479);
    g_keys = {'a', 'b'};
    ui::ErrorWindow(std::string(200, 'e').c_str(), 100, 56);
    // Starts on the screen but reaches past its right and bottom edges, so saving, drawing and
    // restoring must all stop at the edges.
    ui::ErrorWindow("File write error(3)", 600, 450);
    EXPECT_EQ(g_keys_read, 2);
    EXPECT_EQ(Area(0, 0, 639, 479), screen);
    EXPECT_EQ(ui::g_popup.depth, 0);
}

TEST_F(Widgets, NotAllowedWhileReceivingPopup) {
    PaintPattern(6);
    const auto screen = Area(0, 0, 639, 479);
    std::vector<uint32_t> shown;
    // The expected far corner comes from the popup size rule: 7 * 27 + 12 = 201 wide, and 12 * 5 -
    // 7 + 18 = 71 high for five lines of which one is a separator. That puts it at (266, 291), and
    // both end corners must be popup grey.
    g_on_key = [&](int) { shown = Area(65, 220, 65 + 7 * 27 + 12, 220 + 12 * 5 - 7 + 18); };
    g_keys = {'a'};
    ui::ShowNotAllowedWhileReceiving();
    EXPECT_EQ(g_keys_read, 1);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), kGrey);
    EXPECT_EQ(shown.back(), kGrey);
    EXPECT_EQ(Area(0, 0, 639, 479), screen);
}

}  // namespace
