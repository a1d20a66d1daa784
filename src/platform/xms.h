// The extended-memory driver: an in-process store of numbered blocks with a
// capacity in kilobytes (at most 65535; 0 means no driver). It answers
// largest-free, allocate, free and move with the driver's result codes.
// Handles run 1..0xFFFE; handle 0 in a move means a host pointer.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t kXmsDefaultKb = 65535;
inline constexpr uint16_t kXmsNoHandle = 0xFFFF;

// Driver error codes.
enum class XmsError : uint8_t {
    Ok = 0x00,
    NotImplemented = 0x80,
    OutOfMemory = 0xA0,
    OutOfHandles = 0xA1,
    InvalidHandle = 0xA2,
    InvalidSourceHandle = 0xA3,
    InvalidSourceOffset = 0xA4,
    InvalidDestHandle = 0xA5,
    InvalidDestOffset = 0xA6,
    InvalidLength = 0xA7,
};

// A move: handle 0 means the pointer is used instead of handle and offset.
struct XmsMoveRequest {
    uint32_t length = 0;
    uint16_t source_handle = 0;
    uint32_t source_offset = 0;
    const void* source_pointer = nullptr;
    uint16_t dest_handle = 0;
    uint32_t dest_offset = 0;
    void* dest_pointer = nullptr;
};

// Capacity for the next start (and for tests); clamps to 65535; drops every block.
void SetXmsCapacityKb(uint32_t kb);
uint32_t XmsCapacityKb();
void ResetXmsDriver();   // frees every block, keeps the capacity

bool XmsDriverPresent();
uint16_t XmsDriverLargestFree();   // KB, min(free, 65535); 0 without a driver
// Handle, or 0 with error set (OutOfMemory, OutOfHandles, NotImplemented).
uint16_t XmsDriverAllocate(uint16_t kb, XmsError* error);
XmsError XmsDriverFree(uint16_t handle);
XmsError XmsDriverMove(const XmsMoveRequest& move);

// For tests and diagnostics.
uint32_t XmsBlockCount();
uint32_t XmsBlockKb(uint16_t handle);   // 0 when no such block

}  // namespace platform
