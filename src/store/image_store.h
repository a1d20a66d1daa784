// The extended-memory image store: driver detection, allocate, release and
// row moves, and the PictureBlock (one 320 x 256 picture row by row in screen
// format, then the thumbnail area) with the window snapshot and restore.
#pragma once

#include <cstdint>

namespace store {

inline constexpr uint16_t kNoBlock = 0xFFFF;
inline constexpr uint16_t kPictureBlockKb = 350;
inline constexpr int kTxWindow = 10;
inline constexpr int kRxWindow = 11;
inline constexpr int kPictureTop = 182;
inline constexpr int kPictureRows = 256;
inline constexpr int kPictureColumns = 320;
inline constexpr int kThumbnailRows = 41;
inline constexpr int kThumbnailColumns = 50;

// The 16-byte descriptor of the driver's move function, as fields.
struct XmsMoveBlock {
    uint32_t length = 0;
    uint16_t source_handle = 0;
    uint32_t source_offset = 0;        // for handle 0: source_pointer instead
    const void* source_pointer = nullptr;
    uint16_t dest_handle = 0;
    uint32_t dest_offset = 0;          // for handle 0: dest_pointer instead
    void* dest_pointer = nullptr;
};

struct XmsState {
    bool present = false;
};
extern XmsState g_xms;
void ResetXmsState();   // g_xms = XmsState{}

bool XmsDetect();
uint16_t XmsLargestFree();
uint16_t XmsAllocate(uint16_t kilobytes);    // handle or 0xFFFF
uint16_t XmsRelease(uint16_t handle);        // 0 freed, 1 refused or no driver
uint8_t XmsMove(const XmsMoveBlock& descriptor);
uint8_t XmsWrite(uint16_t handle, uint32_t offset, const void* source, uint32_t length);
uint8_t XmsRead(void* destination, uint16_t handle, uint32_t offset, uint32_t length);

// Offsets in a PictureBlock for the current BytesPerPixel.
uint32_t PictureRowOffset(int row);
uint32_t ThumbnailRowOffset(int row);

uint16_t SaveWindowToXms(int window);
void RestoreWindowFromXms(uint16_t handle, int window);

}  // namespace store
