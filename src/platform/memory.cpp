// Conventional memory as DOS function 48h reports it, and the allocator
// the station uses for its buffers, which a test can make fail once.
#include "platform/memory.h"

#include <atomic>
#include <cstdlib>

namespace platform {
namespace {
struct MemoryState {
    uint32_t conventional_kb = 560;
};
MemoryState g_memory;
std::atomic<bool> g_fail_next{false};
std::atomic<int> g_fail_after{-1};
}  // namespace

void SetConventionalKb(uint32_t kb) {
    g_memory.conventional_kb = kb;
}

uint16_t DosLargestFreeParagraphs() {
    // 64 paragraphs of 16 bytes per kilobyte; the count is a 16-bit register.
    const uint32_t paragraphs = g_memory.conventional_kb * 64u;
    return static_cast<uint16_t>(paragraphs > 0xFFFFu ? 0xFFFFu : paragraphs);
}

bool DosAllocate(uint16_t paragraphs, uint16_t* largest_paragraphs) {
    const uint16_t largest = DosLargestFreeParagraphs();
    if (largest_paragraphs != nullptr) *largest_paragraphs = largest;
    return paragraphs <= largest;
}

void* Allocate(size_t bytes) {
    if (g_fail_next.exchange(false)) return nullptr;
    if (g_fail_after.load() >= 0 && g_fail_after.fetch_sub(1) == 0) return nullptr;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void Free(void* block) {
    std::free(block);
}

void FailNextAllocation() {
    g_fail_next.store(true);
}

void FailAllocationAfter(int successes) {
    g_fail_after.store(successes);
}

void ResetMemory() {
    g_memory = MemoryState{};
    g_fail_next.store(false);
    g_fail_after.store(-1);
}

}  // namespace platform
