// The extended-memory driver stand-in: blocks of host memory under numbered
// handles, a capacity in kilobytes, and the driver's result codes for every
// refusal. Used only through the store of src/store/image_store.
#include "platform/xms.h"

#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace platform {

namespace {

// Keeps each block as a zero-filled host vector in one map and its size in kilobytes in a second
// map under the same handle, with a running total of the kilobytes in use. Allocating and freeing
// must change all three together, because free space is simply capacity minus that total. A move
// resolves the source, then the destination, to host pointers and copies only when both have
// passed. Handle 0 is never given out: it reports a failed allocation, and in a move it means
// ordinary host memory.
inline constexpr uint32_t kMaxKb = 65535;
// Handles run from 1 to 0xFFFE, which also limits the driver to 65,534 blocks.
inline constexpr uint16_t kLastHandle = 0xFFFE;

struct XmsDriverState {
    uint32_t capacity_kb = kXmsDefaultKb;
    uint32_t used_kb = 0;
    uint16_t next_handle = 1;   // where the search for a free handle starts
    std::map<uint16_t, std::vector<uint8_t>> blocks;
    std::map<uint16_t, uint32_t> block_kb;
};

XmsDriverState g_driver;

// The byte span [offset, offset + length) of a block, or nullptr when it
// does not lie inside the block.
uint8_t* BlockSpan(uint16_t handle, uint32_t offset, uint32_t length, bool* bad_handle) {
    auto it = g_driver.blocks.find(handle);
    if (it == g_driver.blocks.end()) {
        *bad_handle = true;
        return nullptr;
    }
    *bad_handle = false;
    const uint64_t size = it->second.size();
    // The sum is taken in 64 bits: offset 0xFFFFFFFE with length 4 would wrap to 2 in 32 bits and
    // pass.
    if (static_cast<uint64_t>(offset) + length > size) return nullptr;
    return it->second.data() + offset;
}

}  // namespace

// Drops every block along with the old state; a capacity of 0 makes the driver count as absent.
void SetXmsCapacityKb(uint32_t kb) {
    g_driver = XmsDriverState{};
    g_driver.capacity_kb = kb > kMaxKb ? kMaxKb : kb;
}

uint32_t XmsCapacityKb() { return g_driver.capacity_kb; }

// Frees all blocks and restarts the handles at 1, keeping only the capacity.
void ResetXmsDriver() {
    const uint32_t capacity = g_driver.capacity_kb;
    g_driver = XmsDriverState{};
    g_driver.capacity_kb = capacity;
}

bool XmsDriverPresent() { return g_driver.capacity_kb != 0; }

uint16_t XmsDriverLargestFree() {
    if (!XmsDriverPresent()) return 0;
    // Cannot wrap, as Allocate never lets used_kb exceed the capacity. Each block is its own
    // vector, so free space does not fragment and all of it counts as the largest block.
    const uint32_t free_kb = g_driver.capacity_kb - g_driver.used_kb;
    return static_cast<uint16_t>(free_kb > kMaxKb ? kMaxKb : free_kb);
}

uint16_t XmsDriverAllocate(uint16_t kb, XmsError* error) {
    XmsError dummy = XmsError::Ok;
    if (error == nullptr) error = &dummy;
    if (!XmsDriverPresent()) {
        *error = XmsError::NotImplemented;
        return 0;
    }
    if (kb > g_driver.capacity_kb - g_driver.used_kb) {
        *error = XmsError::OutOfMemory;
        return 0;
    }
    // This refusal also guarantees that the search below ends, since at least one handle is free.
    if (g_driver.blocks.size() >= kLastHandle) {
        *error = XmsError::OutOfHandles;
        return 0;
    }
    // The search starts after the handle given last, so a freed number is not reused until the
    // numbering comes round.
    uint16_t handle = g_driver.next_handle;
    while (g_driver.blocks.count(handle) != 0) {
        handle = static_cast<uint16_t>(handle == kLastHandle ? 1 : handle + 1);
    }
    try {
        g_driver.blocks[handle] = std::vector<uint8_t>(static_cast<size_t>(kb) * 1024u);
    } catch (const std::bad_alloc&) {
        // Erasing is harmless if no entry was made. The totals and next_handle change only after
        // this point, so a failed allocation leaves them as they were.
        g_driver.blocks.erase(handle);
        *error = XmsError::OutOfMemory;
        return 0;
    }
    g_driver.block_kb[handle] = kb;
    g_driver.used_kb += kb;
    g_driver.next_handle = static_cast<uint16_t>(handle == kLastHandle ? 1 : handle + 1);
    *error = XmsError::Ok;
    return handle;
}

XmsError XmsDriverFree(uint16_t handle) {
    if (!XmsDriverPresent()) return XmsError::NotImplemented;
    auto it = g_driver.blocks.find(handle);
    if (it == g_driver.blocks.end()) return XmsError::InvalidHandle;
    // The size must be read before its entry is erased: operator[] would then insert a 0 and the
    // total would not shrink.
    g_driver.used_kb -= g_driver.block_kb[handle];
    g_driver.block_kb.erase(handle);
    g_driver.blocks.erase(it);
    return XmsError::Ok;
}

XmsError XmsDriverMove(const XmsMoveRequest& move) {
    if (!XmsDriverPresent()) return XmsError::NotImplemented;
    // The driver moves words only.
    if ((move.length & 1u) != 0) return XmsError::InvalidLength;

    const uint8_t* source = nullptr;
    // With handle 0 the pointer is used as it is and the offset ignored; null is accepted only for
    // an empty move.
    if (move.source_handle == 0) {
        source = static_cast<const uint8_t*>(move.source_pointer);
        if (source == nullptr && move.length != 0) return XmsError::InvalidSourceOffset;
    } else {
        bool bad_handle = false;
        source = BlockSpan(move.source_handle, move.source_offset, move.length, &bad_handle);
        if (bad_handle) return XmsError::InvalidSourceHandle;
        if (source == nullptr) {
            // Tells a bad start from a bad length. In a 1 KB block, offset 1024 with length 2 is
            // an invalid offset, while offset 1000 with length 100 starts inside and is an invalid
            // length.
            return move.source_offset >= XmsBlockKb(move.source_handle) * 1024u
                       ? XmsError::InvalidSourceOffset
                       : XmsError::InvalidLength;
        }
    }
    uint8_t* dest = nullptr;
    if (move.dest_handle == 0) {
        dest = static_cast<uint8_t*>(move.dest_pointer);
        if (dest == nullptr && move.length != 0) return XmsError::InvalidDestOffset;
    } else {
        bool bad_handle = false;
        dest = BlockSpan(move.dest_handle, move.dest_offset, move.length, &bad_handle);
        if (bad_handle) return XmsError::InvalidDestHandle;
        if (dest == nullptr) {
            return move.dest_offset >= XmsBlockKb(move.dest_handle) * 1024u
                       ? XmsError::InvalidDestOffset
                       : XmsError::InvalidLength;
        }
    }
    // Both ends may overlap in one block, hence memmove; an empty move may carry null pointers, so
    // it skips the call.
    if (move.length != 0) std::memmove(dest, source, move.length);
    return XmsError::Ok;
}

uint32_t XmsBlockCount() { return static_cast<uint32_t>(g_driver.blocks.size()); }

// Gives 0 for an unknown handle, and also for a block allocated with 0 KB.
uint32_t XmsBlockKb(uint16_t handle) {
    auto it = g_driver.block_kb.find(handle);
    return it == g_driver.block_kb.end() ? 0 : it->second;
}

}  // namespace platform
