// Conventional memory as DOS reports it, the allocator's failure hook, and
// the mouse driver's coordinates and ranges.
#include <gtest/gtest.h>

#include "platform/memory.h"
#include "platform/mouse.h"

namespace {

// Covers three small services with global state, which each test resets first. DosAllocate counts
// in paragraphs of 16 bytes, 64 to the kilobyte, and a refused request reports the largest block.
// Allocate can be told to fail once. Mouse positions go in as screen pixels through
// SetMouseScreenState and come out of MouseRead in driver units, held inside the ranges set
// before.
TEST(ConventionalMemory, LargestBlockInParagraphs) {
    platform::ResetMemory();
    uint16_t largest = 0;
    // The start-up check asks for 65535 paragraphs, which fails and reports the largest block.
    EXPECT_FALSE(platform::DosAllocate(0xFFFF, &largest));
    EXPECT_EQ(largest, 560 * 64);
    EXPECT_EQ(largest / 64, 560);
    platform::SetConventionalKb(118);
    EXPECT_FALSE(platform::DosAllocate(0xFFFF, &largest));
    EXPECT_EQ(largest / 64, 118);
    EXPECT_TRUE(platform::DosAllocate(100, &largest));
    // 5000 KB would be 320000 paragraphs, so the answer stops at 65535.
    platform::SetConventionalKb(5000);  // never more than the 16-bit register holds
    EXPECT_EQ(platform::DosLargestFreeParagraphs(), 0xFFFF);
    platform::ResetMemory();
    EXPECT_EQ(platform::DosLargestFreeParagraphs(), 560 * 64);
}

TEST(Allocator, FailsOnlyTheNextAllocation) {
    platform::ResetMemory();
    void* a = platform::Allocate(1000);
    ASSERT_NE(a, nullptr);
    platform::FailNextAllocation();
    EXPECT_EQ(platform::Allocate(16), nullptr);
    // The forced failure is used up by one call, so this one succeeds.
    void* b = platform::Allocate(16);
    EXPECT_NE(b, nullptr);
    platform::Free(a);
    platform::Free(b);
    platform::Free(nullptr);
}

TEST(Mouse, DriverCoordinatesClampedToRanges) {
    platform::ResetMouse();
    EXPECT_EQ(platform::MouseReset(), 0xFFFF);
    auto reading = platform::MouseRead();
    EXPECT_EQ(reading.x, 0);
    EXPECT_EQ(reading.y, 0);
    EXPECT_EQ(reading.buttons, 0);
    platform::MouseSetRatio(10, 20);
    platform::MouseSetXRange(16, 1272);
    platform::MouseSetYRange(186, 437);
    struct Case {
        int sx, sy;
        int16_t x, y;
    };
    // Driver x is four times the pixel and y is unchanged, and then both are clamped: pixel 4
    // gives 16, which is just the lower bound, and 639 gives 2556, cut to 1272.
    const Case cases[] = {
        {100, 300,  400, 300},
        {  0,   0,   16, 186},
        {639, 479, 1272, 437},
        {  4, 186,   16, 186},
        {318, 437, 1272, 437}
    };
    for (const Case& c : cases) {
        platform::SetMouseScreenState(c.sx, c.sy, 1);
        reading = platform::MouseRead();
        EXPECT_EQ(reading.x, c.x) << c.sx;
        EXPECT_EQ(reading.y, c.y) << c.sy;
        EXPECT_EQ(reading.buttons, 1);
    }
    platform::SetMouseScreenState(50, 200, 2);
    EXPECT_EQ(platform::MouseRead().x, 200);
    EXPECT_EQ(platform::MouseRead().buttons, 2);
    platform::ResetMouse();
}

}  // namespace
