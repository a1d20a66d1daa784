// Receive control and the display pump, driven through the LineRing directly:
// rows drawn and kept, markers, half-width and doubled rows, lamps, the mode
// name, more records than the ring holds, the allocation failure, the three
// receive commands, the key wait and AUTO SAVE.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/rx_lock.h"
#include "round_trip_harness.h"
#include "store/save.h"
#include "store/writers.h"
#include "ui/text.h"

namespace {

class ReceiveControl : public ::testing::Test {
protected:
    void SetUp() override {
        rt::FreshStation();
        platform::ResetKeyboard();
        core::g_config.live.CurrentMode = 0;  // Martin M1: full width, 256 rows
    }
    void TearDown() override { rx::ResetReceiveControl(); }

    // A committed record whose pixel n is (n, row, 255 - n) (clipped to a byte).
    static void Commit(uint16_t row) {
        rx::LineRing& r = rx::g_rx_shared.ring;
        rx::LineRecord& rec = r.records[r.write_index];
        rec.row = row;
        for (int n = 0; n < 320; ++n) {
            const uint32_t v = ui::PackColour(static_cast<uint8_t>(n), static_cast<uint8_t>(row & 255),
                                              static_cast<uint8_t>(255 - (n & 255)));
            for (int b = 0; b < 4; ++b) rec.pixels[n * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
        }
        r.write_index = static_cast<uint8_t>((r.write_index + 1) & 15);
        ++r.pending;
    }
    static uint32_t Rgb(int r, int g, int b) {
        return static_cast<uint32_t>(r << 16 | g << 8 | b);
    }
};

TEST_F(ReceiveControl, RowsAreDrawnMarkedAndKept) {
    rx::StartReceiver();
    ASSERT_TRUE(rx::g_rxc.ReceiveActive);
    EXPECT_EQ(core::g_program.run_state, core::RunState::Receive);
    EXPECT_EQ(ui::LampState[2].load(), 1);
    for (uint16_t row = 0; row < 10; ++row) Commit(row);
    rx::DisplayPump();
    EXPECT_EQ(rx::g_rx_shared.ring.pending, 0);
    EXPECT_EQ(rx::g_rx_shared.ring.read_index, 10);
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(ui::GetPixel(321, 182 + row), Rgb(0, row, 255));
        EXPECT_EQ(ui::GetPixel(321 + 200, 182 + row), Rgb(200, row, 55));
    }
    EXPECT_EQ(ui::g_line_marker.last_line, 9);
    EXPECT_EQ(rx::g_rxc.displayed_row, 9);
}

TEST_F(ReceiveControl, HalfWidthPixelsFillColumnPairs) {
    core::g_config.live.CurrentMode = 1;  // Martin M2, half width
    rx::StartReceiver();
    ASSERT_NE(rx::g_decoder.t.HalfWidth, 0);
    Commit(5);
    rx::DisplayPump();
    for (int n : {0, 1, 77, 158}) {
        EXPECT_EQ(ui::GetPixel(321 + 2 * n, 187), Rgb(n, 5, 255 - n));
        EXPECT_EQ(ui::GetPixel(321 + 2 * n + 1, 187), Rgb(n, 5, 255 - n));
    }
}

TEST_F(ReceiveControl, DoubleRowsFillTwoRowsAndAMarkerIsKeptButNotDrawn) {
    core::g_config.live.CurrentMode = 2;  // Martin M3, 128 lines
    rx::StartReceiver();
    ASSERT_TRUE(rx::g_decoder.t.DoubleRows);
    Commit(6);
    rx::DisplayPump();
    EXPECT_EQ(ui::GetPixel(321 + 3, 188), Rgb(3, 6, 252));
    EXPECT_EQ(ui::GetPixel(321 + 3, 189), Rgb(3, 6, 252));
    EXPECT_EQ(store::g_stack.stack.last_row, 7);  // row 6 and row 7 stored
    // A marker: nothing drawn, the marker stays until the lamp refresh moves it.
    const uint32_t before = ui::GetPixel(321 + 3, 182);
    Commit(rx::kPictureStartMarker);
    rx::DisplayPump();
    EXPECT_EQ(ui::GetPixel(321 + 3, 182), before);
    EXPECT_EQ(rx::g_rxc.displayed_row, 0xFFFF);
    EXPECT_EQ(ui::g_line_marker.last_line, 6);
    EXPECT_EQ(store::g_stack.stack.last_row, 0);  // the marker, then the marker record as row 0
    {
        platform::InterruptsOff off;
        rx::RequestLamp(7, 1);
    }
    rx::DisplayPump();
    EXPECT_EQ(ui::g_line_marker.last_line, 0xFFFF);
}

TEST_F(ReceiveControl, PicturesOfMoreThan200RowsAreKept) {
    rx::StartReceiver();
    auto rows_then_marker = [](int rows) {
        for (int row = 0; row < rows; ++row) {
            Commit(static_cast<uint16_t>(row));
            if (rx::g_rx_shared.ring.pending >= 8) rx::DisplayPump();
        }
        Commit(rx::kPictureStartMarker);
        rx::DisplayPump();
    };
    rows_then_marker(201);  // last row 200: not kept
    EXPECT_EQ(store::g_stack.stack.count, 0);
    rows_then_marker(202);  // last row 201: kept
    EXPECT_EQ(store::g_stack.stack.count, 1);
}

TEST_F(ReceiveControl, MoreRecordsThanTheRingHoldsAreAllHandled) {
    rx::StartReceiver();
    for (uint16_t row = 0; row < 20; ++row) Commit(row);  // the first four overwritten
    EXPECT_EQ(rx::g_rx_shared.ring.pending, 20);
    rx::DisplayPump();
    EXPECT_EQ(rx::g_rx_shared.ring.pending, 0);
    EXPECT_EQ(rx::g_rx_shared.ring.read_index, 4);
    EXPECT_EQ(rx::g_rxc.displayed_row, 19);
}

TEST_F(ReceiveControl, LampStatesColoursAndRequests) {
    struct Case { uint8_t state; uint32_t colour; uint8_t stored; };
    const Case cases[] = {{0, Rgb(32, 80, 32), 0}, {1, Rgb(32, 255, 32), 1},
                          {2, Rgb(255, 128, 32), 2}, {3, Rgb(255, 32, 32), 3}, {9, 0, 0}};
    const auto& lamp = ui::LampTable[6];
    for (const Case& c : cases) {
        rx::SetLampState(6, c.state);
        EXPECT_EQ(ui::GetPixel(lamp.x + 5, lamp.y + 3), c.colour) << int(c.state);
        EXPECT_EQ(ui::LampState[6].load(), c.stored);
    }
    rx::StartReceiver();
    {
        platform::InterruptsOff off;
        rx::RequestLamp(6, 3);
        rx::RequestLamp(3, 1);
    }
    rx::DisplayPump();
    EXPECT_EQ(ui::LampState[6].load(), 3);
    EXPECT_EQ(ui::LampState[3].load(), 1);
    EXPECT_EQ(rx::LampShows(6), 3);  // the receive side sees what was drawn
    EXPECT_FALSE(rx::g_rx_shared.requests.lamp_refresh);
}

TEST_F(ReceiveControl, ModeNameIsRedrawnAndTheCursorKept) {
    rx::StartReceiver();
    ui::FillRect(61, 10, 200, 24, 1, 2, 3);
    ui::TextCursor = ui::TextPoint{7, 9};
    {
        platform::InterruptsOff off;
        rx::SetLiveCurrentMode(11);
        rx::g_rx_shared.requests.mode_name_changed = true;
    }
    rx::DisplayPump();
    EXPECT_FALSE(rx::g_rx_shared.requests.mode_name_changed);
    EXPECT_EQ(ui::TextCursor.x, 7);
    EXPECT_EQ(ui::TextCursor.y, 9);
    int changed = 0;
    for (int y = 10; y < 24; ++y)
        for (int x = 61; x < 200; ++x) changed += ui::GetPixel(x, y) != Rgb(0, 0, 0) + 0x010203u;
    EXPECT_GT(changed, 50);  // the name was drawn over the field
}

TEST_F(ReceiveControl, RingAllocationFailureReceivesNothing) {
    platform::FailNextAllocation();
    rx::StartReceiver();
    EXPECT_EQ(core::g_program.run_state, core::RunState::Receive);
    EXPECT_EQ(ui::LampState[2].load(), 1);
    EXPECT_FALSE(rx::g_rxc.ReceiveActive);
    EXPECT_FALSE(rx::g_rxc.armed);
    Commit(3);
    rx::DisplayPump();
    EXPECT_EQ(rx::g_rx_shared.ring.pending, 1);  // the pump did nothing
    rx::StopReceiver();                          // nothing to undo
    EXPECT_FALSE(rx::g_rxc.ReceiveActive);
}

TEST_F(ReceiveControl, RestartPictureMarksAPictureStart) {
    rx::StartReceiver();
    rx::g_decoder.line = 40;
    rx::RestartPicture();
    EXPECT_EQ(rx::g_decoder.line, 0);
    EXPECT_EQ(rx::g_rx_shared.ring.pending, 1);
    EXPECT_EQ(rx::g_rx_shared.ring.records[0].row, rx::kPictureStartMarker);
    EXPECT_TRUE(rx::g_rx_shared.requests.lamp_refresh);
    EXPECT_EQ(rx::g_rx_shared.requests.lamp7, 0);
}

TEST_F(ReceiveControl, FreeRunToggleInForcedAndNormalModes) {
    // A ForceFreeRun mode at line 0: the decoder jumps to the end of the sync.
    int forced = -1, normal = -1;
    for (int m = 0; m < 24; ++m) {
        if (core::g_config.block.ModeTable[m].ForceFreeRun) {
            if (forced < 0) forced = m;
        } else if (normal < 0) {
            normal = m;
        }
    }
    ASSERT_GE(forced, 0);
    ASSERT_GE(normal, 0);
    core::g_config.live.CurrentMode = static_cast<uint16_t>(forced);
    rx::StartReceiver();
    rx::g_decoder.line = 0;
    rx::ToggleFreeRunReceiving();
    EXPECT_EQ(rx::g_decoder.phase, 6);
    EXPECT_EQ(rx::g_decoder.position, rx::g_decoder.t.LineLength - 2);
    EXPECT_EQ(rx::g_rx_shared.requests.lamp6, 1);
    // Once a line is in, F3 does nothing in such a mode.
    rx::g_decoder.line = 3;
    rx::g_decoder.phase = 4;
    rx::ToggleFreeRunReceiving();
    EXPECT_EQ(rx::g_decoder.phase, 4);
    rx::StopReceiver();

    // A mode without it: on, then off again, with the option bit and lamp 3.
    core::g_config.live.CurrentMode = static_cast<uint16_t>(normal);
    core::g_config.live.OptionFlags = static_cast<uint16_t>(core::g_config.live.OptionFlags & ~core::opt::FreeRun);
    rx::StartReceiver();
    rx::g_decoder.free_run = 0;
    rx::ToggleFreeRunReceiving();
    EXPECT_EQ(rx::g_decoder.free_run, 1);
    EXPECT_NE(core::g_config.live.OptionFlags & core::opt::FreeRun, 0);
    EXPECT_EQ(rx::g_rx_shared.requests.lamp3, 1);
    rx::ToggleFreeRunReceiving();
    EXPECT_EQ(rx::g_decoder.free_run, 0);
    EXPECT_EQ(core::g_config.live.OptionFlags & core::opt::FreeRun, 0);
    EXPECT_EQ(rx::g_rx_shared.requests.lamp3, 0);
    EXPECT_EQ(rx::g_decoder.phase, 1);
}

TEST_F(ReceiveControl, ResyncLineStartsAndStopsThePeriodSearch) {
    rx::StartReceiver();
    rx::g_decoder.free_run = 0;
    rx::ResyncLine();  // lamp 6 not red: the line-period search starts
    rx::DisplayPump();
    EXPECT_EQ(ui::LampState[6].load(), 3);
    rx::ResyncLine();  // red: back to the current mode
    rx::DisplayPump();
    EXPECT_EQ(ui::LampState[6].load(), 2);
}

TEST_F(ReceiveControl, WaitKeyReturnsKeysAndPumpsMeanwhile) {
    rx::StartReceiver();
    Commit(0);
    platform::PushBackKey('x');
    EXPECT_EQ(rx::WaitKey(), 'x');
    platform::RequestBreak();  // a key (Ctrl-C) arrives while lines wait
    Commit(1);
    EXPECT_EQ(rx::WaitKey(), 3);
    rx::DisplayPump();
    EXPECT_EQ(rx::g_rx_shared.ring.pending, 0);
    platform::BreakFlag.store(0);
}

TEST_F(ReceiveControl, PumpIgnoresCallsFromInsideItself) {
    static int inner_pending = -1;
    rx::g_picture_hooks.ended = [](rx::PictureEnd, uint16_t) {
        rx::DisplayPump();  // as a writer does after every row
        inner_pending = rx::g_rx_shared.ring.pending;
    };
    rx::StartReceiver();
    Commit(0);
    Commit(rx::kPictureStartMarker);
    Commit(1);
    rx::DisplayPump();
    EXPECT_EQ(inner_pending, 2);  // the records after the marker waited for the outer run
    EXPECT_EQ(rx::g_rx_shared.ring.pending, 0);
}

TEST_F(ReceiveControl, AutoSaveWritesPicturesOfMoreThan200Rows) {
    const std::filesystem::path dir =
        std::filesystem::path(ZUMIR_BINARY_DIR) / "rx_autosave_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::snprintf(core::g_config.live.SaveDirectory, sizeof core::g_config.live.SaveDirectory, "%s",
                  dir.c_str());
    core::g_config.live.PictureCounter = 1;
    core::g_config.live.OptionFlags = static_cast<uint16_t>(
        (core::g_config.live.OptionFlags & 0x1FFF & ~core::opt::FastSave) | core::opt::AutoSave |
        (static_cast<int>(core::SaveFormat::Bmp24) << core::opt::SaveFormatShift));
    rx::StartReceiver();
    auto picture = [](int rows) {
        for (int row = 0; row < rows; ++row) {
            Commit(static_cast<uint16_t>(row));
            if (rx::g_rx_shared.ring.pending >= 8) rx::DisplayPump();
        }
        Commit(rx::kPictureStartMarker);
        rx::DisplayPump();
    };
    picture(150);  // too short
    picture(256);
    auto count = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
        return n;
    };
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "PIC_0001.BMP"));
    EXPECT_EQ(std::filesystem::file_size(dir / "PIC_0001.BMP"), store::kBmpPictureBytes);
    EXPECT_EQ(core::g_config.live.PictureCounter, 2);
    // A receive stop ends the picture in progress too.
    for (uint16_t row = 0; row < 230; ++row) {
        Commit(row);
        if (rx::g_rx_shared.ring.pending >= 8) rx::DisplayPump();
    }
    rx::DisplayPump();
    rx::StopReceiver();
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(std::filesystem::exists(dir / "PIC_0002.BMP"));
    std::filesystem::remove_all(dir);
}

}  // namespace
