// Edges per second through the edge timer and the whole decoder (sync, VIS
// watcher, pixels into the ring) for a Martin M1 stream: a header and
// picture lines, prepared once as channel-0 counts and ticks.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/rx/rx_fixture.h"

namespace {

using rxtest::Rgb;

Rgb Picture(int row, int column) {
    return {static_cast<uint8_t>(row ^ column), static_cast<uint8_t>(column), static_cast<uint8_t>(row)};
}

// The stream as events: a count, or 0xFFFFFFFF for a tick.
std::vector<uint32_t> g_events;
uint64_t g_edges = 0;

// The feeder's rules (half-periods of their divisor, ticks every 131072
// units in time order), recorded instead of fed.
void BuildStream() {
    if (!g_events.empty()) return;
    rxtest::Station s;
    rxtest::FillTables(s);
    uint64_t edge = 0, end = 0, next_tick = rxtest::kTickUnits;
    auto tone = [&](uint16_t divisor, uint64_t units) {
        end += units;
        while (edge < end) {
            edge += divisor;
            while (next_tick <= edge) {
                g_events.push_back(0xFFFFFFFFu);
                next_tick += rxtest::kTickUnits;
            }
            g_events.push_back(rxtest::Feeder::CountAt(edge));
            ++g_edges;
        }
    };
    const core::ModeRecord& m = s.modes[0];
    auto scan = [&](int channel, int row) {
        for (int x = 0; x < 319; ++x) {
            const Rgb c = Picture(row, x);
            const uint8_t v = channel == 0 ? c.g : channel == 1 ? c.b : c.r;
            tone(rxtest::PixelDivisor(v), x > m.PixelSplit ? m.PixelTime + 1u : m.PixelTime);
        }
    };
    tone(rxtest::kGrey, 650ull * 1100);
    tone(rxtest::kSync, 25ull * 1100);
    tone(rxtest::kGrey, 650ull * 1100);
    tone(rxtest::kSync, 65ull * 1100);
    for (int b = 0; b < 8; ++b) tone((0xAC >> b) & 1 ? rxtest::kOne : rxtest::kZero, 65ull * 1100);
    tone(rxtest::kSync, 65ull * 1100);
    for (int r = 0; r < 64; ++r) {
        tone(rxtest::kSync, 12ull * m.TickTime);
        scan(0, r);
        scan(1, r);
        scan(2, r);
    }
}

void BM_EdgeTimerAndDecoderMartinM1(benchmark::State& state) {
    BuildStream();
    rxtest::Station s;
    uint64_t edges = 0;
    for (auto _ : state) {
        rxtest::StartReceive(s, 0);
        for (const uint32_t e : g_events) {
            if (e == 0xFFFFFFFFu) {
                rx::TickHandler();
            } else {
                rx::EdgeTimer(static_cast<uint16_t>(e));
            }
            rx::g_rx_shared.ring.pending = 0;  // the pump keeps up
        }
        edges += g_edges;
        benchmark::DoNotOptimize(rx::g_rx_shared.ring.records[0].pixels[5]);
    }
    state.counters["edges_per_s"] = benchmark::Counter(static_cast<double>(edges), benchmark::Counter::kIsRate);
    // Audio seconds decoded per second of computation.
    const double audio_s = static_cast<double>(g_events.size() > 0 ? 1 : 0) *
                           static_cast<double>(state.iterations()) * (64 * 446.5e-3 + 0.91);
    state.counters["audio_s_per_s"] = benchmark::Counter(audio_s, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EdgeTimerAndDecoderMartinM1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
