// The comparator (see comparator.h): band-pass, hysteresis, crossings timed
// by cubic interpolation between the working samples around zero.
#include "platform/comparator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBandTransitionHz = 400.0;  // width of each band-pass skirt
constexpr double kRmsSeconds = 0.02;

typedef float V4 __attribute__((vector_size(16)));

// Output of a symmetric FIR of odd length n over the n newest samples x[0..n):
// half holds taps 0..n/2. Each pair of samples that share a tap is added
// first, so the multiplies are halved; vector lanes of four, two sums.
float SymDot(const float* x, const float* half, std::size_t n) {
    const std::size_t mid = n / 2;
    V4 s0 = {0, 0, 0, 0}, s1 = s0;
    std::size_t i = 0;
    for (; i + 8 <= mid; i += 8) {
        V4 a0, a1, b0, b1, h0, h1;
        std::memcpy(&a0, x + i, sizeof a0);
        std::memcpy(&a1, x + i + 4, sizeof a1);
        std::memcpy(&b0, x + n - 4 - i, sizeof b0);
        std::memcpy(&b1, x + n - 8 - i, sizeof b1);
        std::memcpy(&h0, half + i, sizeof h0);
        std::memcpy(&h1, half + i + 4, sizeof h1);
        b0 = __builtin_shufflevector(b0, b0, 3, 2, 1, 0);
        b1 = __builtin_shufflevector(b1, b1, 3, 2, 1, 0);
        s0 += h0 * (a0 + b0);
        s1 += h1 * (a1 + b1);
    }
    const V4 v = s0 + s1;
    float sum = (v[0] + v[1]) + (v[2] + v[3]);
    for (; i < mid; ++i) sum += half[i] * (x[i] + x[n - 1 - i]);
    return sum + half[mid] * x[mid];
}

// The first half (middle included) of a symmetric design of odd length taps.
std::vector<float> HalfTaps(const std::vector<float>& full, int taps) {
    return std::vector<float>(full.begin(), full.begin() + taps / 2 + 1);
}

double Blackman(int i, int n) {
    const double x = 2.0 * kPi * i / (n - 1);
    return 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x);
}

double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

int OddTaps(double n) {
    int taps = static_cast<int>(std::ceil(n));
    if (taps < 3) taps = 3;
    return taps | 1;
}

// Windowed-sinc low-pass (cutoff in cycles per sample), taps reversed for the
// delay line (symmetric anyway).
std::vector<float> LowPass(int taps, double cutoff) {
    std::vector<float> h(static_cast<std::size_t>(taps), 0.0f);
    const int mid = taps / 2;
    double sum = 0;
    std::vector<double> t(static_cast<std::size_t>(taps));
    for (int i = 0; i < taps; ++i) {
        t[static_cast<std::size_t>(i)] = 2.0 * cutoff * Sinc(2.0 * cutoff * (i - mid)) * Blackman(i, taps);
        sum += t[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < taps; ++i) h[static_cast<std::size_t>(i)] = static_cast<float>(t[static_cast<std::size_t>(i)] / sum);
    return h;
}

// Band-pass as the difference of two low-passes; unit gain at the band centre.
std::vector<float> BandPass(int taps, double lo, double hi) {
    std::vector<float> h(static_cast<std::size_t>(taps), 0.0f);
    const int mid = taps / 2;
    std::vector<double> t(static_cast<std::size_t>(taps));
    for (int i = 0; i < taps; ++i) {
        const double k = i - mid;
        t[static_cast<std::size_t>(i)] =
            (2.0 * hi * Sinc(2.0 * hi * k) - 2.0 * lo * Sinc(2.0 * lo * k)) * Blackman(i, taps);
    }
    const double centre = (lo + hi) / 2.0;
    double re = 0, im = 0;
    for (int i = 0; i < taps; ++i) {
        re += t[static_cast<std::size_t>(i)] * std::cos(2.0 * kPi * centre * i);
        im += t[static_cast<std::size_t>(i)] * std::sin(2.0 * kPi * centre * i);
    }
    const double gain = std::sqrt(re * re + im * im);
    for (int i = 0; i < taps; ++i)
        h[static_cast<std::size_t>(i)] = static_cast<float>(t[static_cast<std::size_t>(i)] / (gain > 0 ? gain : 1.0));
    return h;
}

// Push into a doubled delay line so the newest len values are contiguous at [pos, pos+len).
void Push(std::vector<float>& hist, std::size_t len, std::size_t& pos, float v) {
    pos = (pos == 0 ? len : pos) - 1;
    hist[pos] = v;
    hist[pos + len] = v;
}

void EmitTicksBefore(ComparatorState& s, double units, const ComparatorSink& sink) {
    while (s.next_tick_units < units) {
        ++s.next_tick;
        s.next_tick_units = static_cast<double>(static_cast<int64_t>(s.next_tick * kTickUnits));
        if (sink.tick) sink.tick(sink.ctx);
    }
}

// Band-limited interpolation between working samples: a Lanczos kernel at
// kPhases fractional positions, so a crossing is timed to 1/kPhases of a
// sample even when the working rate is only a few samples per cycle.
constexpr int kInterpTaps = 12;          // kHistory samples around the pair
constexpr int kPhases = 64;
constexpr int kLeft = kInterpTaps / 2 - 1;  // the pair is y[kLeft], y[kLeft + 1]

struct InterpTable {
    float h[kPhases + 1][kInterpTaps];
    InterpTable() {
        const double a = kInterpTaps / 2;
        for (int p = 0; p <= kPhases; ++p) {
            const double frac = static_cast<double>(p) / kPhases;
            for (int j = 0; j < kInterpTaps; ++j) {
                const double x = (j - kLeft) - frac;
                h[p][j] = static_cast<float>(std::fabs(x) < a ? Sinc(x) * Sinc(x / a) : 0.0);
            }
        }
    }
};

const InterpTable& Interp() {
    static const InterpTable t;
    return t;
}

float ValueAt(const float* y, int phase) {
    static_assert(kInterpTaps == 12, "three vector lanes of four");
    const float* h = Interp().h[phase];
    V4 h0, h1, h2, y0, y1, y2;
    std::memcpy(&h0, h, sizeof h0);
    std::memcpy(&h1, h + 4, sizeof h1);
    std::memcpy(&h2, h + 8, sizeof h2);
    std::memcpy(&y0, y, sizeof y0);
    std::memcpy(&y1, y + 4, sizeof y1);
    std::memcpy(&y2, y + 8, sizeof y2);
    const V4 v = h0 * y0 + h1 * y1 + h2 * y2;
    return (v[0] + v[1]) + (v[2] + v[3]);
}

// Offset 0..1 of the zero between y[kLeft] and y[kLeft + 1], which lie on
// different sides of zero: two steps of false position over the phases of
// the interpolated signal (nearly straight this close to a zero), then a
// straight line between the two phases around it.
double CrossingOffset(const float* y) {
    int lo = 0, hi = kPhases;
    float flo = y[kLeft], fhi = y[kLeft + 1];
    for (int step = 0; step < 1 && hi - lo > 1; ++step) {
        int mid = lo + static_cast<int>(static_cast<float>(hi - lo) * (flo / (flo - fhi)) + 0.5f);
        if (mid <= lo) mid = lo + 1;
        if (mid >= hi) mid = hi - 1;
        const float f = ValueAt(y, mid);
        if ((f > 0.0f) == (fhi > 0.0f)) { hi = mid; fhi = f; } else { lo = mid; flo = f; }
    }
    const double frac = flo == fhi ? 0.5 : static_cast<double>(flo) / (static_cast<double>(flo) - fhi);
    return (lo + (frac < 0 ? 0 : frac > 1 ? 1 : frac) * (hi - lo)) / kPhases;
}

// One working sample: crossing search on the pair kLeft samples back (so the
// interpolation has points on both sides), hysteresis, ticks up to the horizon.
void Work(ComparatorState& s, float v, uint64_t input_index, const ComparatorSink& sink) {
    // The last kInterpTaps samples sit contiguous at y_hist[y_pos..] (doubled ring).
    s.y_pos = s.y_pos + 1 == kInterpTaps ? 0 : s.y_pos + 1;
    s.y_hist[s.y_pos + kInterpTaps - 1] = v;
    if (s.y_pos > 0) s.y_hist[s.y_pos - 1] = v;
    else s.y_hist[2 * kInterpTaps - 1] = v;
    const float* y = &s.y_hist[s.y_pos];
    s.mean_square += s.rms_alpha * (v * v - s.mean_square);
    if (s.y_fill < kInterpTaps) {
        ++s.y_fill;
        if (s.y_fill < kInterpTaps) return;
    }
    const float a = y[kLeft], b = y[kLeft + 1];
    const bool up = a <= 0.0f && b > 0.0f;
    const bool down = a > 0.0f && b <= 0.0f;
    const double step = s.units_per_input * s.decimation;
    // Input time of the pair's first sample, with the filter delay taken off.
    const double t1 = (static_cast<double>(static_cast<int64_t>(input_index)) - s.lag_input) * s.units_per_input;
    if ((up && s.level <= 0) || (down && s.level >= 0)) {
        s.pending_units = t1 + CrossingOffset(y) * step;
        s.have_pending = true;
    }
    float threshold2 = kHysteresisFraction * kHysteresisFraction * s.mean_square;
    if (threshold2 < kHysteresisFloor * kHysteresisFloor) threshold2 = kHysteresisFloor * kHysteresisFloor;
    const int side = b * b > threshold2 ? (b > 0.0f ? 1 : -1) : 0;
    if (side != 0 && side != s.level) {
        if (s.level != 0 && s.have_pending && s.pending_units >= 0.0) {
            EmitTicksBefore(s, s.pending_units, sink);
            ++s.edges;
            if (sink.edge) sink.edge(sink.ctx, Channel0CountAt(s.pending_units));
        }
        s.level = side;
        s.have_pending = false;
    }
    const double horizon = s.have_pending ? s.pending_units : t1 + step;
    if (s.next_tick_units < horizon) EmitTicksBefore(s, horizon, sink);
}

}  // namespace

bool ParseFilterSetting(const std::string& text, FilterSetting& out) {
    if (text == "off") { out = FilterSetting{}; out.enabled = false; return true; }
    if (text == "on") { out = FilterSetting{}; return true; }
    char* end = nullptr;
    const char* p = text.c_str();
    const double lo = std::strtod(p, &end);
    if (end == p || *end != ',') return false;
    const char* q = end + 1;
    const double hi = std::strtod(q, &end);
    if (end == q || *end != '\0') return false;
    if (!(lo >= 100.0 && hi <= 5000.0 && lo < hi)) return false;
    out.enabled = true;
    out.low_hz = lo;
    out.high_hz = hi;
    return true;
}

uint16_t Channel0CountAt(double units) {
    const uint64_t whole = units <= 0.0 ? 0 : static_cast<uint64_t>(units);
    return static_cast<uint16_t>(0xFFFFu - (whole & 0xFFFFu));  // wraps every 65536 units
}

void ComparatorInit(ComparatorState& s, int rate_hz, const FilterSetting& filter) {
    s = ComparatorState{};
    if (rate_hz < 1000) rate_hz = 1000;
    s.rate_hz = rate_hz;
    s.units_per_input = kUnitsPerSecond / rate_hz;
    s.filtered = filter.enabled;
    double working_rate = rate_hz;
    if (filter.enabled) {
        // Work at 11 to 22 kHz: four or more samples per cycle of the highest
        // tone keep the interpolated crossing times within a clock unit.
        s.decimation = rate_hz / 11025;
        if (s.decimation < 1) s.decimation = 1;
        working_rate = static_cast<double>(rate_hz) / s.decimation;
        double hi = filter.high_hz + kBandTransitionHz / 2.0;
        double lo = filter.low_hz - kBandTransitionHz / 2.0;
        if (hi > working_rate * 0.45) hi = working_rate * 0.45;
        if (lo < 20.0) lo = 20.0;
        if (lo >= hi) lo = hi / 2.0;
        if (s.decimation > 1) {
            // Nothing above the band may fold back into it.
            const double pass = hi, stop = working_rate - filter.low_hz;
            const int taps = OddTaps(5.5 * rate_hz / (stop - pass));
            s.lp_taps = HalfTaps(LowPass(taps, (pass + stop) / 2.0 / rate_hz), taps);
            s.lp_len = static_cast<std::size_t>(taps);
            s.delay_input += taps / 2;
        }
        const int taps = OddTaps(5.5 * working_rate / kBandTransitionHz);
        s.bp_taps = HalfTaps(BandPass(taps, lo / working_rate, hi / working_rate), taps);
        s.bp_len = static_cast<std::size_t>(taps);
        s.delay_input += static_cast<double>(taps / 2) * s.decimation;
        s.lp_hist.assign(s.lp_len * 2, 0.0f);
        s.bp_hist.assign(s.bp_len * 2, 0.0f);
    }
    s.rms_alpha = static_cast<float>(1.0 - std::exp(-1.0 / (kRmsSeconds * working_rate)));
    s.lag_input = static_cast<double>((kInterpTaps - 1 - kLeft) * s.decimation) + s.delay_input;
}

void ComparatorFeed(ComparatorState& s, const float* x, std::size_t n, const ComparatorSink& sink) {
    for (std::size_t i = 0; i < n; ++i) {
        const uint64_t index = s.input_count++;
        float v = x[i];
        if (!std::isfinite(v)) v = 0.0f;
        if (!s.filtered) {
            Work(s, v, index, sink);
            continue;
        }
        if (s.lp_len) {
            Push(s.lp_hist, s.lp_len, s.lp_pos, v);
            if (s.phase_count != 0) {  // a countdown, not a division per sample
                --s.phase_count;
                continue;
            }
            s.phase_count = s.decimation - 1;
            v = SymDot(&s.lp_hist[s.lp_pos], s.lp_taps.data(), s.lp_len);
        }
        Push(s.bp_hist, s.bp_len, s.bp_pos, v);
        Work(s, SymDot(&s.bp_hist[s.bp_pos], s.bp_taps.data(), s.bp_len), index, sink);
    }
}

void ComparatorFlush(ComparatorState& s, const ComparatorSink& sink) {
    // The delay plus the one-sample lag of the crossing search, in input samples.
    const std::size_t tail = static_cast<std::size_t>(s.delay_input) +
                             static_cast<std::size_t>(16 * s.decimation) + 8;
    static const float zeros[256] = {};
    std::size_t left = tail;
    while (left) {
        const std::size_t n = left < 256 ? left : 256;
        ComparatorFeed(s, zeros, n, sink);
        left -= n;
    }
}

void ComparatorTicksUntil(ComparatorState& s, double units, const ComparatorSink& sink) {
    EmitTicksBefore(s, units, sink);
}

double ComparatorTimeUnits(const ComparatorState& s) {
    return static_cast<double>(s.input_count) * s.units_per_input;
}

}  // namespace platform
