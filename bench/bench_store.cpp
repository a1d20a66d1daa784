// Picture files: loading a 4000 x 3000 JPEG fitted into the TX-window, and
// writing the RX-window as BMP, TIFF and medium-quality JPEG.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "platform/imaging.h"
#include "store/load_with_kit.h"
#include "store/save.h"
#include "store/writers.h"
#include "ui/video.h"

namespace {

// The gradient uses the absolute row, first + i, so blocks join without a seam; the noise restarts
// from first with each block. Rows start stride bytes apart and get 3 * width bytes each.
int Fill(void*, uint8_t* bgr, int first, int rows, int stride, int width) {
    uint32_t s = 1u + static_cast<uint32_t>(first);
    for (int i = 0; i < rows; ++i)
        for (int x = 0; x < 3 * width; ++x) {
            // The top two bits of the generator add 0 to 3 to the gradient: row 10, byte 70 gives
            // (10 + 2) * 3 = 36, so 36 to 39. The cast wraps larger sums at 256.
            s = s * 1664525u + 1013904223u;
            bgr[i * stride + x] = static_cast<uint8_t>((x / 7 + (first + i) / 5) * 3 + static_cast<int>(s >> 30));
        }
    return 0;
}

void Quiet(const char*, int, int) {}

// The process id keeps two runs at the same time off each other's files.
std::string Scratch(const char* name) { return "/tmp/zumir-bench-" + std::to_string(getpid()) + name; }

void BM_LoadLargeJpeg(benchmark::State& state) {
    ui::UseVideoMode(274, 4);
    store::SetErrorWindowHook(Quiet);
    const std::string path = Scratch(".JPG");
    // Written once before the timed loop, so encoding the JPEG is not measured.
    platform::KitSave(path.c_str(), platform::KitSaveKind::Jpeg, 2, 4000, 3000, 64, Fill, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(store::LoadWithKit(path.c_str(), store::kScreenTarget, 0));
    unlink(path.c_str());
}
BENCHMARK(BM_LoadLargeJpeg)->Unit(benchmark::kMillisecond);

void BM_SaveWindow(benchmark::State& state) {
    ui::UseVideoMode(273, 2);
    store::SetErrorWindowHook(Quiet);
    // The same index picks the extension here and the format in SavePictureWindow, so each Arg
    // below must be a valid index into kSaveFormats.
    const int format = static_cast<int>(state.range(0));
    const std::string path = Scratch(store::kSaveFormats[format].extension);
    for (auto _ : state) benchmark::DoNotOptimize(store::SavePictureWindow(1, format, path.c_str()));
    unlink(path.c_str());
}
BENCHMARK(BM_SaveWindow)->Arg(1)->Arg(4)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
