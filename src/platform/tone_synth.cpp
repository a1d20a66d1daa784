// The channel-2 synthesiser: exact half periods in clock units, box-filtered
// into samples (the mean of the wave over each sample), blocks handed to the
// sink as they fill; the sine through the output low-pass; rates below
// 44 100 Hz go through soxr from 48 000 Hz.
#include "platform/tone_synth.h"

#include <soxr.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/sym_fir.h"

namespace platform {
namespace {

constexpr int kRenderRateLow = 48000;   // render rate for outputs below 44 100 Hz
constexpr std::size_t kBlock = 4096;
constexpr double kPi = 3.14159265358979323846;

// The output low-pass: Kaiser-windowed sinc, flat to 2.6 kHz, stopped from
// 3.2 kHz by more than 70 dB; every SSTV tone's harmonics lie above it.
constexpr double kPassHz = 2600.0;
constexpr double kStopHz = 3200.0;
constexpr double kStopDb = 75.0;

struct LowPass {
    std::vector<float> half;     // taps 0..n/2 of the symmetric filter
    std::size_t n = 1;           // odd length
    std::vector<float> line;     // delay line, each sample stored twice
    std::size_t at = 0;          // next write index in 0..n
    std::size_t pushed = 0;      // samples taken in, the flush included
    std::size_t real = 0;        // samples of the stream taken in
    std::size_t given = 0;       // outputs handed on
};

double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

void DesignLowPass(LowPass& f, double rate) {
    const double width = 2.0 * kPi * (kStopHz - kPassHz) / rate;
    auto n = static_cast<std::size_t>(std::ceil((kStopDb - 8.0) / (2.285 * width))) + 1;
    n |= 1u;
    const double beta = 0.1102 * (kStopDb - 8.7);
    const double fc = (kPassHz + kStopHz) / 2.0 / rate;
    const double mid = static_cast<double>(n / 2);
    f.n = n;
    f.half.assign(n / 2 + 1, 0.0f);
    std::vector<double> taps(n / 2 + 1);
    double sum = 0.0;
    for (std::size_t i = 0; i <= n / 2; ++i) {
        const double k = static_cast<double>(i) - mid;
        const double sinc = k == 0.0 ? 2.0 * fc : std::sin(2.0 * kPi * fc * k) / (kPi * k);
        const double r = k / mid;
        taps[i] = sinc * BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(beta);
        sum += i == n / 2 ? taps[i] : 2.0 * taps[i];
    }
    for (std::size_t i = 0; i <= n / 2; ++i) f.half[i] = static_cast<float>(taps[i] / sum);
    f.line.assign(2 * n, 0.0f);
    f.at = 0;
    f.pushed = 0;
}

float SymDotNarrow(const float* w, const float* half, std::size_t n) { return SymDotT<V4>(w, half, n); }
ZUMIR_WIDE float SymDotWide(const float* w, const float* half, std::size_t n) {
#if ZUMIR_WIDE_VECTORS
    return SymDotT<V8>(w, half, n);
#else
    return SymDotT<V4>(w, half, n);
#endif
}

// Takes one sample; the filter's output for the window ending there.
float LowPassStep(LowPass& f, float x) {
    f.line[f.at] = x;
    f.line[f.at + f.n] = x;
    f.at = f.at + 1 == f.n ? 0 : f.at + 1;
    ++f.pushed;
    const float* w = f.line.data() + f.at;  // oldest .. newest, n samples
    return WideVectors() ? SymDotWide(w, f.half.data(), f.n) : SymDotNarrow(w, f.half.data(), f.n);
}

ToneWave g_wave = ToneWave::Sine;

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
    bool sine = false;
    double sine_acc = 0.0;          // integral of the sine over the current sample, units
    double cos_at = 1.0;            // cos of the half period's phase at the integration point
    LowPass lowpass;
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

void PutSample(int16_t v) {
    SynthState& s = g_synth;
    s.block[s.fill++] = v;
    if (s.fill == kBlock) FlushBlock(false);
}

// One sample of the sine through the low-pass; the first n / 2 outputs are
// the filter's delay and are dropped (they come back as the flush at the end).
void PutSine(float x) {
    SynthState& s = g_synth;
    const float y = LowPassStep(s.lowpass, x);
    if (s.lowpass.pushed <= s.lowpass.n / 2) return;
    ++s.lowpass.given;
    float v = y * static_cast<float>(kToneAmplitude);
    v = v > 32767.0f ? 32767.0f : v < -32767.0f ? -32767.0f : v;
    PutSample(static_cast<int16_t>(v >= 0.0f ? v + 0.5f : v - 0.5f));
}

void EmitSample() {
    SynthState& s = g_synth;
    if (s.sine) {
        const double mean = s.sine_acc / (static_cast<double>(kClockUnitsPerSecond) / static_cast<double>(s.render_rate));
        ++s.lowpass.real;
        PutSine(s.audible ? static_cast<float>(mean) : 0.0f);
        s.sine_acc = 0.0;
        s.acc = 0;
        return;
    }
    int16_t v = 0;
    if (s.audible) {
        const int64_t u = static_cast<int64_t>(kClockUnitsPerSecond);
        const int64_t num = s.acc * kToneAmplitude;
        v = static_cast<int16_t>((num >= 0 ? num + u / 2 : num - u / 2) / u);
    }
    s.acc = 0;
    PutSample(v);
}

// The sine's integral from the integration point to scaled time t within the
// half period in progress (start s.pos, length s.cur_len units): the half
// sine level * sin(pi (t - start) / len) integrates to
// level * len / pi * (cos at the point - cos at t).
void IntegrateSine(uint64_t t) {
    SynthState& s = g_synth;
    const double len = static_cast<double>(s.cur_len);
    const double into = static_cast<double>(t - s.pos * s.render_rate) / static_cast<double>(s.render_rate);
    const double c = std::cos(kPi * into / len);
    s.sine_acc += static_cast<double>(s.level) * len / kPi * (s.cos_at - c);
    s.cos_at = c;
}

// Integrates the wave up to scaled time `to`, emitting every sample that ends.
void RenderTo(uint64_t to) {
    SynthState& s = g_synth;
    const int64_t lvl = s.level;
    while (to >= s.sample_end) {
        if (s.sine) IntegrateSine(s.sample_end);
        s.acc += lvl * static_cast<int64_t>(s.sample_end - s.scaled);
        s.scaled = s.sample_end;
        s.sample_end += kClockUnitsPerSecond;
        EmitSample();
    }
    if (s.sine) IntegrateSine(to);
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
    s.sine = g_wave == ToneWave::Sine;
    if (s.sine) DesignLowPass(s.lowpass, static_cast<double>(s.render_rate));
    s.running = true;
    return true;
}

void ToneSynthSetWave(ToneWave wave) { g_wave = wave; }
ToneWave ToneSynthWave() { return g_wave; }

void ToneSynthLoad(uint16_t divisor) { g_synth.pending = divisor; }

uint64_t ToneSynthWaitBoundary() {
    SynthState& s = g_synth;
    if (!s.running) return s.pos;
    const uint64_t end = s.pos + s.cur_len;
    RenderTo(end * s.render_rate);
    s.pos = end;
    s.level = -s.level;
    s.cur_len = HalfPeriodUnits(s.pending);
    s.cos_at = 1.0;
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
    if (s.sine) {
        // The filter's delay: what it still holds, pushed out with silence.
        while (s.lowpass.given < s.lowpass.real) PutSine(0.0f);
    }
    FlushBlock(true);
    if (s.soxr) {
        soxr_delete(s.soxr);
        s.soxr = nullptr;
    }
    s.running = false;
    return !s.failed;
}

}  // namespace platform
