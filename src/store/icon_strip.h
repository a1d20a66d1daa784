// The icon strip of the main screen: 14 cell frames with their icons (cells
// 0-12 from ICON_nn.IMG, cell 13 the RX-STACK), the selection mark, the scope
// frame, the stack set-up, and the cursor and stack-browsing keys.
#pragma once

#include <cstdint>

namespace store {

struct IconStripState {
    uint8_t column = 0;          // selection 0..6
    uint8_t row = 0;             // 0..1
};
extern IconStripState g_strip;
void ResetIconStripState();

int SelectedCell();              // column + 7 x row
inline constexpr int kStackCell = 13;

// Full drawing of the strip (every main-screen redraw).
void DrawIconStrip();
void DrawSelectionMark(bool shown);
// Reads cell n's icon from its file into the strip; false when there is none.
bool DrawCellIcon(int n);
void FillCellGrey(int n);

// Cursor keys (extended codes 71-81) and "+" "-" (43, 45): moves the selection
// or browses the stack on cell 13. The other selection keys (Enter and the Ctrl
// shortcuts) go to the icon-action hook when one is set.
void SelectionKey(int key, bool extended);
using IconActionFn = void (*)(int key, bool extended);
void SetIconActionHook(IconActionFn hook);

}  // namespace store
