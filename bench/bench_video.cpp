// Speed of the drawing primitives that the display pump and the
// transmitter lean on: FillRect and WriteRow in each screen format.
#include <benchmark/benchmark.h>

#include "platform/surface.h"
#include "ui/video.h"

namespace {

struct Format {
    uint16_t mode;
    uint8_t bytes;
};
constexpr Format kFormats[] = {
    {272, 2},
    {273, 2},
    {274, 3},
    {274, 4}
};

void UseFormat(const benchmark::State& state) {
    // The benchmark argument is the index into kFormats; a new entry is measured only once the
    // DenseRange calls below reach it.
    const Format& f = kFormats[state.range(0)];
    ui::UseVideoMode(f.mode, f.bytes);
}

void BM_FillRectPictureWindow(benchmark::State& state) {
    UseFormat(state);
    uint8_t level = 0;
    for (auto _ : state) {
        // Both corners are inclusive: columns 0 to 319 and rows 182 to 437 make the 320 * 256
        // pixels counted below. The level changes with each pass and wraps after 255, so
        // successive fills differ in colour.
        ui::FillRect(0, 182, 319, 437, level, static_cast<uint8_t>(level + 50), 7);
        ++level;
        benchmark::DoNotOptimize(platform::SurfacePixels()[182 * platform::SurfacePitch()]);
    }
    state.SetItemsProcessed(state.iterations() * 320 * 256);
}

void BM_FillRectFullScreen(benchmark::State& state) {
    UseFormat(state);
    uint8_t level = 0;
    for (auto _ : state) {
        ui::ClearScreen(level++);
        benchmark::DoNotOptimize(platform::SurfacePixels()[0]);
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}

void BM_WriteRowReceivedLine(benchmark::State& state) {
    UseFormat(state);
    // The row is prepared once, outside the timing, so the loop measures WriteRow alone.
    // AppendRowColour takes a byte offset, which must match the pixel size UseFormat set: pixel 10
    // is at byte 20 with 2 bytes a pixel and at 40 with 4.
    for (int i = 0; i < 319; ++i)
        ui::AppendRowColour(i * kFormats[state.range(0)].bytes, 10, 20, 30);
    int y = 182;
    for (auto _ : state) {
        // 319 pixels from column 321 end at column 639, the last of a 640-pixel row.
        ui::WriteRow(y, 321, 319);
        y = y == 437 ? 182 : y + 1;
        benchmark::DoNotOptimize(platform::SurfacePixels()[0]);
    }
    state.SetItemsProcessed(state.iterations() * 319);
}

void BM_RgbToRowAndWrite(benchmark::State& state) {
    UseFormat(state);
    static uint8_t bgr[640 * 3];
    for (int i = 0; i < 640 * 3; ++i) bgr[i] = static_cast<uint8_t>(i * 7);
    int y = 0;
    for (auto _ : state) {
        // The conversion sits inside the loop, unlike the prepared row above, so the time covers
        // both converting and writing 640 pixels.
        ui::RgbToRow(bgr, 0, 640);
        ui::WriteRow(y, 0, 640);
        // Wraps from row 479 to 0, so the writes stay within the 480 rows.
        y = (y + 1) % 480;
        benchmark::DoNotOptimize(platform::SurfacePixels()[0]);
    }
    state.SetItemsProcessed(state.iterations() * 640);
}

BENCHMARK(BM_FillRectPictureWindow)->DenseRange(0, 3)->ArgName("format");
BENCHMARK(BM_FillRectFullScreen)->DenseRange(0, 3)->ArgName("format");
BENCHMARK(BM_WriteRowReceivedLine)->DenseRange(0, 3)->ArgName("format");
BENCHMARK(BM_RgbToRowAndWrite)->DenseRange(0, 3)->ArgName("format");

}  // namespace

BENCHMARK_MAIN();
