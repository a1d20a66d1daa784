// The half-size placement copy: the frame never leaves the destination
// window, Escape leaves the screen as it was, the copy halves in every pixel
// layout, and each source kind (window, icon file, picture block) arrives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/station_fixture.h"
#include "platform/dosfs.h"
#include "store/image_store.h"
#include "store/load_with_kit.h"
#include "store/shift_window.h"
#include "store_test_support.h"
#include "ui/popup.h"
#include "ui/video.h"

namespace {

// Drives the half-size window copy at three levels: the key handling alone on a frame, the halving
// of one row in each pixel layout, and the whole copy run by scripted keys. The whole-copy tests
// run once per Layout, read the expected rows from the screen before the copy, and then compare
// them with what stands at the destination. ui::RowBuffer is the shared workspace of the row reads
// and the halving, so each helper copies its result out before the next read overwrites it.
struct Layout {
    uint16_t mode;
    uint8_t p;
};

// Collects all 480 rows in the current pixel layout, so two results compare only if the video mode
// did not change in between. RowBuffer is overwritten on the way.
std::vector<uint8_t> Screen() {
    std::vector<uint8_t> all;
    const std::size_t row = 640u * ui::g_video.BytesPerPixel;
    for (int y = 0; y < 480; ++y) {
        ui::ReadRow(y, 0, 640);
        all.insert(all.end(), ui::RowBuffer, ui::RowBuffer + row);
    }
    return all;
}

// Each limit is checked for both windows. The left edge may run from x to x + 159 and the top from
// 182 to 310: a copy of 128 rows starting at 310 ends at 437, the last row of the 256-row window.
TEST(ShiftWindowKeys, FrameStaysInsideTheDestinationWindow) {
    for (int x : {0, 321}) {
        store::ShiftFrame f;
        f.left = x + 80;
        store::ShiftWindowKey(f, x, 0, 79);  // End
        EXPECT_EQ(f.left, x + 159);
        // 80 presses must cover 159 pixels, so this holds only while a step is at least 2 pixels
        // wide on average; a finer step needs more presses here.
        for (int i = 0; i < 80; ++i) store::ShiftWindowKey(f, x, 0, 75);  // Left
        EXPECT_EQ(f.left, x);
        store::ShiftWindowKey(f, x, 0, 79);
        for (int i = 0; i < 80; ++i) store::ShiftWindowKey(f, x, 0, 77);  // Right at the edge
        EXPECT_EQ(f.left, x + 159);
        for (int i = 0; i < 100; ++i) store::ShiftWindowKey(f, x, 0, 80);  // Down
        EXPECT_EQ(f.top, 310);
        for (int i = 0; i < 100; ++i) store::ShiftWindowKey(f, x, 0, 72);  // Up
        EXPECT_EQ(f.top, 182);
        // From here single presses jump the whole way: 81 to the bottom, 73 to the top, 71 to the
        // left edge.
        store::ShiftWindowKey(f, x, 0, 81);
        EXPECT_EQ(f.top, 310);
        store::ShiftWindowKey(f, x, 0, 73);
        EXPECT_EQ(f.top, 182);
        store::ShiftWindowKey(f, x, 0, 71);
        EXPECT_EQ(f.left, x);
        EXPECT_EQ(store::ShiftWindowKey(f, x, '?', 0), store::ShiftStep::Help);
        EXPECT_EQ(store::ShiftWindowKey(f, x, 0, 68), store::ShiftStep::Help);
        EXPECT_EQ(store::ShiftWindowKey(f, x, 'a', 0), store::ShiftStep::Ignore);
        EXPECT_EQ(store::ShiftWindowKey(f, x, 13, 0), store::ShiftStep::Copy);
        EXPECT_EQ(store::ShiftWindowKey(f, x, 27, 0), store::ShiftStep::Cancel);
    }
}

TEST(ShiftWindowHalving, EachLayoutHalvesAsSpecified) {
    // 15-bit: blue 31 + 30 -> 15 + 15 = 30; green and red are means: 31 + 30 -> 30.
    zt::FreshStation(272, 2);
    // Blue sits in the low five bits, then green, then red. The reds are 31 and 29, so their mean
    // is exactly 30, while the green sum 61 has to be rounded down.
    const uint16_t a15 = static_cast<uint16_t>(31 | 31 << 5 | 31 << 10), b15 = static_cast<uint16_t>(30 | 30 << 5 | 29 << 10);
    std::memcpy(ui::RowBuffer, &a15, 2);
    std::memcpy(ui::RowBuffer + 2, &b15, 2);
    // The argument counts source pixels; the result replaces the start of the same buffer, so two
    // pixels leave one at offset 0.
    store::HalveRowForShift(2);
    uint16_t out = 0;
    std::memcpy(&out, ui::RowBuffer, 2);
    EXPECT_EQ(out & 0x1F, 30);
    EXPECT_EQ(out >> 5 & 0x1F, 30);
    EXPECT_EQ(out >> 10 & 0x1F, 30);
    // 16-bit: green 63 + 61 -> 62 (the mean), blue 1 + 1 -> 0 (halved first), red 31 + 30 -> 30.
    zt::FreshStation(273, 2);
    // These values tell the two ways of halving apart. Blue 1 and 1 would give 1 as a mean but
    // gives 0 when halved first; green 63 and 61 gives 62 as a mean but would give 31 + 30 = 61
    // when halved first.
    const uint16_t a16 = static_cast<uint16_t>(1 | 63 << 5 | 31 << 11), b16 = static_cast<uint16_t>(1 | 61 << 5 | 30 << 11);
    std::memcpy(ui::RowBuffer, &a16, 2);
    std::memcpy(ui::RowBuffer + 2, &b16, 2);
    store::HalveRowForShift(2);
    std::memcpy(&out, ui::RowBuffer, 2);
    EXPECT_EQ(out & 0x1F, 0);
    EXPECT_EQ(out >> 5 & 0x3F, 62);
    EXPECT_EQ(out >> 11, 30);
    // 24-bit in 3 and 4 bytes: 255 + 254 -> 127 + 127 = 254 in every byte.
    for (uint8_t p : {uint8_t{3}, uint8_t{4}}) {
        zt::FreshStation(274, p);
        std::memset(ui::RowBuffer, 255, p);
        std::memset(ui::RowBuffer + p, 254, p);
        store::HalveRowForShift(2);
        for (int b = 0; b < p; ++b) EXPECT_EQ(ui::RowBuffer[b], 254) << int{p};
    }
}

// The station is set up before painting, so that both windows are drawn in the layout under test.
class ShiftWindowCopy : public store_test::ScratchDir, public ::testing::WithParamInterface<Layout> {
   protected:
    void SetUp() override {
        store_test::ScratchDir::SetUp();
        zt::FreshStation(GetParam().mode, GetParam().p);
        store_test::PaintWindow(0, 3);
        store_test::PaintWindow(321, 91);
    }
    // The expected destination pixel k of copy row i from a source row read into RowBuffer.
    std::vector<uint8_t> Halved(int source_x, int row) {
        ui::ReadRow(row, source_x, 319);
        // Only 319 pixels were read but 320 are halved, so the last pair includes bytes that are
        // not from this row. Keeping 159 results uses source pixels 0 to 317 and leaves that pair
        // out.
        store::HalveRowForShift(320);
        const std::size_t n = 159u * GetParam().p;
        return {ui::RowBuffer, ui::RowBuffer + n};
    }
    // Takes the row first and the column second, the reverse of Halved.
    std::vector<uint8_t> Shown(int y, int x) {
        ui::ReadRow(y, x, 159);
        return {ui::RowBuffer, ui::RowBuffer + 159u * GetParam().p};
    }
};

TEST_P(ShiftWindowCopy, EscapeLeavesTheScreenByteForByte) {
    const std::vector<uint8_t> before = Screen();
    zt::Keys("Right Right Down ? End Left PgDn Esc");
    EXPECT_EQ(store::ShiftWindow(store::kShiftFromWindow, 0, 0), 0);
    EXPECT_TRUE(Screen() == before);
    EXPECT_EQ(ui::g_popup.depth, 0);
    EXPECT_EQ(ui::g_popup.outline_buffer, nullptr);
}

// The three copies build on one another: each changes the screen that the next one reads, so the
// expected rows are collected anew every time. Halved uses the production halving, so this test
// checks rows, placement and transport; the arithmetic is checked in ShiftWindowHalving.
TEST_P(ShiftWindowCopy, WindowFileAndBlockSourcesArriveHalved) {
    // Kind 1, RX into TX at PgDn, Home: rows 310..437 from x = 0.
    std::vector<std::vector<uint8_t>> expected;
    // Copy row i comes from source row 2 * i, so the height is halved by dropping every second
    // row: copy row 5 is screen row 192.
    for (int i = 0; i < 128; ++i) expected.push_back(Halved(321, 182 + 2 * i));
    zt::Keys("PgDn Home Enter");
    ASSERT_EQ(store::ShiftWindow(store::kShiftFromWindow, 0, 0), 1);
    for (int i = 0; i < 128; i += 9) EXPECT_EQ(Shown(310 + i, 0), expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(ui::g_popup.outline_buffer, nullptr);

    // Kind 3: a picture block holding the TX-window, into the RX-window at End, PgUp.
    const uint16_t block = store::SaveWindowToXms(store::kTxWindow);
    ASSERT_NE(block, store::kNoBlock);
    expected.clear();
    for (int i = 0; i < 128; ++i) expected.push_back(Halved(0, 182 + 2 * i));
    zt::Keys("End PgUp Enter");
    ASSERT_EQ(store::ShiftWindow(store::kShiftFromBlock, 321, block), 1);
    // End puts the left edge at 321 + 159 = 480, and PgUp puts the top at 182.
    for (int i = 0; i < 128; i += 9) EXPECT_EQ(Shown(182 + i, 480), expected[static_cast<std::size_t>(i)]) << i;
    store::XmsRelease(block);

    // Kind 2: an icon file's picture rows (319 pixels each), read row, skip row.
    const uint32_t p = GetParam().p;
    std::vector<uint8_t> file;
    for (int r = 0; r < 256; ++r) {
        ui::ReadRow(182 + r, 321, 319);
        file.insert(file.end(), ui::RowBuffer, ui::RowBuffer + 319u * p);
    }
    store_test::WriteBytes(Path("PIC.IMG"), file);
    int h = -1;
    // Opened by its bare name, so the scratch directory must be the current one.
    ASSERT_EQ(platform::DosOpen("PIC.IMG", platform::DosOpenMode::Read, &h), platform::kDosOk);
    expected.clear();
    for (int i = 0; i < 128; ++i) expected.push_back(Halved(321, 182 + 2 * i));
    zt::Keys("Enter");
    ASSERT_EQ(store::ShiftWindow(store::kShiftFromFile, 0, h), 1);
    // With no movement the frame stays at its starting place, 80 pixels right of and 64 rows below
    // the window's corner.
    for (int i = 0; i < 128; i += 9) EXPECT_EQ(Shown(246 + i, 80), expected[static_cast<std::size_t>(i)]) << i;
    platform::DosClose(h);
    EXPECT_TRUE(store_test::g_errors.empty());

    // A file cut short: the error window, and no further rows.
    file.resize(100u * 319u * p);
    store_test::WriteBytes(Path("SHORT.IMG"), file);
    ASSERT_EQ(platform::DosOpen("SHORT.IMG", platform::DosOpenMode::Read, &h), platform::kDosOk);
    zt::Keys("Enter");
    EXPECT_EQ(store::ShiftWindow(store::kShiftFromFile, 0, h), 0);
    platform::DosClose(h);
    ASSERT_EQ(store_test::g_errors.size(), 1u);
    EXPECT_EQ(store_test::g_errors[0].message, "Error while reading the file(2)");
}

INSTANTIATE_TEST_SUITE_P(Layouts, ShiftWindowCopy,
                         ::testing::Values(Layout{272, 2}, Layout{273, 2}, Layout{274, 3}, Layout{274, 4}));

}  // namespace
