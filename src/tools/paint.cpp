// Paint: the panel, the pass loop over keys and the mouse, the arrow cursor
// with the block saved under it, the 3/5/5/5/3 brush and the ending.
#include "tools/paint.h"

#include <string>

#include "controls/function_keys.h"
#include "core/main_loop.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "rx/receive_control.h"
#include "tools/tool_keys.h"
#include "ui/popup.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace tools {

// Lets the operator paint on the screen with the mouse in a colour set by three digits. Paint
// opens the panel and loops: a waiting key goes to ExtendedKey or PlainKey, otherwise the mouse
// moves the arrow and the left button stamps the brush. The arrow is drawn straight into the
// picture, so MoveArrow saves the block beneath it and HideArrow writes it back before anything
// else touches the screen. All of this works on the shared g_paint, which keeps the colour from
// one call to the next.
PaintState g_paint;
void ResetPaint() {
    g_paint = PaintState{};
}

namespace {

// Maps the digits 0 to 9 to colour levels in nearly even steps of 28 or 29, from 0 to the full
// 255.
constexpr uint8_t kLevels[10] = {0, 28, 57, 85, 114, 142, 170, 199, 227, 255};

uint8_t Level(char c) {
    return c >= '0' && c <= '9' ? kLevels[c - '0'] : 255;
}

// Rows of the arrow: first column and pixel count of each of its 14 rows.
struct ArrowRow {
    int from, count;
};
// Row 10 also has a lone pixel at column 0 that one run of pixels cannot express; ArrowPixel adds
// it.
constexpr ArrowRow kArrowRows[kArrowHeight] = {
    {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7},
    {0, 8}, {0, 5}, {0, 5}, {4, 2}, {4, 2}, {5, 2}, {5, 2},
};

bool Visible(int x, int y) {
    return x >= 0 && x <= kPaintRight && y >= 0 && y <= kPaintBottom;
}

const std::string& HelpLines() {
    // Static, so the text is built once and the pointer given to ShowHelp stays valid.
    static const std::string block = LineBlock({
        "           PAINT HELP WINDOW           ",
        "Install mouse drv. on the free COM-port",
        "Press left mouse botton to paint image",
        " Use cursor keys to modify the color",
        "     Press any key to continue..",
    });
    return block;
}

void DrawPanel() {
    const PaintState& p = g_paint;
    ui::TextCursor      = ui::TextPoint{325, 85};
    ui::DrawText(p.colour, ui::kSmallFont, 4);
    ui::FillRect(285, 70, 315, 93, Level(p.colour[0]), Level(p.colour[1]), Level(p.colour[2]));
    // The grey line across all three digits wipes the old marker before the new one is drawn in
    // the component's own colour. For component 1 the marker is green, from x = 332 to 336.
    ui::DrawHLine(325, 346, 93, 128, 128, 128);
    const int k = p.component;
    ui::DrawHLine(325 + 7 * k, 329 + 7 * k, 93, k == 0 ? 255 : 0, k == 1 ? 255 : 0,
                  k == 2 ? 255 : 0);
}

void EndPainting() {
    // The arrow goes first: hidden after the area is restored, it could write pixels of the closed
    // panel back over it.
    HideArrow();
    ui::RestoreArea(g_paint.area);
    g_paint.area = 0xFFFF;
    DrawMenuBarButton(4, false);
    platform::ShowHostPointer(true);
}

enum class Next : uint8_t { Stay, End };

Next ExtendedKey(int code) {
    PaintState& p = g_paint;
    // The reference relies on component being 0 to 2, which Paint ensures on entry and the left
    // and right keys keep.
    char& digit   = p.colour[p.component];
    switch (code) {
        case kShiftTab:
            EndPainting();
            // The pushed-back key is left for whoever reads the keyboard after Paint returns.
            platform::PushBackKey('F');
            return Next::End;
        case kUp:
            // Digits stop at 9 and at 0 instead of wrapping round.
            if (digit < '9') ++digit;
            DrawPanel();
            return Next::Stay;
        case kDown:
            if (digit > '0') --digit;
            DrawPanel();
            return Next::Stay;
        case kLeft:
            if (p.component > 0) --p.component;
            DrawPanel();
            return Next::Stay;
        case kRight:
            if (p.component < 2) ++p.component;
            DrawPanel();
            return Next::Stay;
        case kF10:
            ShowHelp(HelpLines().c_str(), 65, 54, 5);
            return Next::Stay;
        default: {
            const int f = core::FilterExtendedKey(code);
            // Keys without the function-key bit are ignored. The others are carried out at once,
            // and painting ends only when the repaint bit is set as well.
            if ((f & core::kFunctionKeyBit) == 0) return Next::Stay;
            controls::handleFunctionKey(code);
            if ((f & core::kRepaintBit) == 0) return Next::Stay;
            EndPainting();
            platform::PushBackKey('p');
            return Next::End;
        }
    }
}

Next PlainKey(int key) {
    switch (key) {
        case kEscape:
            EndPainting();
            return Next::End;
        case kTab:
            EndPainting();
            platform::PushBackKey('W');
            return Next::End;
        case 'P':
        case 'p':
            return Next::Stay;
        default:
            // A letter the menu takes over ends painting; any other goes to LetterAction and
            // painting goes on.
            if (core::MenuLetterHandOff(key) == 1) {
                EndPainting();
                return Next::End;
            }
            core::LetterAction(key);
            return Next::Stay;
    }
}

}  // namespace

bool ArrowPixel(int i, int j) {
    if (j < 0 || j >= kArrowHeight) return false;
    if (j == 10 && i == 0) return true;
    return i >= kArrowRows[j].from && i < kArrowRows[j].from + kArrowRows[j].count;
}

// Stamps a 5 x 5 dab with its corners cut, up and to the left of the point. At (100, 200) row 196
// covers columns 97-99, rows 197-199 cover 96-100 and row 200 covers 97-99. No pixel falls into
// the arrow's block, which starts at (100, 200), so the saved pixels stay valid while painting.
// There is no clipping here; the caller keeps the point in range.
void PaintBrush(int x, int y) {
    const PaintState& p = g_paint;
    const uint8_t r = Level(p.colour[0]), g = Level(p.colour[1]), b = Level(p.colour[2]);
    for (int row = y - 4; row <= y; ++row) {
        const bool narrow = row == y - 4 || row == y;
        const int from    = narrow ? x - 3 : x - 4;
        const int to      = narrow ? x - 1 : x;
        int at            = 0;
        for (int i = from; i <= to; ++i) at = ui::AppendRowColour(at, r, g, b);
        ui::WriteRow(row, from, to - from + 1);
    }
}

void HideArrow() {
    PaintState& p = g_paint;
    // A negative cursor_x means no arrow is shown, so extra calls do nothing.
    if (p.cursor_x < 0) return;
    for (int j = 0; j < kArrowHeight; ++j) {
        for (int i = 0; i < kArrowWidth; ++i) {
            const int x = p.cursor_x + i, y = p.cursor_y + j;
            // The same test as in MoveArrow, so only cells that were really saved are written
            // back.
            if (!Visible(x, y)) continue;
            const uint32_t c = p.saved[static_cast<std::size_t>(j * kArrowWidth + i)];
            ui::PutPixel(x, y, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                         static_cast<uint8_t>(c));
        }
    }
    // Also makes the next mouse pass see a changed position and draw the arrow again, even if the
    // mouse has not moved.
    p.cursor_x = -1;
    p.cursor_y = -1;
}

void MoveArrow(int x, int y) {
    PaintState& p = g_paint;
    // The old arrow must be gone before the new block is saved, or its yellow pixels would be
    // saved as picture where the two blocks overlap.
    HideArrow();
    for (int j = 0; j < kArrowHeight; ++j) {
        for (int i = 0; i < kArrowWidth; ++i) {
            if (!Visible(x + i, y + j)) continue;
            p.saved[static_cast<std::size_t>(j * kArrowWidth + i)] = ui::GetPixel(x + i, y + j);
            if (ArrowPixel(i, j)) ui::PutPixel(x + i, y + j, 255, 255, 0);
        }
    }
    p.cursor_x = x;
    p.cursor_y = y;
}

void Paint() {
    PaintState& p = g_paint;
    // The colour outlives a call, so anything that is not a digit is set to 9 here; ExtendedKey
    // then only steps between digits.
    for (int i = 0; i < 3; ++i) {
        if (p.colour[i] < '0' || p.colour[i] > '9') p.colour[i] = '9';
    }
    if (p.component < 0 || p.component > 2) p.component = 0;
    p.area = OpenToolPanel(4, 273, 360, 108);
    ui::TextCursor = ui::TextPoint{325, 72};
    ui::DrawText("RGB", ui::kSmallFont, 3);
    DrawPanel();
    platform::MouseReset();
    platform::MouseSetRatio(10, 20);
    // Mouse x is divided by 4 later, so 16 to 1272 becomes columns 4 to 318. The brush reaches 4
    // pixels left and up, so the lowest values, 4 and 186, touch column 0 and row 182.
    platform::MouseSetXRange(16, 1272);
    platform::MouseSetYRange(186, 437);
    p.cursor_x = -1;
    p.cursor_y = -1;
    platform::ShowHostPointer(false);
    for (;;) {
        rx::DisplayPump();
        if (platform::KeyAvailable()) {
            // Nothing else may see or keep the arrow: T would send it, and a
            // window change would get an old patch written back.
            HideArrow();
            const int key = rx::WaitKey();
            // An extended key arrives as 0 followed by its code, which takes a second read.
            const Next next = key == 0 ? ExtendedKey(rx::WaitKey()) : PlainKey(key);
            if (next == Next::End) return;
            continue;
        }
        const platform::MouseReading m = platform::MouseRead();
        const int x                    = m.x / 4;
        const int y                    = m.y;
        // The arrow moves before the dab is stamped, so the block it saves lies at the same point
        // as the brush.
        if (x != p.cursor_x || y != p.cursor_y) MoveArrow(x, y);
        if ((m.buttons & 1) != 0 && m.inside) PaintBrush(x, y);
        // The right button ends painting without pushing back a key.
        if ((m.buttons & 2) != 0) {
            EndPainting();
            return;
        }
        // A pass ends with a short sleep on keys and window events (the
        // pump's lines are at most this late).
        platform::WaitForKey(rx::g_rxc.ReceiveActive ? 5 : 10);
    }
}

}  // namespace tools
