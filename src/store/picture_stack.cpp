// The received-picture stack: set-up on the first main-screen drawing with
// extended memory to spare, rows of each received picture stored into the
// block being filled (and its thumbnail rows), keeping or refilling at each
// picture start, reuse of the oldest block, the cell-13 icon and browsing.
#include "store/picture_stack.h"

#include <cstdio>

#include "platform/key_script.h"
#include "store/image_store.h"
#include "ui/text.h"
#include "ui/video.h"

namespace store {
namespace {

// Keeps received pictures in extended-memory blocks, each holding the full rows and a thumbnail.
// Once SetUpStack has succeeded, handles below count are the kept pictures, oldest first, and the
// handle at count is the block being filled. StoreReceivedRow writes rows there, and row number
// 0xFFFF closes the picture and moves on to a new or reused block. BrowseStack changes the current
// picture and DrawStackIcon paints its thumbnail, all through g_stack.
constexpr uint16_t kSpareKb = 1000;
constexpr int kIconX = 364;
constexpr int kIconY = 104;

// Checks sample entries of the row table at compile time. Entries count thumbnail rows from 1, as
// 0 means that the picture row gives none.
static_assert(kIconRowTable[253] == 41 && kIconRowTable[6] == 2 && kIconRowTable[12] == 3 &&
              kIconRowTable[19] == 4 && kIconRowTable[247] == 40);

void FillUnavailable(ReceivedPictureStack& s) { s = ReceivedPictureStack{}; }

uint32_t Bpp() { return ui::g_video.BytesPerPixel; }

}  // namespace

StackState g_stack{};

void ResetStackState() {
    g_stack = StackState{};
}

uint32_t PicturesKept() { return g_stack.kept; }

// Holds a block handle, not an index, so shifting the stack does not disturb it. There is one pin:
// a second call replaces the first. While the oldest block is pinned it is not reused for a new
// picture.
void PinStackBlock(uint16_t block) { g_stack.pinned = block; }
void UnpinStackBlock() { g_stack.pinned = kNoBlock; }

// Spreads the thumbnail columns over the picture width by integer division: column 10 is taken
// from 62 and column 51 would be from 319.
int IconSourceColumn(int j, int p) { return j == 0 ? p : 319 * j / 51; }

// One grey row in RowBuffer serves for picture and thumbnail rows alike, so whatever the buffer
// held is lost.
void ClearPictureBlock(uint16_t block) {
    int index = 0;
    for (int i = 0; i < kPictureColumns; ++i) index = ui::AppendRowColour(index, 90, 90, 90);
    const uint32_t p = Bpp();
    for (int r = 0; r < kPictureRows; ++r)
        XmsWrite(block, PictureRowOffset(r), ui::RowBuffer, kPictureColumns * p);
    for (int r = 0; r < kThumbnailRows; ++r)
        XmsWrite(block, ThumbnailRowOffset(r), ui::RowBuffer, kThumbnailColumns * p);
}

void SetUpStack() {
    // Unattended runs wait on kept pictures ("wait-pictures:N").
    platform::g_script_probe.pictures_kept = &PicturesKept;
    if (g_stack.set_up) return;
    ReceivedPictureStack& s = g_stack.stack;
    FillUnavailable(s);
    // Returning here leaves set_up false, so a later call tries again when more memory may be
    // free.
    if (XmsLargestFree() < kSpareKb) return;
    uint16_t block = XmsAllocate(kPictureBlockKb);
    if (block == kNoBlock) return;
    s.count = 0;
    s.current = 0;
    s.handles[0] = block;
    s.last_row = 0;
    ClearPictureBlock(block);
    g_stack.set_up = true;
}

void StoreReceivedRow(const uint8_t* record, uint16_t row) {
    ReceivedPictureStack& s = g_stack.stack;
    if (s.count == kStackNotAvailable) return;
    const uint32_t p = Bpp();
    if (row == 0xFFFF) {
        if (s.last_row <= 200) return;   // too short to keep: the same block is filled again
        const int count = s.count;
        const int current = s.current;
        int new_current = current;
        bool allocated = false;
        if (XmsLargestFree() >= kSpareKb && count < kStackMaxPictures) {
            uint16_t block = XmsAllocate(kPictureBlockKb);
            if (block != kNoBlock) {
                // If the newest picture was on view, the view moves on to the one just finished;
                // otherwise it stays on the picture chosen. With count 3, current 2 becomes 3 and
                // current 1 stays.
                new_current = count - current == 1 ? count : current;
                s.count = static_cast<uint8_t>(count + 1);
                // The new block goes behind the finished picture, so handles needs one slot more
                // than the largest number of pictures.
                s.handles[s.count] = block;
                allocated = true;
            }
        }
        if (!allocated && count != 0 && s.handles[0] == g_stack.pinned) {
            s.last_row = 0;   // its block is being read: this picture is not kept
            return;
        }
        if (!allocated && count != 0) {
            // The oldest picture gives its block to the next one.
            uint16_t oldest = s.handles[0];
            ClearPictureBlock(oldest);
            // With count 3, blocks a b c d become b c d a: d is now the newest kept picture and a
            // is filled next. Current 2 stays and so shows d, while current 1 becomes 0 and goes
            // on showing b.
            for (std::size_t i = 1; i <= static_cast<std::size_t>(count); ++i) s.handles[i - 1] = s.handles[i];
            s.handles[static_cast<std::size_t>(count)] = oldest;
            new_current = count - current == 1 ? current : (current == 0 ? 0 : current - 1);
        }
        // Here count is still the old value. If it was 0 and no block could be had, nothing was
        // kept and the same block is filled again.
        if (allocated || count != 0) ++g_stack.kept;
        s.current = s.count == 1 ? uint8_t{0} : static_cast<uint8_t>(new_current);
        if (s.count != 0) DrawStackIcon(s.handles[s.current]);
        s.last_row = 0;
        return;
    }
    if (row >= 256 || record == nullptr) return;
    const uint16_t block = s.handles[s.count];
    XmsWrite(block, PictureRowOffset(row), record, kPictureColumns * p);
    const uint8_t k = kIconRowTable[row];
    if (k != 0) {
        // Has room for at most four bytes per pixel.
        uint8_t icon[kThumbnailColumns * 4];
        for (int j = 0; j < kThumbnailColumns; ++j) {
            const int column = IconSourceColumn(j, static_cast<int>(p));
            for (uint32_t b = 0; b < p; ++b)
                icon[static_cast<uint32_t>(j) * p + b] = record[static_cast<uint32_t>(column) * p + b];
        }
        XmsWrite(block, ThumbnailRowOffset(k - 1), icon, kThumbnailColumns * p);
    }
    // Remembers the last row stored, which decides at the next picture start whether this one is
    // long enough to keep.
    s.last_row = row;
}

void DrawStackIcon(uint16_t block) {
    const ReceivedPictureStack& s = g_stack.stack;
    if (block == kNoBlock || !g_stack.icon_shown || s.count == 0 || s.count == kStackNotAvailable) return;
    const uint32_t p = Bpp();
    for (int r = 0; r < kThumbnailRows; ++r) {
        XmsRead(ui::RowBuffer, block, ThumbnailRowOffset(r), kThumbnailColumns * p);
        ui::WriteRow(kIconY + r, kIconX, kThumbnailColumns);
    }
    // The text cursor is shared, so it is put back after the label; otherwise text drawn elsewhere
    // would continue at the icon.
    const ui::TextPoint kept = ui::TextCursor;
    char text[8];
    // The position is shown from 1, as in 03/12. The remainders keep both numbers to two digits
    // and the text within its buffer.
    std::snprintf(text, sizeof text, "%02u/%02u", static_cast<unsigned>(s.current + 1) % 100u,
                  static_cast<unsigned>(s.count) % 100u);
    ui::TextCursor = ui::TextPoint{kIconX, kIconY};
    ui::DrawText(text, ui::kSmallFont, 4);
    ui::TextCursor = kept;
}

void SuspendStackIcon() { g_stack.icon_shown = false; }

void ResumeStackIcon() {
    g_stack.icon_shown = true;
    const ReceivedPictureStack& s = g_stack.stack;
    if (s.count != 0 && s.count != kStackNotAvailable) DrawStackIcon(s.handles[s.current]);
}

// Plus and minus step and wrap around at the ends, 73 goes to the oldest picture and 81 to the
// newest. These keys return true even with nothing kept, so the caller treats them as used.
bool BrowseStack(int key) {
    ReceivedPictureStack& s = g_stack.stack;
    if (key != 43 && key != 45 && key != 73 && key != 81) return false;
    if (s.count == 0 || s.count == kStackNotAvailable) return true;
    const int count = s.count;
    int current = s.current;
    switch (key) {
    case 43: current = current + 1 >= count ? 0 : current + 1; break;
    case 81: current = count - 1; break;
    case 45: current = current == 0 ? count - 1 : current - 1; break;
    default: current = 0; break;
    }
    s.current = static_cast<uint8_t>(current);
    DrawStackIcon(s.handles[s.current]);
    return true;
}

void ReleaseStack() {
    // Goes through the whole array, not just the first count entries, so that the block being
    // filled is released too. The reset then forgets the freed handles.
    for (uint16_t h : g_stack.stack.handles)
        if (h != kNoBlock) XmsRelease(h);
    ResetStackState();
}

}  // namespace store
