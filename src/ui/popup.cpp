// Screen-area saves into the extended-memory store (four deep, last in
// first out), the single saved outline in conventional memory, and pop-up
// windows drawn from line blocks. Takes rectangles with both corners; hands
// back store handles that the caller returns to RestoreArea.
#include "ui/popup.h"

#include <cstring>

#include "platform/memory.h"
#include "store/image_store.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace ui {

// Keeps what a window covers and puts it back. SaveArea pushes a rectangle and copies its pixels
// row by row through RowBuffer into a store block; RestoreArea pops the newest rectangle and
// copies the other way, so restores must come in the reverse order of saves. OpenPopup and
// ClosePopup are built on that pair and share one handle slot in g_popup, so a pop-up has to be
// closed before the next is opened. The outline functions stand apart from the stack and keep just
// the border of one rectangle.
PopupState g_popup;

// The outline buffer is freed before its pointer is overwritten. Saves still outstanding lose
// their rectangles: with depth back at 0, RestoreArea releases their handles without drawing.
void ResetPopupState() {
    if (g_popup.outline_buffer != nullptr) platform::Free(g_popup.outline_buffer);
    g_popup = PopupState{};
}

namespace {

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Areas that reach past the screen are kept to the part on the screen.
SavedRect ClampToScreen(int x1, int y1, int x2, int y2) {
    // Clamping keeps the order of the corners, so a rectangle wholly off the screen shrinks to a
    // strip at the edge and does not become empty. Only corners given in reverse can leave x1 > x2
    // or y1 > y2.
    return SavedRect{static_cast<uint16_t>(Clamp(x1, 0, kScreenWidth - 1)),
                     static_cast<uint16_t>(Clamp(y1, 0, kScreenHeight - 1)),
                     static_cast<uint16_t>(Clamp(x2, 0, kScreenWidth - 1)),
                     static_cast<uint16_t>(Clamp(y2, 0, kScreenHeight - 1))};
}

}  // namespace

uint16_t SaveArea(int x1, int y1, int x2, int y2) {
    // Saves beyond the stack's depth are refused and counted, so that the
    // matching restores pop nothing that belongs to another save.
    if (g_popup.depth >= kSaveAreaDepth) {
        ++g_popup.overflow;
        return kNoArea;
    }
    const SavedRect rect = ClampToScreen(x1, y1, x2, y2);
    // The rectangle is pushed before anything can fail, so a save that returns kNoArea still has
    // its own entry for RestoreArea to pop and paint grey.
    g_popup.stack[static_cast<std::size_t>(g_popup.depth)] = rect;
    ++g_popup.depth;
    if (rect.x1 > rect.x2 || rect.y1 > rect.y2) return kNoArea;

    const uint32_t w = static_cast<uint32_t>(rect.x2 - rect.x1 + 1);
    const uint32_t h = static_cast<uint32_t>(rect.y2 - rect.y1 + 1);
    // A pixel takes 4 bytes, so 250 pixels make 1000 bytes, rounded up: 100 x 50 pixels are 20000
    // bytes and ask for 20 units.
    const uint32_t kb = (w * h + 249u) / 250u;
    const uint16_t handle = store::XmsAllocate(static_cast<uint16_t>(kb));
    if (handle == store::kNoBlock) return kNoArea;
    for (uint32_t row = 0; row < h; ++row) {
        ReadRow(static_cast<int>(rect.y1 + row), rect.x1, static_cast<int>(w));
        store::XmsWrite(handle, row * w * 4u, RowBuffer, w * 4u);
    }
    return handle;
}

void RestoreArea(uint16_t handle) {
    // Refused saves are the newest ones, so their restores come first and are counted off here
    // without touching the stack.
    if (g_popup.overflow > 0) {
        --g_popup.overflow;
        if (handle != kNoArea) store::XmsRelease(handle);
        return;
    }
    if (g_popup.depth <= 0) {
        if (handle != kNoArea) store::XmsRelease(handle);
        return;
    }
    --g_popup.depth;
    // The position comes from the stack and not from the handle; handing handles back out of order
    // would put pixels in the wrong rectangle.
    const SavedRect rect = g_popup.stack[static_cast<std::size_t>(g_popup.depth)];
    // The pixels were not kept, so grey stands in for them. Reversed corners, which SaveArea also
    // answers with kNoArea, paint nothing.
    if (handle == kNoArea) {
        if (rect.x1 <= rect.x2 && rect.y1 <= rect.y2) {
            FillRect(rect.x1, rect.y1, rect.x2, rect.y2, 128, 128, 128);
        }
        return;
    }
    const uint32_t w = static_cast<uint32_t>(rect.x2 - rect.x1 + 1);
    const uint32_t h = static_cast<uint32_t>(rect.y2 - rect.y1 + 1);
    for (uint32_t row = 0; row < h; ++row) {
        store::XmsRead(RowBuffer, handle, row * w * 4u, w * 4u);
        WriteRow(static_cast<int>(rect.y1 + row), rect.x1, static_cast<int>(w));
    }
    store::XmsRelease(handle);
}

int SaveOutline(int x1, int y1, int x2, int y2) {
    // Only one outline is held: a second save drops the first without drawing it back.
    if (g_popup.outline_buffer != nullptr) {
        platform::Free(g_popup.outline_buffer);
        g_popup.outline_buffer = nullptr;
        g_popup.outline_kept = false;
    }
    const SavedRect rect = ClampToScreen(x1, y1, x2, y2);
    if (rect.x1 > rect.x2 || rect.y1 > rect.y2) return 1;
    const std::size_t w = static_cast<std::size_t>(rect.x2 - rect.x1 + 1);
    const std::size_t hh = static_cast<std::size_t>(rect.y2 - rect.y1);
    // Layout: top row (4w bytes), bottom row (4w), right column (4hh), left column (4hh). For x
    // 10..19 and y 20..24, w is 10 and hh is 4, so the parts start at 0, 40, 80 and 96 of 112
    // bytes. The columns hold just the rows between the corners, hh - 1 of them, and leave one
    // slot spare.
    auto* buffer = static_cast<uint8_t*>(platform::Allocate((hh + w) * 8u));
    if (buffer == nullptr) return 1;
    // The row slots are w * 4 bytes, so BytesPerPixel must not exceed 4.
    const std::size_t row_bytes = w * g_video.BytesPerPixel;
    ReadRow(rect.y1, rect.x1, static_cast<int>(w));
    std::memcpy(buffer, RowBuffer, row_bytes);
    ReadRow(rect.y2, rect.x1, static_cast<int>(w));
    std::memcpy(buffer + w * 4u, RowBuffer, row_bytes);
    for (int row = rect.y1 + 1; row < rect.y2; ++row) {
        const std::size_t i = static_cast<std::size_t>(row - rect.y1 - 1);
        const uint32_t right = GetPixel(rect.x2, row);
        const uint32_t left = GetPixel(rect.x1, row);
        std::memcpy(buffer + w * 8u + 4u * i, &right, 4);
        std::memcpy(buffer + w * 8u + 4u * hh + 4u * i, &left, 4);
    }
    g_popup.outline = rect;
    g_popup.outline_buffer = buffer;
    g_popup.outline_kept = true;
    return 0;
}

void RestoreOutline() {
    // Restoring uses the outline up, so a second call does nothing until the next SaveOutline.
    if (!g_popup.outline_kept || g_popup.outline_buffer == nullptr) return;
    const SavedRect rect = g_popup.outline;
    uint8_t* buffer = g_popup.outline_buffer;
    const std::size_t w = static_cast<std::size_t>(rect.x2 - rect.x1 + 1);
    const std::size_t hh = static_cast<std::size_t>(rect.y2 - rect.y1);
    WriteRowFrom(buffer, rect.y1, rect.x1, static_cast<int>(w));
    WriteRowFrom(buffer + w * 4u, rect.y2, rect.x1, static_cast<int>(w));
    for (int row = rect.y1 + 1; row < rect.y2; ++row) {
        const std::size_t i = static_cast<std::size_t>(row - rect.y1 - 1);
        uint32_t right = 0;
        uint32_t left = 0;
        std::memcpy(&right, buffer + w * 8u + 4u * i, 4);
        std::memcpy(&left, buffer + w * 8u + 4u * hh + 4u * i, 4);
        // The saved pixel holds red in bits 16-23, green in 8-15 and blue in 0-7.
        PutPixel(rect.x2, row, static_cast<uint8_t>(right >> 16), static_cast<uint8_t>(right >> 8),
                 static_cast<uint8_t>(right));
        PutPixel(rect.x1, row, static_cast<uint8_t>(left >> 16), static_cast<uint8_t>(left >> 8),
                 static_cast<uint8_t>(left));
    }
    platform::Free(buffer);
    g_popup.outline_buffer = nullptr;
    g_popup.outline_kept = false;
}

const char* PopupLine(const char* block, int i) {
    const std::size_t stride = std::strlen(block) + 1;
    return block + static_cast<std::size_t>(i) * stride;
}

PopupSize PopupExtent(const char* block, int n) {
    const int stride = static_cast<int>(std::strlen(block)) + 1;
    int separators = 0;
    for (int i = 0; i < n; ++i) {
        if (PopupLine(block, i)[0] == '-') ++separators;
    }
    // A separator takes 5 pixels where a text line takes 12, hence the 7 taken off. Five lines of
    // 26 characters with one separator give 7 * 27 + 12 = 201 by 60 - 7 + 18 = 71.
    return PopupSize{7 * stride + 12, 12 * n - 7 * separators + 18};
}

void OpenPopup(const char* block, int x, int y, int n) {
    const PopupSize size = PopupExtent(block, n);
    const int w = size.width;
    const int h = size.height;
    // The save has to come before the first fill, or the pop-up itself would be saved as the
    // background.
    g_popup.popup_handle = SaveArea(x, y, x + w, y + h);
    g_popup.popup_open = true;
    const SavedRect r = ClampToScreen(x, y, x + w, y + h);
    FillRect(r.x1, r.y1, r.x2, r.y2, 128, 128, 128);
    FrameRecord frame;
    frame.x = static_cast<int16_t>(x + 2);
    frame.y = static_cast<int16_t>(y + 2);
    frame.width = static_cast<int16_t>(w - 3);
    frame.height = static_cast<int16_t>(h - 3);
    frame.style = kFrameSunken;
    frame.bevel = 2;
    DrawFrame(frame);
    ButtonRecord title;
    title.x = frame.x;
    title.y = frame.y;
    title.width = frame.width;
    title.height = 19;
    title.style = kBevelRaisedFilled;
    title.bevel = 1;
    title.label = "";
    DrawButton(title);
    TextCursor = TextPoint{static_cast<uint16_t>(x + 10), static_cast<uint16_t>(y + 8)};
    DrawText(block, kSmallFont, 0);
    int text_row = y + 26;
    for (int i = 1; i < n; ++i) {
        const char* line = PopupLine(block, i);
        if (line[0] == '-') {
            const int x1 = Clamp(x + 4, 0, kScreenWidth - 1);
            const int x2 = Clamp(x + w - 4, 0, kScreenWidth - 1);
            // A separator off the screen is not drawn but still takes its 5 pixels, which keeps
            // the following lines in place.
            if (text_row >= 0 && text_row < kScreenHeight) DrawHLine(x1, x2, text_row, 64, 64, 64);
            text_row += 5;
        } else {
            TextCursor = TextPoint{static_cast<uint16_t>(x + 10), static_cast<uint16_t>(text_row)};
            DrawText(line, kSmallFont, 3);
            text_row += 12;
        }
    }
}

void ClosePopup() {
    // The flag decides, not the handle: a pop-up whose save failed holds kNoArea and must still go
    // through RestoreArea so that its stack entry is popped.
    if (!g_popup.popup_open) return;
    g_popup.popup_open = false;
    RestoreArea(g_popup.popup_handle);
    g_popup.popup_handle = kNoArea;
}

}  // namespace ui
