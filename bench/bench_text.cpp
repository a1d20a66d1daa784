// DrawText in each pixel format: a 40-character menu line in the LabelFont
// and the SmallFont, and a 16-cell picture-text line with outline.
#include <benchmark/benchmark.h>

#include "ui/text.h"
#include "ui/video.h"

namespace {

struct Format {
    uint16_t mode;
    uint8_t bytes;
};
// Mode 274 stands here twice, with 3 and 4 bytes a pixel, so the mode alone does not tell the
// format.
constexpr Format kFormats[] = {{272, 2}, {273, 2}, {274, 3}, {274, 4}};
constexpr char kLine[] = "Tx   Hld  RX   Mode: Martin M1  Save 123";

// range(0) indexes kFormats without a check, so the registered ranges must stay within 0 to 3.
void Use(const benchmark::State& state) {
    const Format f = kFormats[static_cast<size_t>(state.range(0))];
    ui::UseVideoMode(f.mode, f.bytes);
}

void BM_DrawTextLabel(benchmark::State& state) {
    Use(state);
    for (auto _ : state) {
        // The cursor is global; setting it in each iteration makes every draw start at the same
        // place.
        ui::TextCursor = ui::TextPoint{0, 100};
        ui::DrawText(kLine, ui::kLabelFont, 0);
        benchmark::DoNotOptimize(ui::TextCursor.x);
    }
    // Items are characters: sizeof counts the closing NUL, and less that the line has 40.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizeof kLine - 1));
}

void BM_DrawTextSmall(benchmark::State& state) {
    Use(state);
    for (auto _ : state) {
        ui::TextCursor = ui::TextPoint{0, 100};
        ui::DrawText(kLine, ui::kSmallFont, 3);
        benchmark::DoNotOptimize(ui::TextCursor.x);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizeof kLine - 1));
}

void BM_DrawOverlayLine(benchmark::State& state) {
    Use(state);
    static const char kBlock[] = "#SMALL #990,009#CQ CQ DE DL1ABC ";
    for (auto _ : state) {
        ui::DrawOverlayText(reinterpret_cast<const uint8_t*>(kBlock), sizeof kBlock - 1);
        benchmark::DoNotOptimize(ui::TextCursor.x);
    }
    // Only the 16 characters after the last # count as items, though the block passed in is 32
    // long; a changed text needs a new number here.
    state.SetItemsProcessed(state.iterations() * 16);
}

// DenseRange includes both ends, so 0 to 3 runs all four formats.
BENCHMARK(BM_DrawTextLabel)->DenseRange(0, 3);
BENCHMARK(BM_DrawTextSmall)->DenseRange(0, 3);
BENCHMARK(BM_DrawOverlayLine)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
