// The channel-2 synthesiser: exact half periods in clock units, box-filtered
// into samples (the mean of the wave over each sample), blocks handed to the
// sink as they fill; the sine at the inner rate through the output low-pass
// and the interpolator; rates below 44 100 Hz go through soxr from 48 000 Hz.
#include "platform/tone_synth.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/sym_fir.h"

namespace platform {
namespace {

constexpr int kRenderRateLow = 48000;   // render rate for outputs below 44 100 Hz
constexpr std::size_t kBlock = 4096;
constexpr double kPi = 3.14159265358979323846;

// The sine is made at an inner rate, the render rate (44 100 Hz or more)
// divided by a multiple of four (11 025 Hz up to twice that), where the
// output low-pass needs few taps, and brought up to the render rate by an
// interpolating low-pass that makes four render samples at once.
// The output low-pass: Kaiser-windowed, flat to 2.6 kHz, stopped from 3.2 kHz
// by more than 70 dB; every SSTV tone's harmonics lie above it. Its pass band
// also gives the inner samples' means the response the render rate's means
// would have (the wider mean's droop taken out).
constexpr uint64_t kInnerMinHz = 11025;
constexpr double kPassHz = 2600.0;
constexpr double kStopHz = 3200.0;
constexpr double kStopDb = 75.0;
constexpr double kImageStopDb = 80.0;   // the interpolator's stop band
static_assert(kClockUnitsPerSecond % 2 == 0, "inner samples are centred on half units");

// Inner samples are filtered a block at a time: the window's loads then do
// not wait on the store of the sample just taken.
constexpr std::size_t kInnerBlock = 64;

struct LowPass {
    std::vector<float> half;     // taps 0..n/2 of the symmetric filter
    std::size_t n = 1;           // odd length
    std::vector<float> line;     // the last n - 1 samples, then the block
    std::size_t taken = 0;       // samples of the block taken so far
    bool wide = false;           // the eight-wide kernel runs here
};

// Brings the inner rate's filtered samples up by the factor: the output at
// q * factor + p sums, over the `count` filtered samples from q + lo on,
// each times its tap for phase p.
struct Interpolator {
    std::size_t factor = 1;
    std::size_t lanes = 4;               // factor rounded up to fours
    std::size_t count = 1;               // taps per phase
    int lo = 0;                          // offset of the first of them
    int hi = 0;                          // offset of the last
    std::vector<float> taps;             // count x lanes: by input, then phase
    std::vector<float> ring;             // last `count` inputs, stored twice
    std::size_t at = 0;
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

double KaiserBeta(double db) { return db > 50.0 ? 0.1102 * (db - 8.7) : 0.5842 * std::pow(db - 21.0, 0.4) + 0.07886 * (db - 21.0); }

std::size_t KaiserLength(double db, double transition_hz, double rate) {
    const double width = 2.0 * kPi * transition_hz / rate;
    auto n = static_cast<std::size_t>(std::ceil((db - 8.0) / (2.285 * width))) + 1;
    return n | 1u;
}

double Kaiser(double k, double mid, double beta) {
    const double r = k / mid;
    return BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(beta);
}

double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

// The output low-pass at the inner rate, its pass band sinc(f / render) /
// sinc(f / inner) up to the cut-off between pass and stop.
void DesignLowPass(LowPass& f, double inner, double render) {
    // n / 2 a multiple of 16, as the two-chain kernel wants.
    const std::size_t n = (KaiserLength(kStopDb, kStopHz - kPassHz, inner) / 2 + 15) / 16 * 32 + 1;
    const double beta = KaiserBeta(kStopDb);
    const double fc = (kPassHz + kStopHz) / 2.0 / inner;   // cycles per inner sample
    const double mid = static_cast<double>(n / 2);
    constexpr int kSteps = 512;                           // Simpson, even
    f.n = n;
    f.half.assign(n / 2 + 1, 0.0f);
    std::vector<double> taps(n / 2 + 1);
    double sum = 0.0;
    for (std::size_t i = 0; i <= n / 2; ++i) {
        const double k = static_cast<double>(i) - mid;
        double integral = 0.0;
        for (int j = 0; j <= kSteps; ++j) {
            const double nu = fc * j / kSteps;
            const double want = Sinc(nu * inner / render) / Sinc(nu);
            const double w = j == 0 || j == kSteps ? 1.0 : j % 2 ? 4.0 : 2.0;
            integral += w * want * std::cos(2.0 * kPi * nu * k);
        }
        taps[i] = 2.0 * integral * fc / (3.0 * kSteps) * Kaiser(k, mid, beta);
        sum += i == n / 2 ? taps[i] : 2.0 * taps[i];
    }
    for (std::size_t i = 0; i <= n / 2; ++i) f.half[i] = static_cast<float>(taps[i] / sum);
    f.line.assign(n - 1 + kInnerBlock, 0.0f);
    f.taken = 0;
    f.wide = WideVectors();
}

// The interpolator at the render rate: pass to 3.2 kHz (what the low-pass
// leaves), stop from the first image of 3.2 kHz; its taps give samples at
// the tone's amplitude.
void DesignInterpolator(Interpolator& f, std::size_t factor, double render) {
    const double inner = render / static_cast<double>(factor);
    const std::size_t n = KaiserLength(kImageStopDb, inner - 2.0 * kStopHz, render);
    const double beta = KaiserBeta(kImageStopDb);
    const double fc = inner / 2.0 / render;
    const auto d = static_cast<int>(n / 2);
    const auto m = static_cast<int>(factor);
    std::vector<double> h(n);
    double sum = 0.0;
    for (int k = -d; k <= d; ++k) {
        const double x = static_cast<double>(k);
        h[static_cast<std::size_t>(k + d)] = 2.0 * fc * Sinc(2.0 * fc * x) * Kaiser(x, d, beta);
        sum += h[static_cast<std::size_t>(k + d)];
    }
    // Output q m + p takes input q + r with the tap at p - r m.
    const int lo = -(d / m), hi = (m - 1 + d) / m;
    f.factor = factor;
    f.lo = lo;
    f.hi = hi;
    f.count = static_cast<std::size_t>(hi - lo + 1);
    f.lanes = (factor + 3) / 4 * 4;
    f.taps.assign(f.lanes * f.count, 0.0f);
    for (int p = 0; p < m; ++p)
        for (int r = lo; r <= hi; ++r) {
            const int k = p - r * m;
            if (k < -d || k > d) continue;
            f.taps[static_cast<std::size_t>(r - lo) * f.lanes + static_cast<std::size_t>(p)] =
                static_cast<float>(static_cast<double>(m) * h[static_cast<std::size_t>(k + d)] / sum * kToneAmplitude);
        }
    f.ring.assign(2 * f.count, 0.0f);
    f.at = 0;
}

float SymDotNarrow(const float* w, const float* half, std::size_t n) { return SymDot2T<V4>(w, half, n); }
ZUMIR_WIDE float SymDotWide(const float* w, const float* half, std::size_t n) {
#if ZUMIR_WIDE_VECTORS
    return SymDot2T<V8>(w, half, n);
#else
    return SymDot2T<V4>(w, half, n);
#endif
}

// The filter's output for the window ending at the block's sample k.
float LowPassAt(const LowPass& f, std::size_t k) {
    const float* w = f.line.data() + k;  // oldest .. newest, n samples
    return f.wide ? SymDotWide(w, f.half.data(), f.n) : SymDotNarrow(w, f.half.data(), f.n);
}

// cos(theta) for theta in [0, pi], as -sin(theta - pi / 2) by its series to
// the 13th power (error under 1e-9), without a library call per sample.
double HalfTurnCos(double theta) {
    const double u = theta - kPi / 2.0, v = u * u;
    constexpr double c3 = -1.0 / 6, c5 = 1.0 / 120, c7 = -1.0 / 5040, c9 = 1.0 / 362880;
    constexpr double c11 = -1.0 / 39916800, c13 = 1.0 / 6227020800;
    return -u * (1.0 + v * (c3 + v * (c5 + v * (c7 + v * (c9 + v * (c11 + v * c13))))));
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
    // The sine: inner samples of `factor` render samples each, centred on
    // every factor-th render sample's centre.
    uint64_t factor = 1;
    uint64_t inner_span = 0;        // an inner sample, units x render_rate
    double per_inner_unit = 1.0;    // 1 / the same in clock units
    double sine_acc = 0.0;          // integral of the sine over the current inner sample, units
    double cos_at = 1.0;            // cos of the half period's phase at the integration point
    uint64_t half_start = 0;        // the half period's start, units x render_rate
    double phase_per_scaled = 0.0;  // its phase (0..pi) per scaled unit
    double sine_weight = 0.0;       // level * len / pi
    LowPass lowpass;
    Interpolator interp;
    int64_t inner_taken = 0;        // inner samples through the low-pass, the flush included
    uint64_t given = 0;             // render-rate samples handed on
    uint64_t limit = UINT64_MAX;    // the stream's length once it has ended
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

typedef int32_t I4 __attribute__((vector_size(16)));

void PutRounded(float v) {
    v = v > 32767.0f ? 32767.0f : v < -32767.0f ? -32767.0f : v;
    PutSample(static_cast<int16_t>(v >= 0.0f ? v + 0.5f : v - 0.5f));
    ++g_synth.given;
}

// One filtered sample into the interpolator. The low-pass's first output is
// the filtered sample n / 2 places before the first inner sample (its
// delay); render sample q * factor + p is made once the filtered sample
// q + hi has come.
void Interpolate(float y) {
    SynthState& s = g_synth;
    Interpolator& f = s.interp;
    const int64_t j = s.inner_taken++ - static_cast<int64_t>(s.lowpass.n / 2);
    f.ring[f.at] = y;
    f.ring[f.at + f.count] = y;
    f.at = f.at + 1 == f.count ? 0 : f.at + 1;
    if (j < f.hi) return;
    const float* w = f.ring.data() + f.at;  // filtered samples q + lo .. q + hi
    for (std::size_t p0 = 0; p0 < f.factor; p0 += 4) {
        V4 even = {0, 0, 0, 0}, odd = even;  // two sums, half the chain
        const float* t = f.taps.data() + p0;
        std::size_t k = 0;
        for (; k + 2 <= f.count; k += 2, t += 2 * f.lanes) {
            V4 a, b;
            std::memcpy(&a, t, sizeof a);
            std::memcpy(&b, t + f.lanes, sizeof b);
            even += a * w[k];
            odd += b * w[k + 1];
        }
        if (k < f.count) {
            V4 a;
            std::memcpy(&a, t, sizeof a);
            even += a * w[k];
        }
        V4 sum = even + odd;
        if (p0 + 4 <= f.factor && s.given + 4 <= s.limit && s.fill + 4 <= kBlock) {
            // Four at once, rounded as PutRounded does.
            const V4 top = {32767.0f, 32767.0f, 32767.0f, 32767.0f};
            sum = sum > top ? top : sum < -top ? -top : sum;
            const V4 half = {0.5f, 0.5f, 0.5f, 0.5f};
            sum += sum >= 0.0f ? half : -half;
            const auto r = __builtin_convertvector(sum, I4);
            for (int k = 0; k < 4; ++k) s.block[s.fill + static_cast<std::size_t>(k)] = static_cast<int16_t>(r[k]);
            s.fill += 4;
            s.given += 4;
            if (s.fill == kBlock) FlushBlock(false);
            continue;
        }
        for (std::size_t p = p0; p < p0 + 4 && p < f.factor && s.given < s.limit; ++p) PutRounded(sum[p - p0]);
    }
}

// One inner sample into the low-pass, which runs when its block is full.
void PutInner(float x) {
    LowPass& f = g_synth.lowpass;
    f.line[f.n - 1 + f.taken++] = x;
    if (f.taken < kInnerBlock) return;
    for (std::size_t k = 0; k < kInnerBlock; ++k) Interpolate(LowPassAt(f, k));
    std::memmove(f.line.data(), f.line.data() + kInnerBlock, (f.n - 1) * sizeof(float));
    f.taken = 0;
}

void EmitInner() {
    SynthState& s = g_synth;
    PutInner(s.audible ? static_cast<float>(s.sine_acc * s.per_inner_unit) : 0.0f);
    s.sine_acc = 0.0;
}

void EmitSample() {
    SynthState& s = g_synth;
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
    const double c = HalfTurnCos(static_cast<double>(t - s.half_start) * s.phase_per_scaled);
    s.sine_acc += s.sine_weight * (s.cos_at - c);
    s.cos_at = c;
}

// The sine's constants for the half period in progress.
void StartHalfPeriod() {
    SynthState& s = g_synth;
    const double len = static_cast<double>(s.cur_len);
    s.half_start = s.pos * s.render_rate;
    s.phase_per_scaled = kPi / (len * static_cast<double>(s.render_rate));
    s.sine_weight = static_cast<double>(s.level) * len / kPi;
    s.cos_at = 1.0;
}

// Integrates the wave up to scaled time `to`, the end of the half period in
// progress, emitting every sample that ends.
void RenderTo(uint64_t to) {
    SynthState& s = g_synth;
    if (s.sine) {
        while (to >= s.sample_end) {
            IntegrateSine(s.sample_end);
            s.sample_end += s.inner_span;
            EmitInner();
        }
        s.sine_acc += s.sine_weight * (s.cos_at + 1.0);  // cos(pi) at the end
        s.scaled = to;
        return;
    }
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
        // No dither: soxr's default for 16-bit output is random (seeded from
        // the time), so the same transmission came out different each time and
        // silence as noise of one step.
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        s.soxr = soxr_create(kRenderRateLow, rate_hz, 1, &err, &io, &q, nullptr);
        if (err || !s.soxr) return false;
    }
    s.cur_len = HalfPeriodUnits(first_divisor);
    s.pending = first_divisor;
    s.sample_end = kClockUnitsPerSecond;
    s.sine = g_wave == ToneWave::Sine;
    if (s.sine) {
        const auto render = static_cast<double>(s.render_rate);
        s.factor = std::max<uint64_t>(1, s.render_rate / (4 * kInnerMinHz) * 4);
        s.inner_span = s.factor * kClockUnitsPerSecond;
        s.per_inner_unit = render / static_cast<double>(s.inner_span);
        // Inner sample m ends half a render sample after render sample
        // (m + 1) * factor begins; before 0 the wave is silent.
        s.sample_end = (s.factor + 1) * (kClockUnitsPerSecond / 2);
        DesignLowPass(s.lowpass, render / static_cast<double>(s.factor), render);
        DesignInterpolator(s.interp, static_cast<std::size_t>(s.factor), render);
        StartHalfPeriod();
    }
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
    if (s.sine) StartHalfPeriod();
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
    if (s.sine) {
        // As many samples as the square wave gives: every one begun. The
        // filters' delay: what they still hold, pushed out with silence.
        s.limit = (s.scaled + kClockUnitsPerSecond - 1) / kClockUnitsPerSecond;
        if (s.scaled + s.inner_span > s.sample_end) EmitInner();
        while (s.given < s.limit) PutInner(0.0f);
    } else if (s.scaled > s.sample_end - kClockUnitsPerSecond) {
        // The sample the stream ends in keeps what it has; the rest of it is silence.
        EmitSample();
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
