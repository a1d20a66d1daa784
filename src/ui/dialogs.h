// Modal dialogs over pop-ups: the choice grid moved with the cursor keys,
// the error window and the fixed refusal shown while receiving. Keys come
// through the receive-aware key wait; the break flag is tested after each.
#pragma once

#include <cstdint>

namespace ui {

// ChoiceDialog result for Esc (and for a break).
inline constexpr int kChoiceCancel = -1;

int ChoiceDialog(const char* block, int x, int y, int n, int columns, int rows);
void ErrorWindow(const char* message, int x, int y);
void ShowNotAllowedWhileReceiving();

// One key of the choice grid as a decision, without drawing.
struct ChoiceCursor {
    int row = 0;
    int column = 0;
};
enum class ChoiceStep : uint8_t { Ignore, Moved, Chosen, Cancelled };
// key is the character code; for an extended key key is 0 and scan its code.
ChoiceStep ChoiceDialogKey(ChoiceCursor& cursor, int key, int scan, int columns, int rows);

// The line stride of an error window for a message, and its three-line
// block (3 x stride bytes, each line zero-terminated).
int ErrorLineStride(const char* message);
void BuildErrorLines(const char* message, char* block, int stride);

// Where dialog keys come from (default: rx::WaitKey), and what a break does
// after a key (default: the orderly exit; an action that returns ends the
// dialog as if cancelled).
using DialogKeyWait = int (*)();
void SetDialogKeyWait(DialogKeyWait wait);
using BreakAction = void (*)();
void SetDialogBreakAction(BreakAction action);

}  // namespace ui
