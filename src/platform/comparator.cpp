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
constexpr std::size_t kBlock = 1024;  // input samples filtered in one pass

typedef float V4 __attribute__((vector_size(16)));

// Output of a symmetric FIR of odd length n over the samples x[0..n) (either order):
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

// Symmetric FIR of odd length n over a line: out[j] from x[j .. j+n-1], for
// j < count. Vector lanes hold neighbouring outputs (four groups of four, so
// the sums run side by side); every output adds its pairs in tap order, the
// same in a lane or alone, so a block boundary never changes a result.
// taps4 holds the first half (middle included), each tap four times.
void SymFirBlock(const float* x, std::size_t count, const float* taps4, std::size_t n,
                 float* out) {
    const std::size_t mid = n / 2;
    std::size_t j = 0;
    for (; j + 16 <= count; j += 16) {
        V4 s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
        const float* a = x + j;
        const float* b = x + j + n - 1;
        for (std::size_t i = 0; i < mid; ++i) {
            V4 h, a0, a1, a2, a3, b0, b1, b2, b3;
            std::memcpy(&h, taps4 + 4 * i, sizeof h);
            std::memcpy(&a0, a + i, sizeof a0);
            std::memcpy(&a1, a + i + 4, sizeof a1);
            std::memcpy(&a2, a + i + 8, sizeof a2);
            std::memcpy(&a3, a + i + 12, sizeof a3);
            std::memcpy(&b0, b - i, sizeof b0);
            std::memcpy(&b1, b - i + 4, sizeof b1);
            std::memcpy(&b2, b - i + 8, sizeof b2);
            std::memcpy(&b3, b - i + 12, sizeof b3);
            s0 += h * (a0 + b0);
            s1 += h * (a1 + b1);
            s2 += h * (a2 + b2);
            s3 += h * (a3 + b3);
        }
        V4 h, m0, m1, m2, m3;
        std::memcpy(&h, taps4 + 4 * mid, sizeof h);
        std::memcpy(&m0, a + mid, sizeof m0);
        std::memcpy(&m1, a + mid + 4, sizeof m1);
        std::memcpy(&m2, a + mid + 8, sizeof m2);
        std::memcpy(&m3, a + mid + 12, sizeof m3);
        s0 += h * m0;
        s1 += h * m1;
        s2 += h * m2;
        s3 += h * m3;
        std::memcpy(out + j, &s0, sizeof s0);
        std::memcpy(out + j + 4, &s1, sizeof s1);
        std::memcpy(out + j + 8, &s2, sizeof s2);
        std::memcpy(out + j + 12, &s3, sizeof s3);
    }
    for (; j < count; ++j) {
        const float* a = x + j;
        float sum = 0;
        for (std::size_t i = 0; i < mid; ++i) sum += taps4[4 * i] * (a[i] + a[n - 1 - i]);
        out[j] = sum + taps4[4 * mid] * a[mid];
    }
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

// The working samples line[kInterpTaps - 1 .. kInterpTaps - 1 + count), with
// the kInterpTaps - 1 before them in front, each made at input index[j]: the
// crossing search on the pair kLeft samples back (so the interpolation has
// points on both sides), hysteresis, ticks up to the horizon. The running
// values stay in locals over the block.
void WorkBlock(ComparatorState& s, const float* line, const uint64_t* index, std::size_t count,
               const ComparatorSink& sink) {
    const double step = s.units_per_input * s.decimation;
    const double upi = s.units_per_input, lag = s.lag_input;
    const float alpha = s.rms_alpha;
    float mean_square = s.mean_square;
    int level = s.level, fill = s.y_fill;
    bool have_pending = s.have_pending;
    double pending_units = s.pending_units;
    for (std::size_t j = 0; j < count; ++j) {
        const float* y = line + j;
        const float v = y[kInterpTaps - 1];
        mean_square += alpha * (v * v - mean_square);
        if (fill < kInterpTaps) {
            ++fill;
            if (fill < kInterpTaps) continue;
        }
        const float a = y[kLeft], b = y[kLeft + 1];
        // Input time of the pair's first sample, with the filter delay taken off.
        const double t1 = (static_cast<double>(static_cast<int64_t>(index[j])) - lag) * upi;
        if (a <= 0.0f ? (b > 0.0f && level <= 0) : (b <= 0.0f && level >= 0)) {
            pending_units = t1 + CrossingOffset(y) * step;
            have_pending = true;
        }
        float threshold2 = kHysteresisFraction * kHysteresisFraction * mean_square;
        if (threshold2 < kHysteresisFloor * kHysteresisFloor) threshold2 = kHysteresisFloor * kHysteresisFloor;
        if (b * b > threshold2) {
            const int side = b > 0.0f ? 1 : -1;
            if (side != level) {
                if (level != 0 && have_pending && pending_units >= 0.0) {
                    EmitTicksBefore(s, pending_units, sink);
                    ++s.edges;
                    if (sink.edge) sink.edge(sink.ctx, Channel0CountAt(pending_units));
                }
                level = side;
                have_pending = false;
            }
        }
        const double horizon = have_pending ? pending_units : t1 + step;
        if (s.next_tick_units < horizon) EmitTicksBefore(s, horizon, sink);
    }
    s.mean_square = mean_square;
    s.level = level;
    s.y_fill = fill;
    s.have_pending = have_pending;
    s.pending_units = pending_units;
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
        for (float t : s.bp_taps) s.bp_taps4.insert(s.bp_taps4.end(), 4, t);
        s.lp_line.assign(s.lp_len ? s.lp_len - 1 + kBlock : 0, 0.0f);
        s.bp_line.assign(s.bp_len - 1 + kBlock, 0.0f);
    }
    s.y_line.assign(kInterpTaps - 1 + kBlock, 0.0f);
    s.block_index.assign(kBlock, 0);
    s.rms_alpha = static_cast<float>(1.0 - std::exp(-1.0 / (kRmsSeconds * working_rate)));
    s.lag_input = static_cast<double>((kInterpTaps - 1 - kLeft) * s.decimation) + s.delay_input;
}

namespace {

// One block of at most kBlock input samples through the filters, then the
// crossing search over its working samples.
void FeedBlock(ComparatorState& s, const float* x, std::size_t n, const ComparatorSink& sink) {
    constexpr std::size_t y_keep = kInterpTaps - 1;
    float* y = s.y_line.data() + y_keep;  // this block's filtered working samples
    if (!s.filtered) {
        for (std::size_t i = 0; i < n; ++i) {
            y[i] = std::isfinite(x[i]) ? x[i] : 0.0f;
            s.block_index[i] = s.input_count + i;
        }
        s.input_count += n;
        WorkBlock(s, s.y_line.data(), s.block_index.data(), n, sink);
        std::memmove(s.y_line.data(), s.y_line.data() + n, y_keep * sizeof(float));
        return;
    }
    const std::size_t bp_keep = s.bp_len - 1;
    float* w = s.bp_line.data() + bp_keep;  // this block's working samples
    std::size_t count = 0;
    if (s.lp_len) {
        const std::size_t lp_keep = s.lp_len - 1;
        float* in = s.lp_line.data() + lp_keep;
        for (std::size_t i = 0; i < n; ++i) in[i] = std::isfinite(x[i]) ? x[i] : 0.0f;
        // Only the outputs kept after decimation are computed.
        const std::size_t step = static_cast<std::size_t>(s.decimation);
        std::size_t i = s.phase_count;
        for (; i < n; i += step) {
            w[count] = SymDot(in + i - lp_keep, s.lp_taps.data(), s.lp_len);
            s.block_index[count++] = s.input_count + i;
        }
        s.phase_count = i - n;
        std::memmove(s.lp_line.data(), s.lp_line.data() + n, lp_keep * sizeof(float));
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            w[i] = std::isfinite(x[i]) ? x[i] : 0.0f;
            s.block_index[i] = s.input_count + i;
        }
        count = n;
    }
    s.input_count += n;
    SymFirBlock(s.bp_line.data(), count, s.bp_taps4.data(), s.bp_len, y);
    std::memmove(s.bp_line.data(), s.bp_line.data() + count, bp_keep * sizeof(float));
    WorkBlock(s, s.y_line.data(), s.block_index.data(), count, sink);
    std::memmove(s.y_line.data(), s.y_line.data() + count, y_keep * sizeof(float));
}

}  // namespace

void ComparatorFeed(ComparatorState& s, const float* x, std::size_t n, const ComparatorSink& sink) {
    while (n) {
        const std::size_t k = n < kBlock ? n : kBlock;
        FeedBlock(s, x, k, sink);
        x += k;
        n -= k;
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
