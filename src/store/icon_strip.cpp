// The icon strip: cell frames, icons read from ICON_nn.IMG (grey when there
// is none), the selection mark, the scope frame, the received-picture stack
// set-up, and the keys that move the selection and browse cell 13.
#include "store/icon_strip.h"

#include <cstdio>

#include "platform/dosfs.h"
#include "platform/home_path.h"
#include "rx/receive_control.h"
#include "store/load_with_kit.h"
#include "store/picture_stack.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace store {
namespace {

// Draws the strip of 14 cells and keeps track of which one is selected. DrawIconStrip paints
// frames and icons, using grey where DrawCellIcon fails, then the selection mark, scope frame and
// stack. SelectionKey moves the selection held in g_strip, passes browsing keys to the stack when
// its cell is selected, and gives other keys to the installed action hook. Icon rows pass through
// the shared ui::RowBuffer on their way from file to screen.
constexpr int kIconColumns = 51;
constexpr int kIconRows = 41;

// May be null, in which case SelectionKey drops the keys meant for it.
IconActionFn g_icon_action = nullptr;

int CellX(int column) { return 59 * column; }
int CellY(int row) { return 46 * row; }

// Two nested outlines make a mark two pixels thick. Hiding it paints the same lines in grey 128
// rather than restoring what was underneath.
void Mark(int column, int row, bool shown) {
    const uint8_t r = shown ? 255 : 128, g = shown ? 80 : 128, b = shown ? 0 : 128;
    const int x = CellX(column), y = CellY(row);
    ui::DrawOutlineRect(x + 8, y + 56, x + 62, y + 100, r, g, b);
    ui::DrawOutlineRect(x + 7, y + 55, x + 63, y + 101, r, g, b);
}

}  // namespace

IconStripState g_strip{};

void ResetIconStripState() { g_strip = IconStripState{}; }

int SelectedCell() { return g_strip.column + 7 * g_strip.row; }

void SetIconActionHook(IconActionFn hook) { g_icon_action = hook; }

void DrawSelectionMark(bool shown) { Mark(g_strip.column, g_strip.row, shown); }

void FillCellGrey(int n) {
    const int x = CellX(n % 7), y = CellY(n / 7);
    ui::FillRect(x + 10, y + 58, x + 60, y + 98, 90, 90, 90);
}

bool DrawCellIcon(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "ICON_%02d.IMG", n);
    int handle = -1;
    if (platform::DosOpen(platform::HomePath(name).c_str(), platform::DosOpenMode::Read, &handle) !=
        platform::kDosOk)
        return false;
    uint8_t header[4];
    uint32_t done = 0;
    const uint32_t p = ui::g_video.BytesPerPixel;
    // The checks run left to right, so the header bytes are looked at only after a full read of 4.
    // Pixels are in screen format and cannot be shown in another mode or depth.
    bool ok = platform::DosRead(handle, header, 4, &done) == platform::kDosOk && done == 4 &&
              (header[0] | header[1] << 8) == ui::g_video.SelectedVesaMode &&
              (header[2] | header[3] << 8) == static_cast<int>(p);
    const int x = CellX(n % 7) + 10, y = CellY(n / 7) + 58;
    for (int r = 0; ok && r < kIconRows; ++r) {
        const uint32_t bytes = kIconColumns * p;
        // A short read may leave some rows drawn; the false result lets the caller paint over them
        // in grey.
        if (platform::DosRead(handle, ui::RowBuffer, bytes, &done) != platform::kDosOk || done != bytes) {
            ShowStoreError("Error while reading the file(1)", 100, 56);
            ok = false;
            break;
        }
        ui::WriteRow(y + r, x, kIconColumns);
        rx::DisplayPump();
    }
    platform::DosClose(handle);
    return ok;
}

void DrawIconStrip() {
    for (int n = 0; n < 14; ++n) {
        const int column = n % 7, row = n / 7;
        ui::FrameRecord frame{static_cast<int16_t>(CellX(column) + 9), static_cast<int16_t>(CellY(row) + 57),
                              53, 43, 3, 1};
        ui::DrawFrame(frame);
        if (!DrawCellIcon(n)) FillCellGrey(n);
    }
    // As long as the stack is not set up, a redraw puts the selection back on cell 0; afterwards
    // it is kept.
    if (!g_stack.set_up) g_strip = IconStripState{};
    DrawSelectionMark(true);
    ui::DrawFrame(ui::FrameRecord{425, 57, 210, 89, 3, 2});
    ui::FillRect(427, 59, 632, 143, 90, 90, 90);
    SetUpStack();
}

void SelectionKey(int key, bool extended) {
    IconStripState next = g_strip;
    if (extended) {
        switch (key) {
        case 72: next.row = 0; break;
        case 80: next.row = 1; break;
        // Left and right wrap within the row: left from column 0 goes to 6, and right from 6 to 0.
        case 75: next.column = next.column == 0 ? uint8_t{6} : static_cast<uint8_t>(next.column - 1); break;
        case 77: next.column = next.column >= 6 ? uint8_t{0} : static_cast<uint8_t>(next.column + 1); break;
        case 71: next.column = 0; break;
        case 79: next.column = 6; break;
        // Page keys, like "+" and "-" below, act only on the stack cell and never move the
        // selection.
        case 73: case 81:
            if (SelectedCell() == kStackCell) BrowseStack(key);
            return;
        default:
            if (g_icon_action != nullptr) g_icon_action(key, extended);
            return;
        }
    } else if (key == 43 || key == 45) {
        if (SelectedCell() == kStackCell) BrowseStack(key);
        return;
    } else {
        if (g_icon_action != nullptr) g_icon_action(key, extended);
        return;
    }
    if (next.column != g_strip.column || next.row != g_strip.row) {
        // DrawSelectionMark reads g_strip, so the old mark must be erased before the new position
        // is stored.
        DrawSelectionMark(false);
        g_strip = next;
        DrawSelectionMark(true);
    }
}

}  // namespace store
