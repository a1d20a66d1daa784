// The extended-memory driver: capacity and largest free block, refusal when
// full, handle range, and the result codes of moves outside a block.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "platform/xms.h"

namespace {

using platform::XmsError;

// Setting the capacity is the only reset between tests, and the exact block counts and handle
// numbers below rely on no block surviving from another test.
class XmsDriver : public ::testing::Test {
protected:
    void SetUp() override { platform::SetXmsCapacityKb(platform::kXmsDefaultKb); }
    void TearDown() override { platform::SetXmsCapacityKb(platform::kXmsDefaultKb); }
};

TEST_F(XmsDriver, CapacityIsASixteenBitKilobyteCount) {
    // The count must stop at 65535; cutting it to 16 bits would give 100000 - 65536 = 34464.
    platform::SetXmsCapacityKb(100000);
    EXPECT_EQ(platform::XmsCapacityKb(), 65535u);
    EXPECT_EQ(platform::XmsDriverLargestFree(), 65535);
    // A capacity of zero means no driver at all, so the calls answer NotImplemented and not
    // OutOfMemory or InvalidHandle.
    platform::SetXmsCapacityKb(0);
    EXPECT_FALSE(platform::XmsDriverPresent());
    EXPECT_EQ(platform::XmsDriverLargestFree(), 0);
    XmsError error = XmsError::Ok;
    EXPECT_EQ(platform::XmsDriverAllocate(1, &error), 0);
    EXPECT_EQ(error, XmsError::NotImplemented);
    EXPECT_EQ(platform::XmsDriverFree(1), XmsError::NotImplemented);
}

TEST_F(XmsDriver, RefusesWhenFullAndFreeingGivesItBack) {
    platform::SetXmsCapacityKb(1000);
    XmsError error = XmsError::Ok;
    const uint16_t a = platform::XmsDriverAllocate(350, &error);
    const uint16_t b = platform::XmsDriverAllocate(350, &error);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(platform::XmsDriverLargestFree(), 300);
    // 1000 - 350 - 350 leaves 300, so 301 is refused by a single kilobyte and 300 then fits
    // exactly.
    EXPECT_EQ(platform::XmsDriverAllocate(301, &error), 0);
    EXPECT_EQ(error, XmsError::OutOfMemory);
    EXPECT_NE(platform::XmsDriverAllocate(300, &error), 0);
    EXPECT_EQ(platform::XmsDriverLargestFree(), 0);
    EXPECT_EQ(platform::XmsDriverFree(a), XmsError::Ok);
    EXPECT_EQ(platform::XmsDriverFree(a), XmsError::InvalidHandle);
    // Only the first free of a counts: 1000 less b's 350 and the last 300 leaves 350, with two
    // blocks still held.
    EXPECT_EQ(platform::XmsDriverLargestFree(), 350);
    EXPECT_EQ(platform::XmsBlockCount(), 2u);
}

TEST_F(XmsDriver, HandlesStayInsideTheirRangeAndAreReused) {
    std::set<uint16_t> seen;
    for (int i = 0; i < 300; ++i) {
        // Blocks of 0 KB use up no capacity, so this test runs out of handles and never of memory.
        // Handle 0 is the failure result, which is why the range starts at 1.
        const uint16_t h = platform::XmsDriverAllocate(0, nullptr);
        ASSERT_GE(h, 1);
        ASSERT_LE(h, 0xFFFE);
        EXPECT_TRUE(seen.insert(h).second);
    }
    const uint16_t freed = *seen.begin();
    ASSERT_EQ(platform::XmsDriverFree(freed), XmsError::Ok);
    // After the free 299 handles are held, so 65235 more calls succeed before one returns 0; the
    // bound of 65536 only stops the loop if the driver never refuses.
    for (int i = 0; i < 0x10000; ++i) {
        if (platform::XmsDriverAllocate(0, nullptr) == 0) break;
    }
    // Every handle is taken; a freed one comes back as the next.
    EXPECT_EQ(platform::XmsBlockCount(), 0xFFFEu);
    // With all handles taken, 5 becomes the only gap, so the next allocation has to return it and
    // the one after that must fail.
    platform::XmsDriverFree(5);
    EXPECT_EQ(platform::XmsDriverAllocate(0, nullptr), 5);
    XmsError error = XmsError::Ok;
    EXPECT_EQ(platform::XmsDriverAllocate(0, &error), 0);
    EXPECT_EQ(error, XmsError::OutOfHandles);
}

TEST_F(XmsDriver, MovesRoundTripThroughABlock) {
    const uint16_t h = platform::XmsDriverAllocate(2, nullptr);
    std::vector<uint8_t> out(64), back(64, 0);
    // Since 7 is odd, the 64 values all differ, and a shifted or partly copied run would show.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
    platform::XmsMoveRequest in;
    in.length = 64;
    in.source_pointer = out.data();
    in.dest_handle = h;
    // The block has 2 * 1024 bytes, so the run covers 1984 to 2047 and the end check must let it
    // pass.
    in.dest_offset = 2048 - 64;   // ends exactly at the block's end
    ASSERT_EQ(platform::XmsDriverMove(in), XmsError::Ok);
    platform::XmsMoveRequest rd;
    rd.length = 64;
    rd.source_handle = h;
    rd.source_offset = 2048 - 64;
    rd.dest_pointer = back.data();
    ASSERT_EQ(platform::XmsDriverMove(rd), XmsError::Ok);
    EXPECT_EQ(back, out);
}

TEST_F(XmsDriver, MovesOutsideABlockGiveTheDriverCodes) {
    const uint16_t h = platform::XmsDriverAllocate(1, nullptr);   // 1024 bytes
    uint8_t buf[2048] = {};
    struct Case {
        const char* what;
        uint16_t src_handle;
        uint32_t src_offset;
        uint16_t dst_handle;
        uint32_t dst_offset;
        uint32_t length;
        XmsError expected;
    };
    // Handle 0 stands for ordinary memory reached through the pointer. In the 1024-byte block an
    // offset equal to the size is already outside, while a run may end exactly there: 1022 + 2 =
    // 1024 passes, 1000 + 26 = 1026 does not. Length 3 fits the block and is refused for being
    // odd.
    const Case cases[] = {
        {"unknown source", 999, 0, 0, 0, 2, XmsError::InvalidSourceHandle},
        {"source offset past end", h, 1024, 0, 0, 2, XmsError::InvalidSourceOffset},
        {"unknown destination", 0, 0, 999, 0, 2, XmsError::InvalidDestHandle},
        {"destination offset past end", 0, 0, h, 2000, 2, XmsError::InvalidDestOffset},
        {"run past the end", 0, 0, h, 1000, 26, XmsError::InvalidLength},
        {"odd length", 0, 0, h, 0, 3, XmsError::InvalidLength},
        {"last word", 0, 0, h, 1022, 2, XmsError::Ok},
    };
    for (const Case& c : cases) {
        platform::XmsMoveRequest m;
        m.length = c.length;
        m.source_handle = c.src_handle;
        m.source_offset = c.src_offset;
        // Both pointers are set in every case, so a bad handle has to be reported even though a
        // usable pointer stands beside it. The two halves of buf lie 1024 bytes apart, so source
        // and destination never overlap at these lengths.
        m.source_pointer = buf;
        m.dest_handle = c.dst_handle;
        m.dest_offset = c.dst_offset;
        m.dest_pointer = buf + 1024;
        EXPECT_EQ(platform::XmsDriverMove(m), c.expected) << c.what;
    }
}

}  // namespace
