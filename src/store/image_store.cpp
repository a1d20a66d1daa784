// The extended-memory image store over the platform's driver: detection,
// allocation, release and moves with the driver's results, and the
// PictureBlock snapshots of the two picture windows, one row at a time
// through RowBuffer.
#include "store/image_store.h"

#include "platform/xms.h"
#include "ui/video.h"

namespace store {

// Keeps pictures in extended memory through the platform driver, using 16-bit handles. XmsDetect
// must run first, since the other driver calls report failure or nothing free until it has found a
// driver. XmsRead and XmsWrite build a descriptor for XmsMove, and the window snapshot and restore
// use them to move one row at a time through ui::RowBuffer. The offset helpers define the block
// layout that all users must share.
XmsState g_xms;

void ResetXmsState() { g_xms = XmsState{}; }

bool XmsDetect() {
    g_xms.present = platform::XmsDriverPresent();
    return g_xms.present;
}

uint16_t XmsLargestFree() {
    if (!g_xms.present) return 0;
    return platform::XmsDriverLargestFree();
}

uint16_t XmsAllocate(uint16_t kilobytes) {
    if (!g_xms.present) return kNoBlock;
    platform::XmsError error = platform::XmsError::Ok;
    const uint16_t handle = platform::XmsDriverAllocate(kilobytes, &error);
    // Handle 0 counts as a failure too, because in a move it stands for ordinary memory.
    if (error != platform::XmsError::Ok || handle == 0) return kNoBlock;
    return handle;
}

uint16_t XmsRelease(uint16_t handle) {
    if (!g_xms.present) return 1;
    return platform::XmsDriverFree(handle) == platform::XmsError::Ok ? 0 : 1;
}

uint8_t XmsMove(const XmsMoveBlock& descriptor) {
    // Zero is success here as in the driver's own results, so a missing driver needs a nonzero
    // code.
    if (!g_xms.present) return static_cast<uint8_t>(platform::XmsError::NotImplemented);
    platform::XmsMoveRequest move;
    move.length = descriptor.length;
    move.source_handle = descriptor.source_handle;
    move.source_offset = descriptor.source_offset;
    move.source_pointer = descriptor.source_pointer;
    move.dest_handle = descriptor.dest_handle;
    move.dest_offset = descriptor.dest_offset;
    move.dest_pointer = descriptor.dest_pointer;
    return static_cast<uint8_t>(platform::XmsDriverMove(move));
}

uint8_t XmsWrite(uint16_t handle, uint32_t offset, const void* source, uint32_t length) {
    if (!g_xms.present) return 1;
    XmsMoveBlock move;
    move.length = length;
    // Handle 0 makes the driver take the source from the pointer instead of an offset.
    move.source_handle = 0;
    move.source_pointer = source;
    move.dest_handle = handle;
    move.dest_offset = offset;
    return XmsMove(move);
}

uint8_t XmsRead(void* destination, uint16_t handle, uint32_t offset, uint32_t length) {
    if (!g_xms.present) return 1;
    XmsMoveBlock move;
    move.length = length;
    move.source_handle = handle;
    move.source_offset = offset;
    move.dest_handle = 0;
    move.dest_pointer = destination;
    return XmsMove(move);
}

uint32_t PictureRowOffset(int row) {
    return static_cast<uint32_t>(row) * kPictureColumns * ui::g_video.BytesPerPixel;
}

uint32_t ThumbnailRowOffset(int row) {
    const uint32_t p = ui::g_video.BytesPerPixel;
    // The thumbnail follows the 320 x 256 = 81920 picture pixels. At 2 bytes per pixel its row 1
    // starts at 163840 + 100 = 163940. Even at 4 bytes per pixel, picture and 41 thumbnail rows
    // take 335880 bytes, within the block's 350 KB.
    return p * 81920u + static_cast<uint32_t>(row) * kThumbnailColumns * p;
}

namespace {
// Any value other than kTxWindow selects the receive window.
int WindowColumn(int window) { return window == kTxWindow ? 0 : 320; }
}  // namespace

// The caller owns the returned block and must release it, which RestoreWindowFromXms does. Only
// the picture rows are filled; the thumbnail area is not written.
uint16_t SaveWindowToXms(int window) {
    const uint16_t handle = XmsAllocate(kPictureBlockKb);
    if (handle == kNoBlock) return kNoBlock;
    const int x0 = WindowColumn(window);
    const uint32_t row_bytes = kPictureColumns * static_cast<uint32_t>(ui::g_video.BytesPerPixel);
    for (int r = 0; r < kPictureRows; ++r) {
        ui::ReadRow(kPictureTop + r, x0, kPictureColumns);
        XmsWrite(handle, PictureRowOffset(r), ui::RowBuffer, row_bytes);
    }
    return handle;
}

void RestoreWindowFromXms(uint16_t handle, int window) {
    const int x0 = WindowColumn(window);
    // With no snapshot to restore, the window is cleared to grey instead.
    if (handle == kNoBlock) {
        // The window's last column is left as it is.
        ui::FillRect(x0, kPictureTop, x0 + 318, kPictureTop + kPictureRows - 1, 128, 128, 128);
        return;
    }
    const uint32_t row_bytes = kPictureColumns * static_cast<uint32_t>(ui::g_video.BytesPerPixel);
    for (int r = 0; r < kPictureRows; ++r) {
        XmsRead(ui::RowBuffer, handle, PictureRowOffset(r), row_bytes);
        ui::WriteRow(kPictureTop + r, x0, kPictureColumns);
    }
    // The restore uses up the snapshot, so the handle must not be used again afterwards.
    XmsRelease(handle);
}

}  // namespace store
