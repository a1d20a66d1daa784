// False mode switches: seeded audio that carries no SSTV (white noise, and
// random tone bursts in noise, like a busy band), fed through the whole
// receive chain (comparator front end, edge timer, decoder, VIS watcher) from
// a start mode with VIS detection on. Prints, for each start mode and each of
// the two front ends, how many headers had all eight bits read (and how many
// of those bytes had the parity bit wrong), how often the mode was switched
// and by which VIS byte.
// Run by hand: build/vis_false_switch [SECONDS [RATE [SEED]]]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "../tests/rx/round_trip_harness.h"

namespace {

// White noise at a steady level.
void FillNoise(std::vector<float>& f, rt::Noise& n) {
    for (float& v : f) v = static_cast<float>(0.25 * n.Gauss());
}

// Phase-continuous tone bursts of random pitch (300..3000 Hz), length
// (5..400 ms) and level, with gaps, in noise of a slowly changing level.
struct Bursts {
    double phase = 0, hz = 1000, level = 0, noise = 0.1;
    long left = 0;
};
void FillBursts(std::vector<float>& f, rt::Noise& n, Bursts& b, int rate) {
    for (float& v : f) {
        if (b.left <= 0) {
            b.left = static_cast<long>((0.005 + 0.395 * n.Uniform()) * rate);
            b.hz = 300 + 2700 * n.Uniform();
            b.level = n.Uniform() < 0.2 ? 0.0 : 0.6 * n.Uniform();
            b.noise = 0.02 + 0.3 * n.Uniform();
        }
        --b.left;
        b.phase += 6.283185307179586 * b.hz / rate;
        if (b.phase > 6.283185307179586) b.phase -= 6.283185307179586;
        v = static_cast<float>(b.level * std::sin(b.phase) + b.noise * n.Gauss());
    }
}

struct Count {
    long switches = 0;
    std::map<int, long> by_byte;
    long read = 0;          // headers whose eight bits were all read, whatever the byte
    long read_parity = 0;   // of those, bytes with the parity bit wrong
};

// Counts every header whose eight bits were read: the byte is then known,
// whether the table names a mode or not.
Count* g_count = nullptr;
void CountingSink() {
    const rx::VisPhase before = rx::g_vis.vis;
    rx::DecodeSample();
    const rx::VisPhase after = rx::g_vis.vis;
    const bool decoded = after == rx::VisPhase::Decoded || after == rx::VisPhase::OtherMode ||
                         after == rx::VisPhase::Unknown;
    if (g_count == nullptr || before != rx::VisPhase::Collecting || !decoded) return;
    ++g_count->read;
    unsigned ones = 0;
    for (unsigned b = 0; b < 8; ++b) ones += (static_cast<unsigned>(rx::g_vis.vis_code) >> b) & 1u;
    if ((ones & 1u) != 0) ++g_count->read_parity;
}

// Feeds seconds of audio in 20 ms slices; a header takes over 600 ms, so
// at most one switch can fall into a slice.
Count Run(int kind, int start_mode, bool frequency, long seconds, int rate, uint64_t seed) {
    rx::StopReceiver();
    rt::FreshStation();
    rt::BeginReceive(rate, start_mode, true, frequency);
    rt::Noise n{seed};
    Bursts b;
    Count c;
    g_count = &c;
    rx::g_sample_sink = &CountingSink;
    std::vector<float> slice(static_cast<std::size_t>(rate / 50));
    uint16_t mode = core::g_config.live.CurrentMode;
    for (long i = 0; i < seconds * 50; ++i) {
        if (kind == 0) FillNoise(slice, n);
        else FillBursts(slice, n, b, rate);
        rx::FeedReceiver(slice.data(), slice.size());
        if (core::g_config.live.CurrentMode != mode) {
            mode = core::g_config.live.CurrentMode;
            ++c.switches;
            ++c.by_byte[rx::g_vis.vis_code];
        }
    }
    rx::EndFeed();
    rx::StopReceiver();
    rx::g_sample_sink = &rx::DecodeSample;
    g_count = nullptr;
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::atol(argv[1]) : 3600;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 11025;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 0) : 0x5eedf00dULL;
    if (seconds <= 0 || rate < 8000 || rate > 192000 || seed == 0) {
        std::fprintf(stderr, "usage: vis_false_switch [SECONDS [RATE [SEED]]] (SEED not 0)\n");
        return 2;
    }
    const char* kinds[] = {"white noise", "tone bursts"};
    std::printf("%ld s at %d Hz, seed %#llx: mode switches\n", seconds, rate, static_cast<unsigned long long>(seed));
    for (int kind = 0; kind < 2; ++kind)
        for (const int start : {0, 11, 22})
            for (int front = 0; front < 2; ++front) {
                const Count c = Run(kind, start, front == 1, seconds, rate, seed + static_cast<uint64_t>(start));
                std::printf("%-11s from %s %-9s headers read %4ld (parity wrong %4ld), switches %4ld", kinds[kind],
                            core::ModeName(start), front == 1 ? "frequency" : "edges", c.read, c.read_parity,
                            c.switches);
                for (const auto& [byte, k] : c.by_byte) std::printf("  byte %d x%ld", byte, k);
                std::printf("\n");
                std::fflush(stdout);
            }
    return 0;
}
