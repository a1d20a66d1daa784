// The choice dialog, the error window and the refusal shown while
// receiving. Keys come through the receive-aware key wait (a hook, so tests
// feed their own); after every key the break flag ends the dialog.
#include "ui/dialogs.h"

#include <cstring>

#include "core/exit.h"
#include "core/state.h"
#include "platform/memory.h"
#include "rx/receive_control.h"
#include "ui/popup.h"
#include "ui/widgets.h"

namespace ui {

namespace {

// Runs the modal windows: lines of text go to OpenPopup, keys are read through NextKey until the
// window is answered, and ClosePopup puts the screen back. BreakSeen is asked after a key read, so
// a break whose action returns still reaches ClosePopup. ChoiceDialog leaves the meaning of a key
// to ChoiceDialogKey and does the drawing itself, while ErrorWindow has BuildErrorLines lay out
// its text in memory it allocates and frees. The two hooks are shared by these windows and stay
// set until replaced.
DialogKeyWait g_key_wait = nullptr;
BreakAction g_break_action = nullptr;

int NextKey() { return g_key_wait != nullptr ? g_key_wait() : rx::WaitKey(); }

// True when a break arrived; the break action (the orderly exit) runs first.
bool BreakSeen() {
    // The flag is read but not cleared here, so a later wait sees the same break until other code
    // resets it.
    if (core::BreakFlag.load() == 0) return false;
    if (g_break_action != nullptr) {
        g_break_action();
    } else {
        core::ExitProgram();
    }
    return true;
}

void DrawMark(int x, int y, int cw, ChoiceCursor cell, uint8_t style) {
    FrameRecord mark;
    mark.x = static_cast<int16_t>(x + 12 + cell.column * cw);
    // The 12-pixel step matches the pitch of plain lines in OpenPopup, whose first one sits at y +
    // 26: row 1 is marked from y + 35, three pixels above its text at y + 38.
    mark.y = static_cast<int16_t>(y + 23 + cell.row * 12);
    mark.width = static_cast<int16_t>(cw);
    mark.height = 13;
    mark.style = style;
    mark.bevel = 1;
    DrawFrame(mark);
}

// One key of a plain wait: an extended key's scan code is read and dropped.
void WaitAnyKey() {
    const int key = NextKey();
    if (BreakSeen()) return;
    // The second half of an extended key must be consumed here, or the next wait would take it for
    // a key of its own.
    if (key == 0) {
        NextKey();
        BreakSeen();
    }
}

}  // namespace

void SetDialogKeyWait(DialogKeyWait wait) { g_key_wait = wait; }
void SetDialogBreakAction(BreakAction action) { g_break_action = action; }

ChoiceStep ChoiceDialogKey(ChoiceCursor& cursor, int key, int scan, int columns, int rows) {
    if (key == 27) return ChoiceStep::Cancelled;
    if (key == 13) return ChoiceStep::Chosen;
    if (key != 0) return ChoiceStep::Ignore;
    const ChoiceCursor before = cursor;
    // Extended scan codes: 72 up, 80 down, 75 left, 77 right. The cursor stops at the edges and
    // does not wrap.
    switch (scan) {
        case 72: if (cursor.row > 0) --cursor.row; break;
        case 80: if (cursor.row < rows - 1) ++cursor.row; break;
        case 75: if (cursor.column > 0) --cursor.column; break;
        case 77: if (cursor.column < columns - 1) ++cursor.column; break;
        default: break;
    }
    const bool moved = before.row != cursor.row || before.column != cursor.column;
    // A push against an edge counts as Ignore, which spares the caller a redraw.
    return moved ? ChoiceStep::Moved : ChoiceStep::Ignore;
}

int ChoiceDialog(const char* block, int x, int y, int n, int columns, int rows) {
    if (columns < 1) columns = 1;
    if (rows < 1) rows = 1;
    OpenPopup(block, x, y, n);
    // Characters are 7 pixels wide. A 24-character title gives 7 * 24 - 4 = 164 pixels, so two
    // columns are 82 wide each; a remainder of the division is left unused at the right.
    const int text_width = 7 * static_cast<int>(std::strlen(block)) - 4;
    const int cw = (text_width > 0 ? text_width : 0) / columns;
    ChoiceCursor cursor;
    DrawMark(x, y, cw, cursor, kFrameSunken);
    int result = kChoiceCancel;
    for (;;) {
        const int key = NextKey();
        if (BreakSeen()) break;
        int scan = 0;
        if (key == 0) {
            scan = NextKey();
            if (BreakSeen()) break;
        }
        const ChoiceCursor before = cursor;
        const ChoiceStep step = ChoiceDialogKey(cursor, key, scan, columns, rows);
        if (step == ChoiceStep::Cancelled) break;
        if (step == ChoiceStep::Chosen) {
            // Row in the high part, column in the low byte: row 2, column 1 returns 513. Neither
            // is negative, so no choice equals kChoiceCancel.
            result = cursor.row * 256 + cursor.column;
            break;
        }
        if (step == ChoiceStep::Moved) {
            // The old mark is dimmed first: marks are 13 high on a 12-pixel pitch, so the new one
            // is drawn last to keep its border whole.
            DrawMark(x, y, cw, before, kFrameFaint);
            DrawMark(x, y, cw, cursor, kFrameSunken);
        }
    }
    ClosePopup();
    return result;
}

int ErrorLineStride(const char* message) {
    const int length = static_cast<int>(std::strlen(message)) + 1;
    // 28 is the prompt's 27 characters plus its terminator; a longer message widens all three
    // lines.
    return length <= 28 ? 28 : length;
}

void BuildErrorLines(const char* message, char* block, int stride) {
    static constexpr char kTitle[] = "ERROR WINDOW";
    static constexpr char kPress[] = "Press any key to continue..";
    const int length = static_cast<int>(std::strlen(message)) + 1;
    const auto at = [&](int line) { return block + line * stride; };
    std::memset(block, 0, static_cast<std::size_t>(3 * stride));
    char* title = at(0);
    std::memset(title, ' ', static_cast<std::size_t>(stride - 1));
    // Centres the 12-character title: a 40-character message has length 41, which puts the title
    // at 14 and the prompt at (41 - 28) / 2 = 6.
    const int title_at = length <= 28 ? 8 : (length - 13) / 2;
    std::memcpy(title + title_at, kTitle, sizeof kTitle - 1);
    const int message_pad = length <= 28 ? (28 - length) / 2 : 0;
    std::memset(at(1), ' ', static_cast<std::size_t>(message_pad));
    std::memcpy(at(1) + message_pad, message, static_cast<std::size_t>(length - 1));
    const int press_pad = length <= 28 ? 0 : (length - 28) / 2;
    std::memset(at(2), ' ', static_cast<std::size_t>(press_pad));
    std::memcpy(at(2) + press_pad, kPress, sizeof kPress - 1);
}

void ErrorWindow(const char* message, int x, int y) {
    if (message == nullptr) return;
    const int stride = ErrorLineStride(message);
    auto* block = static_cast<char*>(platform::Allocate(static_cast<std::size_t>(3 * stride)));
    // Without memory the call returns at once, with no window and no wait for a key.
    if (block == nullptr) return;
    BuildErrorLines(message, block, stride);
    OpenPopup(block, x, y, 3);
    WaitAnyKey();
    ClosePopup();
    platform::Free(block);
}

void ShowNotAllowedWhileReceiving() {
    // Each line must keep the title's 26 characters, or PopupLine would start the later lines in
    // the wrong place; the literal's own terminator closes the last one.
    static constexpr char kBlock[] =
        "       ERROR WINDOW       \0"
        "   This function is not   \0"
        " allowed during receiving.\0"
        "--------------------------\0"
        "Press any key to continue.";
    OpenPopup(kBlock, 65, 220, 5);
    WaitAnyKey();
    ClosePopup();
}

}  // namespace ui
