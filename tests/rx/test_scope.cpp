// The signal scope: nothing drawn when off, the histogram's 40-pixel limit and
// the slot that could not be added, the waveform's grid surviving the trace,
// SelectScope's three states, the trace clearing and the grey area at stop.
#include <gtest/gtest.h>

#include "platform/rx_lock.h"
#include "round_trip_harness.h"

namespace {

// The level 90 that SetUp fills the area with is 0x5A in each channel, so a pixel of this colour
// counts as untouched or restored.
constexpr uint32_t kGrey = 0x5A5A5A;
constexpr uint32_t kYellow = 0xFFFF00;
constexpr uint32_t kGrid = 0x644600;
constexpr uint32_t kTraceGround = 0x003000;
constexpr uint32_t kTrace = 0x00FF00;

// Feeds the scope by hand: the tests write single samples into the shared scope state, let
// DisplayPump draw them, and read the pixels back.
class Scope : public ::testing::Test {
protected:
    void SetUp() override {
        rt::FreshStation();
        ui::FillRect(427, 59, 632, 143, 90, 90, 90);
    }
    void TearDown() override { rx::ResetReceiveControl(); }
    // Both scope bits are cleared before the new ones go in, so a test can switch from A to B
    // without having both set; the other options stay.
    static void Flags(uint16_t scope_bits) {
        core::g_config.live.OptionFlags = static_cast<uint16_t>(
            (core::g_config.live.OptionFlags & ~(core::opt::ScopeA | core::opt::ScopeB)) | scope_bits);
    }
    // Index and bin change under one lock, so the receive side cannot come between them.
    static void Slot(uint16_t index, uint8_t bin) {
        platform::InterruptsOff off;
        rx::g_rx_shared.scope.ring_index = index;
        rx::g_rx_shared.scope.sample_ring[index] = bin;
    }
    static void Column(uint16_t k, uint8_t v) {
        platform::InterruptsOff off;
        rx::g_rx_shared.scope.current_column = k;
        rx::g_rx_shared.scope.trace[k] = v;
    }
    // Both bounds are inclusive, as in SetUp's rectangle: 206 by 85, or 17510 pixels.
    static int AreaChanges() {
        int n = 0;
        for (int y = 59; y <= 143; ++y)
            for (int x = 427; x <= 632; ++x) n += ui::GetPixel(x, y) != kGrey;
        return n;
    }
};

TEST_F(Scope, OffDrawsNothing) {
    Flags(0);
    rx::StartReceiver();
    Slot(3, 50);
    Column(4, 30);
    for (int i = 0; i < 10; ++i) rx::DisplayPump();
    EXPECT_EQ(AreaChanges(), 0);
}

TEST_F(Scope, HistogramBinsStopAtFortyAndAFullSlotRemovesNothing) {
    Flags(core::opt::ScopeA);
    rx::StartReceiver();
    EXPECT_EQ(ui::GetPixel(497, 120), 0x64FF00u);  // the sync mark
    // Slots 0 to 39 fill bin 50, one pixel each from row 119 up to 80; slots 40 to 59 find it
    // full.
    for (uint16_t i = 0; i < 60; ++i) {
        Slot(i, 50);
        rx::DisplayPump();
    }
    EXPECT_EQ(rx::g_scope.bin_count[50], rx::kScopeBinLimit);
    for (int y = 80; y <= 119; ++y) EXPECT_EQ(ui::GetPixel(477 + 50, y), kYellow) << y;
    EXPECT_EQ(ui::GetPixel(477 + 50, 79), kGrey);
    EXPECT_EQ(rx::g_scope.shown_bin[45], 0);  // could not be added
    // Slot 45 added nothing to bin 50, so its new value must take nothing away there: 40 stays 40.
    Slot(45, 60);
    rx::DisplayPump();
    EXPECT_EQ(rx::g_scope.bin_count[50], rx::kScopeBinLimit);
    EXPECT_EQ(rx::g_scope.bin_count[60], 1);
    // A slot that did add replaces its contribution.
    Slot(10, 61);
    rx::DisplayPump();
    EXPECT_EQ(rx::g_scope.bin_count[50], rx::kScopeBinLimit - 1);
    EXPECT_EQ(ui::GetPixel(477 + 50, 80), kGrey);
}

TEST_F(Scope, WaveformGridSurvivesTheTrace) {
    Flags(core::opt::ScopeB);
    rx::StartReceiver();
    EXPECT_EQ(ui::GetPixel(450, 111), kGrid);
    Column(20, 10);  // row 74, a grid row
    rx::DisplayPump();
    EXPECT_EQ(ui::GetPixel(451 + 20, 74), kTrace);
    // A value v is drawn at row 64 + v: moving from 10 to 30 uncovers row 74, which must get its
    // grid colour back, not the ground.
    Column(20, 30);
    rx::DisplayPump();
    EXPECT_EQ(ui::GetPixel(451 + 20, 74), kGrid);
    EXPECT_EQ(ui::GetPixel(451 + 20, 94), kTrace);
    Column(20, 31);
    rx::DisplayPump();
    EXPECT_EQ(ui::GetPixel(451 + 20, 94), kTraceGround);
    // Clearing the trace erases every shown point and keeps the grid.
    rx::ClearScopeTrace();
    EXPECT_EQ(ui::GetPixel(451 + 20, 95), kTraceGround);
}

TEST_F(Scope, SelectScopeCyclesAndStopGreys) {
    rx::StartReceiver();
    Flags(core::opt::ScopeA);
    rx::SelectScope();
    EXPECT_EQ(rx::g_rx_shared.scope.kind, rx::ScopeKind::A);
    EXPECT_EQ(ui::GetPixel(480, 121), 0xFF6400u);
    Flags(core::opt::ScopeB);
    rx::SelectScope();
    EXPECT_EQ(rx::g_rx_shared.scope.kind, rx::ScopeKind::B);
    EXPECT_EQ(ui::GetPixel(480, 121), kTraceGround);
    EXPECT_EQ(ui::GetPixel(600, 126), kGrid);
    Flags(0);
    rx::SelectScope();
    EXPECT_EQ(rx::g_rx_shared.scope.kind, rx::ScopeKind::None);
    EXPECT_EQ(AreaChanges(), 0);
    Flags(core::opt::ScopeB);
    rx::SelectScope();
    // Shows that the scope was really drawn, so that the zero after the stop means it was erased.
    EXPECT_GT(AreaChanges(), 1000);
    rx::StopReceiver();
    EXPECT_EQ(AreaChanges(), 0);
}

}  // namespace
