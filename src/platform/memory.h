// Conventional memory as DOS reports it (function 48h: the largest free
// block in paragraphs), and the station's allocator with a test hook that
// makes the next allocation fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

void SetConventionalKb(uint32_t kb);  // 560 by default
// DOS 48h: true when `paragraphs` fit (nothing is kept); the largest free
// block in paragraphs is reported either way.
bool DosAllocate(uint16_t paragraphs, uint16_t* largest_paragraphs);
uint16_t DosLargestFreeParagraphs();

void* Allocate(size_t bytes);  // nullptr on failure
void Free(void* block);
void FailNextAllocation();
// Tests: the allocation after the next `successes` ones fails (once).
void FailAllocationAfter(int successes);
void ResetMemory();

}  // namespace platform
