// ShiftWindow: the outline moved with the cursor keys over the destination
// window, its help popup, and the copy of every second source row halved
// into the frame. Takes the source kind and handle; draws into the screen.
#include "store/shift_window.h"

#include <algorithm>

#include "core/exit.h"
#include "core/state.h"
#include "platform/dosfs.h"
#include "rx/receive_control.h"
#include "store/image_store.h"
#include "store/load_with_kit.h"
#include "ui/popup.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace store {

namespace {

// Places a half-size copy of a picture inside one of the two windows. ShiftWindow runs a key loop
// in which ShiftWindowKey turns each key into a new frame position or a step, until Copy or Cancel
// ends it. Copied rows then pass one at a time through the shared ui::RowBuffer: ReadSourceRow
// fills it, HalveRowForShift shrinks it in place and ui::WriteRow draws it. The outline only
// borrows its screen pixels, so it has to be put back before it moves and before the copy is
// drawn.
constexpr char kShiftHelp[] =
    " Shift window \0"
    "Cursor up/down\0"
    " Cursor <-/-> \0"
    " Page up/down \0"
    "  Home / End  \0"
    " Copy:  Retrun";

constexpr int kFrameWidth  = 160;
constexpr int kFrameHeight = 129;  // outline rows; the copy fills the first 128
constexpr int kTopMin      = 182;
// The limit follows the 128 copied rows, not the 129 outline rows: 310 + 127 = 437, the last row
// of the window.
constexpr int kTopMax      = 310;

// *kept tells whether the pixels under the outline were saved. If they were not, nothing is drawn,
// because the outline could not be taken off again.
void DrawFrameOutline(const ShiftFrame& f, bool* kept) {
    const int right = f.left + kFrameWidth - 1, bottom = f.top + kFrameHeight - 1;
    *kept = ui::SaveOutline(f.left, f.top, right, bottom) == 0;
    if (*kept) ui::DrawOutlineRect(f.left, f.top, right, bottom, 255, 80, 0);
}

void Clamp(ShiftFrame& f, int x) {
    // At x + 159 the right edge is x + 318, the last of the window's 319 columns.
    f.left = std::clamp(f.left, x, x + 159);
    f.top  = std::clamp(f.top, kTopMin, kTopMax);
}

// One source row (screen row 182 + 2i) into RowBuffer; false on a short read.
bool ReadSourceRow(int kind, int x, int source, int row) {
    const uint32_t p = ui::g_video.BytesPerPixel;
    switch (kind) {
        case kShiftFromWindow:
            // The source is the window opposite the destination: for x = 0 the row comes from
            // column 321, otherwise from column 0.
            ui::ReadRow(row, x == 0 ? 321 : 0, 319);
            return true;
        // The row argument plays no part here: the file position decides which row is read, so the
        // calls must come in row order.
        case kShiftFromFile: {
            const uint32_t bytes = 319u * p;
            uint32_t done        = 0;
            if (platform::DosRead(source, ui::RowBuffer, bytes, &done) != platform::kDosOk ||
                done != bytes)
                return false;
            // Skips the next row, which gives the same every-second-row sampling that the other
            // kinds get from the row number.
            uint64_t at = 0;
            platform::DosSeek(source, bytes, platform::DosSeekFrom::Current, &at);
            return true;
        }
        case kShiftFromBlock:
            XmsRead(ui::RowBuffer, static_cast<uint16_t>(source), PictureRowOffset(row - kPictureTop),
                    320u * p);
            return true;
        default:
            return false;
    }
}

}  // namespace

// Works in place because output pixel k is written at or before input pixel 2k, so no input is
// overwritten before it is read. Callers must have filled RowBuffer first.
void HalveRowForShift(int row_pixels) {
    const int p = ui::g_video.BytesPerPixel;
    uint8_t* row = ui::RowBuffer;
    const int out = std::clamp(row_pixels, 0, 640) / 2;
    if (p >= 3) {
        for (int k = 0; k < out; ++k) {
            for (int b = 0; b < p; ++b) {
                // Each byte is halved before adding, so the sum fits a byte but both remainders
                // are lost: 255 and 255 give 127 + 127 = 254.
                row[k * p + b] = static_cast<uint8_t>(row[2 * k * p + b] / 2 + row[(2 * k + 1) * p + b] / 2);
            }
        }
        return;
    }
    const bool sixteen   = ui::g_video.SelectedVesaMode == 273;
    const uint32_t green = sixteen ? 0x07E0u : 0x03E0u;
    const uint32_t red   = sixteen ? 0xF800u : 0x7C00u;
    for (int k = 0; k < out; ++k) {
        const uint32_t a = uint32_t{row[4 * k]} | uint32_t{row[4 * k + 1]} << 8;
        const uint32_t b = uint32_t{row[4 * k + 2]} | uint32_t{row[4 * k + 3]} << 8;
        // Green and red are averaged without leaving their place in the word; the mask then drops
        // the half bit that slips into the field below. Green fields 1 and 2 in 5-6-5 are 0x20 +
        // 0x40 = 0x60, shifted to 0x30, masked to 0x20, which is 1.
        const uint32_t v = (((a & 0x1Fu) >> 1) + ((b & 0x1Fu) >> 1)) |
                           ((((a & green) + (b & green)) >> 1) & green) |
                           ((((a & red) + (b & red)) >> 1) & red);
        row[2 * k]     = static_cast<uint8_t>(v);
        row[2 * k + 1] = static_cast<uint8_t>(v >> 8);
    }
}

ShiftStep ShiftWindowKey(ShiftFrame& f, int x, int key, int scan) {
    ShiftStep step = ShiftStep::Moved;
    const int right = f.left + kFrameWidth - 1, bottom = f.top + kFrameHeight - 1;
    if (key == 13) return ShiftStep::Copy;
    if (key == 27) return ShiftStep::Cancel;
    if (key == '?') return ShiftStep::Help;
    // Character keys other than those above leave the frame alone; only extended keys, with key 0,
    // reach the scan codes.
    if (key != 0) return ShiftStep::Ignore;
    switch (scan) {
        case 68: return ShiftStep::Help;  // F10
        case 71: f.left = x; break;
        case 79: f.left = x + 159; break;
        case 75: if (f.left > x) f.left -= 2; break;
        // From the starting offset of 80 the 2-pixel steps stop at x + 158; End reaches x + 159. A
        // step left from x + 1 overshoots to x - 1 and Clamp brings it back to x.
        case 77: if (right < x + 317) f.left += 2; break;
        case 72: if (f.top > kTopMin) f.top -= 2; break;
        case 80: if (bottom < 437) f.top += 2; break;
        case 73: f.top = kTopMin; break;
        case 81: f.top = kTopMax; break;
        default: step = ShiftStep::Ignore; break;
    }
    Clamp(f, x);
    return step;
}

int ShiftWindow(int kind, int x, int source) {
    if (kind < kShiftFromWindow || kind > kShiftFromBlock) return 0;
    ShiftFrame frame;
    frame.left = x + 80;
    bool kept = false;
    DrawFrameOutline(frame, &kept);
    if (!kept) return 0;
    // The help lines are separated by NULs, so the count 6 must match kShiftHelp. 265 is the
    // starting top 246 plus 19, the same offset the Help step uses.
    ui::OpenPopup(kShiftHelp, frame.left + 20, 265, 6);
    bool popup_open = true;
    ShiftStep step  = ShiftStep::Ignore;
    while (step != ShiftStep::Copy && step != ShiftStep::Cancel) {
        int scan = 0;
        const int key = rx::WaitWholeKey(&scan);
        ui::RestoreOutline();
        if (popup_open) ui::ClosePopup();
        popup_open = false;
        if (core::BreakFlag.load() != 0) core::ExitProgram();
        step = ShiftWindowKey(frame, x, key, scan);
        if (step == ShiftStep::Help) {
            ui::OpenPopup(kShiftHelp, frame.left + 20, frame.top + 19, 6);
            popup_open = true;
        }
        DrawFrameOutline(frame, &kept);
    }
    // The loop redraws the outline even after Copy or Cancel. It must go before the copy starts,
    // or restoring it later would write old pixels over the new picture.
    ui::RestoreOutline();
    if (popup_open) ui::ClosePopup();
    if (step == ShiftStep::Cancel) return 0;
    // Source rows run from 182 to 436 in steps of 2. A failed read returns 0 but leaves the rows
    // already copied on the screen.
    for (int i = 0; i < 128; ++i) {
        if (!ReadSourceRow(kind, x, source, kPictureTop + 2 * i)) {
            ShowStoreError("Error while reading the file(2)", 100, 56);
            return 0;
        }
        HalveRowForShift(320);
        // Only 159 of the 160 halved pixels are drawn. The last one mixes in the 320th input
        // pixel, which the window and file sources, with 319 pixels a row, do not supply.
        ui::WriteRow(frame.top + i, frame.left, 159);
    }
    return 1;
}

}  // namespace store
