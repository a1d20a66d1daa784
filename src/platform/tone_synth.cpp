// The channel-2 synthesiser: exact half periods in clock units, box-filtered
// into samples (the mean of the wave over each sample), blocks handed to the
// sink as they fill; rates below 44 100 Hz go through soxr from 48 000 Hz.
#include "platform/tone_synth.h"

#include <soxr.h>

#include <array>
#include <vector>

#include "platform/clock.h"

namespace platform {
namespace {

constexpr int kRenderRateLow = 48000;   // render rate for outputs below 44 100 Hz
constexpr std::size_t kBlock = 4096;

struct SynthState {
    bool running = false;
    bool audible = true;
    bool failed = false;
    ToneSink sink{};
    int out_rate = 48000;
    uint64_t render_rate = 48000;   // samples per second rendered
    uint64_t pos = 0;               // last boundary, clock units
    uint32_t cur_len = 65536;       // half period in progress
    uint16_t pending = 0;
    int level = 1;                  // +1 or -1 during the half period in progress
    uint64_t scaled = 0;            // integration point, units x render_rate
    uint64_t sample_end = 0;        // end of the current sample, units x render_rate
    int64_t acc = 0;                // integral of the level over the current sample
    std::array<int16_t, kBlock> block{};
    std::size_t fill = 0;
    soxr_t soxr = nullptr;
    std::vector<int16_t> resampled;
    uint64_t samples_out = 0;
};

SynthState g_synth;

uint32_t HalfPeriodUnits(uint16_t divisor) { return divisor == 0 ? 65536u : divisor; }

bool Deliver(const int16_t* s, std::size_t n) {
    if (n == 0 || g_synth.failed) return !g_synth.failed;
    if (g_synth.sink.write && !g_synth.sink.write(g_synth.sink.context, s, n)) {
        g_synth.failed = true;
        return false;
    }
    g_synth.samples_out += n;
    return true;
}

void Resample(const int16_t* in, std::size_t n, bool last) {
    SynthState& s = g_synth;
    s.resampled.resize(kBlock * 2);
    std::size_t left = n;
    while (left > 0) {
        std::size_t idone = 0, odone = 0;
        soxr_process(s.soxr, in, left, &idone, s.resampled.data(), s.resampled.size(), &odone);
        Deliver(s.resampled.data(), odone);
        in += idone;
        left -= idone;
        if (idone == 0 && odone == 0) break;
    }
    if (!last) return;
    for (int guard = 0; guard < 1000; ++guard) {  // drain what the filter holds
        std::size_t odone = 0;
        soxr_process(s.soxr, nullptr, 0, nullptr, s.resampled.data(), s.resampled.size(), &odone);
        if (odone == 0) break;
        Deliver(s.resampled.data(), odone);
    }
}

void FlushBlock(bool last) {
    SynthState& s = g_synth;
    if (s.soxr) {
        Resample(s.block.data(), s.fill, false);
        if (last) Resample(nullptr, 0, true);
    } else {
        Deliver(s.block.data(), s.fill);
    }
    s.fill = 0;
}

void EmitSample() {
    SynthState& s = g_synth;
    int16_t v = 0;
    if (s.audible) {
        const int64_t u = static_cast<int64_t>(kClockUnitsPerSecond);
        const int64_t num = s.acc * kToneAmplitude;
        v = static_cast<int16_t>((num >= 0 ? num + u / 2 : num - u / 2) / u);
    }
    s.block[s.fill++] = v;
    s.acc = 0;
    if (s.fill == kBlock) FlushBlock(false);
}

// Integrates the level up to scaled time `to`, emitting every sample that ends.
void RenderTo(uint64_t to) {
    SynthState& s = g_synth;
    const int64_t lvl = s.level;
    while (to >= s.sample_end) {
        s.acc += lvl * static_cast<int64_t>(s.sample_end - s.scaled);
        s.scaled = s.sample_end;
        s.sample_end += kClockUnitsPerSecond;
        EmitSample();
    }
    s.acc += lvl * static_cast<int64_t>(to - s.scaled);
    s.scaled = to;
}

}  // namespace

bool ToneSynthStart(int rate_hz, ToneSink sink, bool audible, uint16_t first_divisor) {
    if (g_synth.soxr) soxr_delete(g_synth.soxr);
    g_synth = SynthState{};
    if (rate_hz < kMinToneRate || rate_hz > kMaxToneRate) return false;
    SynthState& s = g_synth;
    s.sink = sink;
    s.audible = audible;
    s.out_rate = rate_hz;
    s.render_rate = static_cast<uint64_t>(rate_hz);
    if (rate_hz < 44100) {
        s.render_rate = kRenderRateLow;
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        s.soxr = soxr_create(kRenderRateLow, rate_hz, 1, &err, &io, &q, nullptr);
        if (err || !s.soxr) return false;
    }
    s.cur_len = HalfPeriodUnits(first_divisor);
    s.pending = first_divisor;
    s.sample_end = kClockUnitsPerSecond;
    s.running = true;
    return true;
}

void ToneSynthLoad(uint16_t divisor) { g_synth.pending = divisor; }

uint64_t ToneSynthWaitBoundary() {
    SynthState& s = g_synth;
    if (!s.running) return s.pos;
    s.pos += s.cur_len;
    RenderTo(s.pos * s.render_rate);
    s.level = -s.level;
    s.cur_len = HalfPeriodUnits(s.pending);
    return s.pos;
}

void ToneSynthSetAudible(bool audible) { g_synth.audible = audible; }
uint64_t ToneSynthPosition() { return g_synth.pos; }
uint16_t ToneSynthChannel0() {
    return static_cast<uint16_t>(0xFFFFu - (g_synth.pos & 0xFFFFu));
}
bool ToneSynthRunning() { return g_synth.running; }
bool ToneSynthFailed() { return g_synth.failed; }
uint64_t ToneSynthSamplesOut() { return g_synth.samples_out; }

bool ToneSynthFinish() {
    SynthState& s = g_synth;
    if (!s.running) return !s.failed;
    // The sample the stream ends in keeps what it has; the rest of it is silence.
    if (s.scaled > s.sample_end - kClockUnitsPerSecond) EmitSample();
    FlushBlock(true);
    if (s.soxr) {
        soxr_delete(s.soxr);
        s.soxr = nullptr;
    }
    s.running = false;
    return !s.failed;
}

}  // namespace platform
