// zumir-tx's path at 48 kHz: Martin M1 (114 s of audio) and Scottie DX
// (269 s) rendered from the TX-window into a WAV file, reported as audio
// seconds per second of computation; the peak memory shows it streams.
// BM_SineOverSquare renders M1 both ways in each iteration, side by side, at
// 48 kHz and 192 kHz, and reports the sine's time over the square wave's.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/state.h"
#include "platform/tone_synth.h"
#include "tx/encoder.h"
#include "tx/output_stage.h"
#include "tx/transmit.h"
#include "ui/video.h"

namespace {

void SetUpStation(int mode) {
    core::ResetConfigState();
    core::g_config.block = core::DefaultImage();
    core::TakeLiveCopies();
    core::g_config.live.CurrentMode = static_cast<uint16_t>(mode);
    core::ResetProgramState();
    std::snprintf(core::g_program.CurrentCallsign, 8, "N0CALL");
    ui::UseVideoMode(274, 4);
    for (int y = 182; y <= 437; ++y)
        for (int x = 0; x < 320; ++x)
            ui::PutPixel(x, y, static_cast<uint8_t>(x * 5 + y), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(x ^ y));
    tx::ResetEncoder();
    tx::ResetOutputState();
}

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_TxToWav(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    platform::ToneSynthSetWave(state.range(1) != 0 ? platform::ToneWave::Square : platform::ToneWave::Sine);
    SetUpStation(mode);
    const std::string path = "/tmp/zumir_bench_tx_" + std::to_string(mode) + ".wav";
    double audio_seconds = 0;
    for (auto _ : state) {
        std::string error;
        if (!tx::RenderToWav(path.c_str(), 48000, error)) state.SkipWithError(error.c_str());
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f) {
            std::fseek(f, 0, SEEK_END);
            audio_seconds += static_cast<double>(std::ftell(f) - 44) / 2.0 / 48000.0;
            std::fclose(f);
        }
    }
    std::remove(path.c_str());
    state.counters["audio_s_per_s"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
    state.counters["peak_rss_kb"] = static_cast<double>(PeakRssKb());
}
// Second argument: 0 the sine output (the default), 1 the square wave.
BENCHMARK(BM_TxToWav)->ArgsProduct({{0, 15}, {0, 1}})->Unit(benchmark::kMillisecond);

// Seconds to render the station's transmission into a WAV file with a wave.
double SecondsToWav(platform::ToneWave wave, int rate, const std::string& path, benchmark::State& state) {
    platform::ToneSynthSetWave(wave);
    SetUpStation(0);
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!tx::RenderToWav(path.c_str(), rate, error)) state.SkipWithError(error.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SineOverSquare(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const std::string path = "/tmp/zumir_bench_tx_ratio.wav";
    double sine = 0, square = 0;
    for (auto _ : state) {
        sine += SecondsToWav(platform::ToneWave::Sine, rate, path, state);
        square += SecondsToWav(platform::ToneWave::Square, rate, path, state);
    }
    platform::ToneSynthSetWave(platform::ToneWave::Sine);
    std::remove(path.c_str());
    state.counters["sine_over_square"] = square > 0 ? sine / square : 0.0;
}
BENCHMARK(BM_SineOverSquare)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
