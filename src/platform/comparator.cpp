// The comparator (see comparator.h): band-pass, hysteresis, crossings timed
// by band-limited interpolation between the working samples around zero;
// filters and search run over blocks of input.
#include "platform/comparator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sym_fir.h"

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBandTransitionHz = 400.0;  // width of each band-pass skirt
constexpr double kRmsSeconds = 0.02;
constexpr std::size_t kBlock = kComparatorBlock;  // input samples filtered in one pass

// The decimating low-pass: outputs only where one is kept, at in[first],
// in[first + step] ... before in[end]; the n - 1 samples before in[0] are
// history. Returns how many were written to out.
template <typename V>
[[gnu::always_inline]] inline std::size_t LowPassKeptT(const float* in, std::size_t first,
                                                        std::size_t end, std::size_t step,
                                                        const float* half, std::size_t n,
                                                        float* out) {
    std::size_t count = 0;
    for (std::size_t i = first; i < end; i += step) out[count++] = SymDotT<V>(in + i - (n - 1), half, n);
    return count;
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

// The analytic band-pass: a Blackman low-pass of half the band's width moved
// to the band's centre, as the cosine (real, symmetric) and sine (imaginary,
// antisymmetric) pair, in the order of a delay line (oldest first); unit gain
// at the centre, nothing passed at negative frequencies. First halves only.
void AnalyticBandPass(int taps, double lo, double hi, std::vector<float>& re, std::vector<float>& im) {
    const int mid = taps / 2;
    const double half = (hi - lo) / 2.0, centre = (lo + hi) / 2.0;
    std::vector<double> l(static_cast<std::size_t>(taps));
    double sum = 0;
    for (int i = 0; i < taps; ++i) {
        l[static_cast<std::size_t>(i)] = 2.0 * half * Sinc(2.0 * half * (i - mid)) * Blackman(i, taps);
        sum += l[static_cast<std::size_t>(i)];
    }
    re.assign(static_cast<std::size_t>(mid) + 1, 0.0f);
    im.assign(static_cast<std::size_t>(mid) + 1, 0.0f);
    for (int i = 0; i <= mid; ++i) {
        const double g = l[static_cast<std::size_t>(i)] / sum;
        re[static_cast<std::size_t>(i)] = static_cast<float>(g * std::cos(2.0 * kPi * centre * (mid - i)));
        im[static_cast<std::size_t>(i)] = static_cast<float>(g * std::sin(2.0 * kPi * centre * (mid - i)));
    }
}

// The analytic band-pass over a line at every stride-th output from first:
// re[k], im[k] from x[j .. j+n-1] for j = first + k * stride below count;
// returns how many were made. Pairs i .. i+7 in eight lanes, as two vectors
// of four or one of eight: the same sums in the same order either way.
template <typename V>
[[gnu::always_inline]] inline std::size_t AnalyticBlockT(const float* x, std::size_t first, std::size_t count,
                                                          std::size_t stride, const float* hre, const float* him,
                                                          std::size_t n, float* re, float* im) {
    const std::size_t mid = n / 2;
    std::size_t made = 0;
    for (std::size_t j = first; j < count; j += stride, ++made) {
        const float* a = x + j;
        V4 lr = {0, 0, 0, 0}, li = lr;
        std::size_t i = 0;
        if constexpr (sizeof(V) == 32) {
            V sr = {}, si = {};
            for (; i + 8 <= mid; i += 8) {
                V p, q, hr, hi;
                std::memcpy(&p, a + i, sizeof p);
                std::memcpy(&q, a + n - 8 - i, sizeof q);
                std::memcpy(&hr, hre + i, sizeof hr);
                std::memcpy(&hi, him + i, sizeof hi);
                q = __builtin_shufflevector(q, q, 7, 6, 5, 4, 3, 2, 1, 0);
                sr += hr * (p + q);
                si += hi * (p - q);
            }
            lr = __builtin_shufflevector(sr, sr, 0, 1, 2, 3) + __builtin_shufflevector(sr, sr, 4, 5, 6, 7);
            li = __builtin_shufflevector(si, si, 0, 1, 2, 3) + __builtin_shufflevector(si, si, 4, 5, 6, 7);
        } else {
            V4 sr0 = {0, 0, 0, 0}, sr1 = sr0, si0 = sr0, si1 = sr0;
            for (; i + 8 <= mid; i += 8) {
                V4 p0, p1, q0, q1, hr0, hr1, hi0, hi1;
                std::memcpy(&p0, a + i, sizeof p0);
                std::memcpy(&p1, a + i + 4, sizeof p1);
                std::memcpy(&q0, a + n - 4 - i, sizeof q0);
                std::memcpy(&q1, a + n - 8 - i, sizeof q1);
                std::memcpy(&hr0, hre + i, sizeof hr0);
                std::memcpy(&hr1, hre + i + 4, sizeof hr1);
                std::memcpy(&hi0, him + i, sizeof hi0);
                std::memcpy(&hi1, him + i + 4, sizeof hi1);
                q0 = __builtin_shufflevector(q0, q0, 3, 2, 1, 0);
                q1 = __builtin_shufflevector(q1, q1, 3, 2, 1, 0);
                sr0 += hr0 * (p0 + q0);
                sr1 += hr1 * (p1 + q1);
                si0 += hi0 * (p0 - q0);
                si1 += hi1 * (p1 - q1);
            }
            lr = sr0 + sr1;
            li = si0 + si1;
        }
        float r = (lr[0] + lr[1]) + (lr[2] + lr[3]);
        float m = (li[0] + li[1]) + (li[2] + li[3]);
        for (; i < mid; ++i) {
            r += hre[i] * (a[i] + a[n - 1 - i]);
            m += him[i] * (a[i] - a[n - 1 - i]);
        }
        re[made] = r + hre[mid] * a[mid];
        im[made] = m;
    }
    return made;
}

std::size_t AnalyticBlock(const float* x, std::size_t first, std::size_t count, std::size_t stride,
                          const float* hre, const float* him, std::size_t n, float* re, float* im) {
    return AnalyticBlockT<V4>(x, first, count, stride, hre, him, n, re, im);
}

ZUMIR_WIDE std::size_t AnalyticBlockWide(const float* x, std::size_t first, std::size_t count,
                                         std::size_t stride, const float* hre, const float* him, std::size_t n,
                                         float* re, float* im) {
    return AnalyticBlockT<V8>(x, first, count, stride, hre, him, n, re, im);
}

// Symmetric FIR of odd length n over a line: out[j] from x[j .. j+n-1], for
// j from start while four vectors of V fit before count. Vector lanes hold
// neighbouring outputs (four vectors side by side, so the sums run in
// parallel); every output adds its pairs in tap order, the same in any lane
// width or alone, so neither a block boundary nor the machine changes a
// result. taps8 holds the first half (middle included), each tap eight times.
// Returns the first output not written.
template <typename V>
[[gnu::always_inline]] inline std::size_t SymFirLanes(const float* x, std::size_t start,
                                                       std::size_t count, const float* taps8,
                                                       std::size_t n, float* out) {
    constexpr std::size_t L = sizeof(V) / sizeof(float);
    const std::size_t mid = n / 2;
    std::size_t j = start;
    for (; j + 4 * L <= count; j += 4 * L) {
        V s0 = {}, s1 = {}, s2 = {}, s3 = {};
        const float* a = x + j;
        const float* b = x + j + n - 1;
        for (std::size_t i = 0; i < mid; ++i) {
            V h, a0, a1, a2, a3, b0, b1, b2, b3;
            std::memcpy(&h, taps8 + 8 * i, sizeof h);
            std::memcpy(&a0, a + i, sizeof a0);
            std::memcpy(&a1, a + i + L, sizeof a1);
            std::memcpy(&a2, a + i + 2 * L, sizeof a2);
            std::memcpy(&a3, a + i + 3 * L, sizeof a3);
            std::memcpy(&b0, b - i, sizeof b0);
            std::memcpy(&b1, b - i + L, sizeof b1);
            std::memcpy(&b2, b - i + 2 * L, sizeof b2);
            std::memcpy(&b3, b - i + 3 * L, sizeof b3);
            s0 += h * (a0 + b0);
            s1 += h * (a1 + b1);
            s2 += h * (a2 + b2);
            s3 += h * (a3 + b3);
        }
        V h, m0, m1, m2, m3;
        std::memcpy(&h, taps8 + 8 * mid, sizeof h);
        std::memcpy(&m0, a + mid, sizeof m0);
        std::memcpy(&m1, a + mid + L, sizeof m1);
        std::memcpy(&m2, a + mid + 2 * L, sizeof m2);
        std::memcpy(&m3, a + mid + 3 * L, sizeof m3);
        s0 += h * m0;
        s1 += h * m1;
        s2 += h * m2;
        s3 += h * m3;
        std::memcpy(out + j, &s0, sizeof s0);
        std::memcpy(out + j + L, &s1, sizeof s1);
        std::memcpy(out + j + 2 * L, &s2, sizeof s2);
        std::memcpy(out + j + 3 * L, &s3, sizeof s3);
    }
    return j;
}

[[gnu::always_inline]] inline void SymFirTail(const float* x, std::size_t j, std::size_t count,
                                              const float* taps8, std::size_t n, float* out) {
    const std::size_t mid = n / 2;
    for (; j < count; ++j) {
        const float* a = x + j;
        float sum = 0;
        for (std::size_t i = 0; i < mid; ++i) sum += taps8[8 * i] * (a[i] + a[n - 1 - i]);
        out[j] = sum + taps8[8 * mid] * a[mid];
    }
}

// Both filters in vectors of four (every x86-64 has them) and of eight.
std::size_t LowPassKept(const float* in, std::size_t first, std::size_t end, std::size_t step,
                        const float* half, std::size_t n, float* out) {
    return LowPassKeptT<V4>(in, first, end, step, half, n, out);
}

void SymFirBlock(const float* x, std::size_t count, const float* taps8, std::size_t n, float* out) {
    SymFirTail(x, SymFirLanes<V4>(x, 0, count, taps8, n, out), count, taps8, n, out);
}

ZUMIR_WIDE std::size_t LowPassKeptWide(const float* in, std::size_t first, std::size_t end,
                                       std::size_t step, const float* half, std::size_t n,
                                       float* out) {
    return LowPassKeptT<V8>(in, first, end, step, half, n, out);
}

ZUMIR_WIDE void SymFirBlockWide(const float* x, std::size_t count, const float* taps8,
                                std::size_t n, float* out) {
    std::size_t j = SymFirLanes<V8>(x, 0, count, taps8, n, out);
    j = SymFirLanes<V4>(x, j, count, taps8, n, out);
    SymFirTail(x, j, count, taps8, n, out);
}


// out[i] = x[i], or 0 where x[i] is not finite (x - x is 0 only for finite x).
void CopyFinite(const float* x, std::size_t n, float* out) {
    typedef int32_t I4 __attribute__((vector_size(16)));
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        V4 v;
        I4 bits;
        std::memcpy(&v, x + i, sizeof v);
        std::memcpy(&bits, x + i, sizeof bits);
        bits &= (v - v) == V4{0, 0, 0, 0};
        std::memcpy(out + i, &bits, sizeof bits);
    }
    for (; i < n; ++i) out[i] = std::isfinite(x[i]) ? x[i] : 0.0f;
}

// Events of a block wait in s.events (a count, or kTickEvent) and reach the
// sink after the block's crossing search: the receiver's handlers, run in
// between, would cost the search its cached code and its branch history.
constexpr int32_t kTickEvent = -1;

void DeliverEvents(ComparatorState& s, const ComparatorSink& sink) {
    for (std::size_t i = 0; i < s.event_count; ++i) {
        const int32_t e = s.events[i];
        if (e == kTickEvent) {
            if (sink.tick) sink.tick(sink.ctx);
        } else if (sink.edge) {
            sink.edge(sink.ctx, static_cast<uint16_t>(e));
        }
    }
    s.event_count = 0;
}

void QueueEvent(ComparatorState& s, int32_t e, const ComparatorSink& sink) {
    if (s.event_count == s.events.size()) DeliverEvents(s, sink);
    s.events[s.event_count++] = e;
}

void QueueTicksBefore(ComparatorState& s, double units, const ComparatorSink& sink);

double IndexAt(const ComparatorState& s, double units) {
    return s.index_origin + (units - s.units_origin) / s.units_per_input;
}

void QueueEdge(ComparatorState& s, double units, const ComparatorSink& sink) {
    QueueTicksBefore(s, units, sink);
    ++s.edges;
    s.last_edge_units = units;
    if (s.kept_edges) s.kept_edges->push_back(IndexAt(s, units));
    QueueEvent(s, Channel0CountAt(units), sink);
}

void QueueTicksBefore(ComparatorState& s, double units, const ComparatorSink& sink) {
    while (s.next_tick_units < units) {
        ++s.next_tick;
        s.next_tick_units = static_cast<double>(static_cast<int64_t>(s.next_tick * kTickUnits));
        QueueEvent(s, kTickEvent, sink);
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
// different sides of zero: one step of false position over the phases of
// the interpolated signal (nearly straight this close to a zero), then a
// straight line between the two points around it.
double CrossingOffset(const float* y) {
    const float y0 = y[kLeft], y1 = y[kLeft + 1];
    // Samples out of float's range (a filter run over far more than full
    // scale) give no ratio: the middle phase then, never a cast of a NaN.
    const float ratio = y0 / (y0 - y1);
    int mid = ratio >= 0.0f && ratio <= 1.0f ? static_cast<int>(static_cast<float>(kPhases) * ratio + 0.5f) : kPhases / 2;
    mid = mid < 1 ? 1 : mid > kPhases - 1 ? kPhases - 1 : mid;
    const float f = ValueAt(y, mid);
    // Selects rather than branches: the side is a coin toss for the predictor.
    const bool before = (f > 0.0f) == (y1 > 0.0f);  // the zero lies before mid
    const int lo = before ? 0 : mid, hi = before ? mid : kPhases;
    const float flo = before ? y0 : f, fhi = before ? f : y1;
    double frac = flo == fhi ? 0.5 : static_cast<double>(flo) / (static_cast<double>(flo) - fhi);
    frac = frac > 1.0 ? 1.0 : frac;
    frac = frac >= 0.0 ? frac : 0.0;  // a NaN too
    return (lo + frac * (hi - lo)) / kPhases;
}

// The working samples line[kInterpTaps - 1 .. kInterpTaps - 1 + count), with
// the kInterpTaps - 1 before them in front, each made at input index[j]: the
// crossing search on the pair kLeft samples back (so the interpolation has
// points on both sides), hysteresis, ticks up to the horizon. The running
// values stay in locals over the block.
void WorkBlock(ComparatorState& s, const float* line, const uint64_t* index, std::size_t count,
               const ComparatorSink& sink) {
    const double step = s.units_per_input * s.decimation;
    const double upi = s.units_per_input, lag = s.lag_input + s.index_origin, origin = s.units_origin;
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
        const double t1 = origin + (static_cast<double>(static_cast<int64_t>(index[j])) - lag) * upi;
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
                    QueueEdge(s, pending_units, sink);
                }
                level = side;
                have_pending = false;
            }
        }
        const double horizon = have_pending ? pending_units : t1 + step;
        if (s.next_tick_units < horizon) QueueTicksBefore(s, horizon, sink);
    }
    s.mean_square = mean_square;
    s.level = level;
    s.y_fill = fill;
    s.have_pending = have_pending;
    s.pending_units = pending_units;
}

// The phase-locked front end. The loop's oscillator is the regenerated square
// wave (an edge at each half turn). A second-order loop follows the analytic
// signal's phase, so its errors never add up over a bit or a line (as those
// of zero crossings do not), and smooths what lies beyond its bandwidth. The
// bandwidth follows the signal-to-noise ratio, found from the running means
// of |z|^2 and |z|^4 (the signal's envelope is steady, the noise's is not):
// wide on a clean signal, where the edges are the audio's own, narrow in deep
// noise, where a picture element's tone is all the loop can still follow.
// In a picture the loop is narrower still at moderate SNR and a frequency
// detector (the turn between two error phasors) pulls it onto each new
// tone, which a loop this narrow would otherwise reach only after slipping
// cycles; while no picture runs, the header's bits and the syncs are found
// with the plain loop (whose timing of the header's end places the picture).
// In a picture in noise (unless the receiver smooths the samples itself) a
// window's mean turn of the analytic signal takes the loop's place (below).
constexpr double kFrontLowHz = 900.0;    // the oscillator's range, just outside the SSTV tones
constexpr double kFrontHighHz = 2600.0;
constexpr float kAnalyticLimit = 16.0f;  // inputs far beyond full scale are clipped here
constexpr uint32_t kDefaultElementUnits = 1100;  // Martin M1's element, until the receiver says
constexpr double kMomentSeconds = 0.3;   // the running means behind the noise estimate
constexpr double kLoopDamping = 0.707;
// Loop bandwidth in cycles per element: kNarrowest at an SNR of kSnrReference
// in the analytic band and below, growing as SNR^kSnrExponent (in a picture
// in noise as SNR^kPictureSnrExponent, or SNR^kShortElementSnrExponent
// where the element is half a millisecond or less) up to kWidest (a clean
// signal: the picture as sharp as from the zero crossings).
constexpr double kNarrowest = 0.05, kWidest = 0.4, kSnrReference = 1.5, kSnrExponent = 0.35;
constexpr double kPictureSnrExponent = 0.25, kShortElementSnrExponent = 0.15;
constexpr uint32_t kShortElementUnits = 1193;  // half a millisecond
// Above this SNR (about 21 dB in the analytic band) a picture is as clean as
// a recording gets: the plain loop, so sharp edges stay sharp.
constexpr double kCleanSnr = 150.0;
// The frequency detector's gain in a picture, in units of the loop's natural
// frequency (radians per sample).
constexpr double kPictureFrequencyGain = 0.2;
constexpr unsigned kGainEvery = 64;
// The spectral peak while no picture runs: the window (the leader's and the
// bits' tones each seen from its centre on; the sync pulses still whole),
// the band searched, and the loop's phase gain kept with it in its own
// measure (the square wave stays on the audio's own phase, so the loop
// takes over without a jump; the gain follows the SNR as the loop's does).
constexpr double kPeakSeconds = 0.010;
// The window while the receiver reads a header's bits (30 ms each), in short
// windows: it holds a bit's tone through noise the short one loses it in.
// Its phase pull is a quarter of the short window's: the pull follows the
// noise's phase too, and the bits are read from the half periods alone.
constexpr std::size_t kLongPeakWindows = 3;
constexpr double kHeaderPhasePull = 0.25;
constexpr double kPeakLowHz = 1000.0, kPeakHighHz = 2400.0;
constexpr double kPeakPhasePull = 1.0;
// Only in noise (below about 15 dB in the analytic band): on a cleaner
// signal the loop's edges are the audio's own and cost less.
constexpr double kPeakBelowSnr = 30.0;
constexpr double kLoopMostPerSample = 0.5;  // radians per working sample      // working samples between bandwidth updates

// Clicks: in deep noise the noise now and then cancels the tone, the
// envelope dips and the phase spins round in a few samples, which a loop
// takes as a cycle slipped. Below about 5 dB in the analytic band, in a
// picture of elements of up to three quarters of a millisecond (the longer
// ones came out better without) whose receiver smooths the samples itself
// (others take the window's mean turn), each sample's phase error counts in
// proportion to its power, in full from half the mean power up: the dips
// hardly move the loop. On a cleaner signal the loop runs as it always has.
constexpr double kClickGuardBelowSnr = 3.0;
constexpr uint32_t kClickGuardElementUnits = 1790;
constexpr double kClickFullPower = 0.5;  // of the running mean of |z|^2

// A picture in noise: a loop narrow enough to hold its phase there slews for
// some twenty elements onto each new tone (the tail after a colour bar's
// edge cost more than all the noise in between). Instead, below kCleanSnr,
// the square wave's frequency is the mean turn of the analytic signal over a
// window of elements about the loop's sample (the ring holds the samples
// after it): z[n] conj(z[n - m]) summed with triangular weights, its angle
// divided by m. A click (the envelope dips, the phase spins) weighs as
// little as its power; a step is reached within the window, without a tail.
// - The first pairs are d, about half a millisecond, apart: the band's noise
//   has lost its own turn by then (with m = 1 it pulls every tone towards
//   the band's centre), and d times the oscillator's range stays under 2 pi.
//   Pairs 2 d and 4 d apart (no wider than the window) turn two and four
//   times as far for the same noise, each resolved by the pairs before
//   (0 dB in 2500 Hz: M1 about 20.2 dB PSNR with d alone, 21.9 with d and
//   2 d, 22.6 with all three).
// - The window spans kSmoothFewestElements + kSmoothElements / SNR elements
//   (SNR in the analytic band; at 0, 5, 10 and 20 dB in 2500 Hz about 23, 10,
//   5.5 and 3.7), as far as the ring holds the pairs.
// - Its centre lies kSmoothDelayElements behind the loop's sample, about the
//   lag of the loop on a clean signal (in elements of at least Martin M1's,
//   as the loop's bandwidth): pictures in noise land where clean ones do
//   (centred on the loop's sample M1 loses 0.6 dB at 0 dB in 2500 Hz and
//   1.6 dB at 20 dB), and the centre stays put across Robot's scans of
//   different elements (moved with them, the station's thread, told a
//   little later, lost 1.5 dB on Robot 36 at 0 dB).
constexpr double kSmoothFewestElements = 3.5, kSmoothElements = 26.0;
constexpr double kSmoothLagSeconds = 0.0005;
constexpr double kSmoothDelayElements = 0.7;
constexpr std::size_t kMostSmoothLevels = 3;
static_assert(2 * kMostSmoothLevels <= sizeof(ComparatorState::win_tri) / sizeof(double));

// A picture's lines in noise (below kPeakBelowSnr): a line repeats the one
// before it nearly everywhere (the same sync pulse, porch and separator, and
// in a picture nearly the same tones), so where the receiver says its line
// period, the square wave's frequency at each sample is mixed with what it
// was at the same place of the earlier line (itself mixed with the line
// before: the weights fall off line by line):
// - in a scan, by kLineMix[] of the earlier line, more in deeper noise; only
//   where both lie above the sync band (a header's bits, its break and the
//   line syncs of the modes that scan through them stay as they are);
// - in the search for a line's sync pulse, for its first kPulseLineSeconds
//   and where it began one line after the search before (not in a header
//   heard in the middle of a picture, nor in a long wait), by
//   kPulseLineMix[], with the spectral peak's phase pull cut to
//   kPulseLinePull[]: the pulse's end, which places the line, follows the
//   lines' mean more than each line's own noise.
// The weights step at in-band SNRs of 8 and 3 (about 8 and 3 dB in 2500 Hz).
// In 2500 Hz, four pictures, 10 / 5 / 0 dB, PSNR before -> after: Robot 36
// 23.42 / 22.03 / 17.49 -> 24.09 / 22.90 / 19.12 dB (over eight pictures the
// scans' mix alone gives 23.58 / 22.66 / 18.49); Robot 8 b/w 29.10 / 27.48 /
// 18.46 -> 29.29 / 27.82 / 22.57; Martin M1 28.56 / 26.87 / 22.60 -> 28.75 /
// 27.31 / 23.66; Scottie DX 30.55 / 29.98 / 25.85 -> 30.68 / 30.14 / 26.61. A
// stronger mix in the scans at 10 dB (0.35) gains Robot 36 0.1 dB and costs
// Scottie DX and SC-2 180 0.1 to 0.15; a pull of 0.2 in the pulse search
// loses Robot 36's lines.
// The ring keeps the frequency about 1.5 s back at the highest loop rate.
constexpr std::size_t kLineHistory = 16384;
constexpr double kLineMixAboveSnr[2] = {8.0, 3.0};
constexpr double kLineMix[3] = {0.2, 0.35, 0.5};
constexpr double kPulseLineMix[3] = {0.85, 0.85, 0.7};
constexpr double kPulseLinePull[3] = {0.3, 0.7, 0.7};
constexpr double kLineBandHz = 1400.0;  // above the sync band and a header's bits (1100 to 1300 Hz)
constexpr double kPulseLineSeconds = 0.03;
constexpr double kPulseLineSpread = 1.0 / 64;  // of a line: searches one line apart

// Which of the line weights hold at this SNR: 0 above 8, 1 above 3, 2 else.
int LineMixStep(double snr) { return snr > kLineMixAboveSnr[0] ? 0 : snr > kLineMixAboveSnr[1] ? 1 : 2; }

// The square wave's frequency at the same place of the receiver's earlier
// line, for the loop's sample (radians per loop sample, between the two
// samples nearest), if the ring holds it from the receiver's picture.
bool LineBefore(const ComparatorState& s, double step, double* omega) {
    if (!(s.line_units > 0.0) || s.line_freq.size() != kLineHistory || !(step > 0.0)) return false;
    const double lag = s.line_units * static_cast<double>(s.line_lag) / step;
    if (!(lag >= 1.0 && lag + 2.0 < static_cast<double>(kLineHistory))) return false;
    const auto back = static_cast<uint64_t>(lag);
    const uint64_t q = s.work_count;
    if (q < s.line_from + back + 1) return false;
    const double f = lag - static_cast<double>(back);
    constexpr uint64_t mask = kLineHistory - 1;
    *omega = (1.0 - f) * s.line_freq[static_cast<std::size_t>((q - back) & mask)] +
             f * s.line_freq[static_cast<std::size_t>((q - back - 1) & mask)];
    return true;
}

// The search for a line's sync pulse where the lines' mean places it: its
// first kPulseLineSeconds, and one line after the search before began.
bool PulseSearchOnLine(const ComparatorState& s, double step) {
    if (!(s.line_units > 0.0) || s.header) return false;
    const double since = static_cast<double>(s.work_count - s.search_from) * step;
    const double gap = static_cast<double>(s.search_from - s.search_before) * step;
    return since < kPulseLineSeconds * kUnitsPerSecond && std::fabs(gap - s.line_units) < kPulseLineSpread * s.line_units;
}

// The weight of a sample of power p2 in the loop's phase error, 0..1.
double ClickWeight(const ComparatorState& s, double p2) {
    const double m2 = s.moment_weight > 0.0 ? s.m2 / s.moment_weight : 0.0;
    if (!(m2 > 0.0)) return 1.0;
    const double w = p2 / (kClickFullPower * m2);
    return w < 1.0 ? w : 1.0;
}

// Sine and cosine of x in -pi..pi by polynomials (errors below 1e-7): the
// loop needs them every working sample, the library's are several times dearer.
void FastSinCos(double x, double* sine, double* cosine) {
    double sign = 1.0;
    if (x > kPi / 2) {
        x = kPi - x;
        sign = -1.0;
    } else if (x < -kPi / 2) {
        x = -kPi - x;
        sign = -1.0;
    }
    const double x2 = x * x;
    *sine = x * (1 + x2 * (-1.0 / 6 + x2 * (1.0 / 120 + x2 * (-1.0 / 5040 + x2 * (1.0 / 362880 + x2 * (-1.0 / 39916800))))));
    *cosine = sign * (1 + x2 * (-0.5 + x2 * (1.0 / 24 + x2 * (-1.0 / 720 + x2 * (1.0 / 40320 + x2 * (-1.0 / 3628800 + x2 / 479001600))))));
}

// atan2(y, x) within about 1e-5 radians; (0, 0) gives 0.
double FastAtan2(double y, double x) {
    const double ax = std::fabs(x), ay = std::fabs(y);
    const double big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
    if (big == 0.0) return 0.0;
    const double a = small / big, q = a * a;
    double r = a * (0.99997726 + q * (-0.33262347 + q * (0.19354346 + q * (-0.11643287 + q * (0.05265332 + q * -0.01172120)))));
    if (ay > ax) r = kPi / 2 - r;
    if (x < 0) r = kPi - r;
    return y < 0 ? -r : r;
}

// Clock units between the loop's samples.
double LoopStepUnits(const ComparatorState& s) {
    return s.units_per_input * s.decimation * static_cast<double>(s.an_stride);
}

// The loop gains for the noise estimate so far (every kGainEvery samples of
// the stream, so the events do not depend on how the audio is handed in).
void UpdateLoopGains(ComparatorState& s) {
    double snr = 1e6;  // nothing heard yet: as if clean
    if (s.moment_weight > 0) {
        const double m2 = s.m2 / s.moment_weight, m4 = s.m4 / s.moment_weight;
        const double d = 2.0 * m2 * m2 - m4;
        const double noise = d > 0 ? m2 - std::sqrt(d) : m2;
        if (noise > 0) snr = (m2 - noise) / noise;
    }
    s.snr = snr;
    const bool flat = s.in_picture && snr < kCleanSnr;
    s.noisy = snr < kPeakBelowSnr;
    s.click_guard = s.in_picture && snr < kClickGuardBelowSnr && s.element_units <= kClickGuardElementUnits;
    s.peak_on = !s.in_picture && s.noisy;
    s.smooth_half = 0;
    if (flat && !s.own_smoothing) {
        const double step = LoopStepUnits(s);
        const std::size_t d = s.smooth_lag;
        const std::size_t delay = static_cast<std::size_t>(std::lround(kSmoothDelayElements * std::max<double>(s.element_units, kDefaultElementUnits) / step));
        const double elements = kSmoothFewestElements + kSmoothElements / std::max(snr, 1e-6);
        const double want = std::max(1.0, std::round(0.5 * elements * s.element_units / step));
        // The ring must hold every pair: the loop's sample lies short_delay
        // to peak_delay samples back from the newest.
        for (std::size_t levels = kMostSmoothLevels; levels >= 1 && !s.smooth_half; --levels) {
            const std::size_t reach = ((d << (levels - 1)) + 1) / 2;
            const double fits = std::min(static_cast<double>(s.short_delay + delay) - static_cast<double>(reach),
                                         static_cast<double>(s.peak_len) - 1.0 - static_cast<double>(s.peak_delay + delay + reach));
            const double half = std::min(want, fits);
            if (half < 1.0 || (levels > 1 && static_cast<double>(d << (levels - 1)) > 2.0 * half)) continue;
            s.smooth_half = static_cast<std::size_t>(half);
            s.smooth_levels = levels;
            s.smooth_reach = reach;
            s.smooth_delay = delay;
        }
    }
    // Elements of half a millisecond and less (Martin M1's and M2's, the
    // fast modes', all held to M1's loop below) take a loop that opens more
    // slowly with the SNR than one set by a longer element.
    const double picture_exponent =
        s.element_units <= kShortElementUnits ? kShortElementSnrExponent : kPictureSnrExponent;
    double b = kNarrowest * std::pow(std::max(snr, 1e-6) / kSnrReference, flat ? picture_exponent : kSnrExponent);
    b = b < kNarrowest ? kNarrowest : b > kWidest ? kWidest : b;
    // Never wider than at Martin M1's element: the fast modes' short elements
    // would otherwise open the loop to the noise.
    const double element = std::max<double>(s.element_units, kDefaultElementUnits);
    double wn = 2.0 * kPi * b * LoopStepUnits(s) / element;  // radians per sample
    wn = wn > kLoopMostPerSample ? kLoopMostPerSample : wn;  // the loop stays stable at low rates
    s.loop_kp = 2.0 * kLoopDamping * wn;
    s.loop_ki = wn * wn;
    s.peak_kp = kPeakPhasePull * s.loop_kp;
    s.fll_gain = flat ? kPictureFrequencyGain * wn : 0.0;
}

// Ring slot `back` samples before slot `pos`.
std::size_t RingBack(std::size_t pos, std::size_t back, std::size_t n) {
    return pos >= back ? pos - back : pos + n - back;
}

// A window's sums made again from the ring, whose newest sample is in slot
// `pos` (on entering the wait for a picture, whose samples the loop alone
// has taken till then).
void PeakRecompute(ComparatorState& s, ComparatorState::PeakWindow& w, std::size_t pos) {
    const std::size_t n = s.peak_len;
    for (int b = 0; b < w.bins; ++b) {
        const double* tw = w.tw.data() + 2 * static_cast<std::size_t>(b) * n;
        double sr = 0, si = 0;
        for (std::size_t k = 0; k < w.len; ++k) {
            const std::size_t m = RingBack(pos, w.newest + k, n);
            const double xr = s.ring_re[m], xi = s.ring_im[m];
            sr += xr * tw[2 * m] - xi * tw[2 * m + 1];
            si += xr * tw[2 * m + 1] + xi * tw[2 * m];
        }
        w.sum[2 * static_cast<std::size_t>(b)] = sr;
        w.sum[2 * static_cast<std::size_t>(b) + 1] = si;
    }
    w.valid = true;
}

// A window slid on by one sample: the ring's newest is in slot `pos`, and
// (for the whole ring) dxr, dxi is that sample less the one it replaced.
// A shorter window takes in the sample `newest` back and lets go of the one
// a window's length before it; the ring's length being a multiple of the
// window's, both have the same twiddle.
void PeakSlide(ComparatorState& s, ComparatorState::PeakWindow& w, std::size_t pos, double dxr, double dxi) {
    const std::size_t n = s.peak_len;
    std::size_t at = pos;
    if (w.len != n) {
        at = RingBack(pos, w.newest, n);
        const std::size_t out = RingBack(at, w.len, n);
        dxr = static_cast<double>(s.ring_re[at]) - s.ring_re[out];
        dxi = static_cast<double>(s.ring_im[at]) - s.ring_im[out];
    }
    const double* tw = w.tw.data() + 2 * at;
    for (int b = 0; b < w.bins; ++b, tw += 2 * n) {
        w.sum[2 * static_cast<std::size_t>(b)] += dxr * tw[0] - dxi * tw[1];
        w.sum[2 * static_cast<std::size_t>(b) + 1] += dxr * tw[1] + dxi * tw[0];
    }
}

// A window's strongest frequency, in radians per loop sample: the Hann
// window's bins (each raw bin less half of its neighbours, the window
// starting at its oldest sample, ring slot `oldest`), the peak, and a
// Gaussian through it and its neighbours for the fraction of a bin.
double PeakOmega(const ComparatorState& s, const ComparatorState::PeakWindow& w, std::size_t oldest) {
    constexpr int kMostBins = 64;
    double xr[kMostBins], xi[kMostBins], h[kMostBins];
    const std::size_t n = s.peak_len;
    const int bins = w.bins;
    for (int b = 0; b < bins; ++b) {
        const std::size_t at = 2 * (static_cast<std::size_t>(b) * n + oldest);
        const double cr = w.tw[at], ci = -w.tw[at + 1];  // the start's phase taken out
        const double sr = w.sum[2 * static_cast<std::size_t>(b)], si = w.sum[2 * static_cast<std::size_t>(b) + 1];
        xr[b] = sr * cr - si * ci;
        xi[b] = sr * ci + si * cr;
    }
    int best = 2;
    h[0] = h[bins - 1] = 0;
    for (int b = 1; b < bins - 1; ++b) {
        const double r = xr[b] - 0.5 * (xr[b - 1] + xr[b + 1]), i = xi[b] - 0.5 * (xi[b - 1] + xi[b + 1]);
        h[b] = r * r + i * i;
    }
    for (int b = 3; b < bins - 2; ++b)
        if (h[b] > h[best]) best = b;
    double frac = 0;
    if (h[best - 1] > 0 && h[best] > 0 && h[best + 1] > 0) {
        const double la = std::log(h[best - 1]), lb = std::log(h[best]), lc = std::log(h[best + 1]);
        const double d = la - 2.0 * lb + lc;
        if (d < 0) frac = std::clamp(0.5 * (la - lc) / d, -0.5, 0.5);
    }
    return 2.0 * kPi * (w.first + best + frac) / static_cast<double>(w.len);
}

// A window of len samples centred on the ring's centre, its bins over the
// estimator's band and its twiddles for every ring slot.
void PeakSetUp(ComparatorState& s, ComparatorState::PeakWindow& w, std::size_t len, double loop_rate) {
    const std::size_t n = s.peak_len;
    w.len = len;
    w.newest = s.peak_delay + 1 - len / 2;
    const double spacing = loop_rate / static_cast<double>(len);
    w.first = static_cast<int>(std::floor(kPeakLowHz / spacing)) - 2;
    w.bins = std::clamp(static_cast<int>(std::ceil(kPeakHighHz / spacing)) + 2 - w.first + 1, 6, 64);
    w.tw.assign(2 * n * static_cast<std::size_t>(w.bins), 0.0);
    for (int b = 0; b < w.bins; ++b)
        for (std::size_t m = 0; m < n; ++m) {
            const double a = -2.0 * kPi * static_cast<double>(w.first + b) * static_cast<double>(m % len) /
                             static_cast<double>(len);
            w.tw[2 * (static_cast<std::size_t>(b) * n + m)] = std::cos(a);
            w.tw[2 * (static_cast<std::size_t>(b) * n + m) + 1] = std::sin(a);
        }
    w.sum.assign(2 * static_cast<std::size_t>(w.bins), 0.0);
    w.valid = false;
}

// In noise above this SNR (power ratio) a receiver's picture of smooth
// stretches and sharp edges mixes the window's two halves, each weighted by
// its power, so the half across an edge counts for little. Robot 36 at 20 and 10 dB in 2500 Hz: 23.63 -> 23.77 and
// 23.13 -> 23.42 dB PSNR; Robot 8 b/w 28.65 -> 28.95 and 29.05 -> 29.10; in
// deeper noise the halves' own noise picks the wrong one (Robot 36 at 5 dB
// 22.03 -> 21.2). Martin, Scottie and SC-2 180 lose up to 0.7 dB at 10 dB.
constexpr double kKeepEdgesAboveSnr = 8.0;

// The window's mean turn in radians per loop sample, centred `at` samples
// back from the ring's newest slot, for the loop's sample number q: for pairs
// d, 2 d, 4 d ... apart, the turns z[n] conj(z[n - m]) summed with
// triangular weights; the first pair's
// turn taken in the oscillator's range (centred on `mid`), each wider pair's
// (finer, but ambiguous) resolved by the one before. The triangle is a box
// of boxes, slid on by one sample from the last loop sample's sums, made
// again from the turns whenever the window changes, after a gap, and every
// kGainEvery samples (so rounding never builds up).
double WindowTurn(ComparatorState& s, std::size_t newest, std::size_t at, uint64_t q, double mid) {
    const std::size_t n = s.peak_len, half = s.smooth_half, d = s.smooth_lag, levels = s.smooth_levels;
    const bool again = !s.win_valid || q != s.win_next || half != s.win_half || s.smooth_delay != s.win_delay ||
                       levels != s.win_levels || q % kGainEvery == 0;
    s.win_valid = true;
    s.win_next = q + 1;
    s.win_half = half;
    s.win_delay = s.smooth_delay;
    s.win_levels = levels;
    double est = mid;
    for (std::size_t j = 0; j < levels; ++j) {
        const std::size_t m = d << j, c = at - m / 2;  // the window's centre pair, samples back
        double* box = s.boxes.data() + 2 * n * j;
        double* tri = s.win_tri + 2 * j;
        const auto slot = [&](std::size_t back) { return RingBack(newest, back, n); };
        // The turn of the pair whose newer sample is `back` samples back.
        const auto turn = [&](std::size_t back, double& tr, double& ti) {
            const std::size_t a = slot(back), b = slot(back + m);
            const double ar = s.ring_re[a], ai = s.ring_im[a], br = s.ring_re[b], bi = s.ring_im[b];
            tr = ar * br + ai * bi;
            ti = ai * br - ar * bi;
        };
        double tr, ti;
        if (again) {
            // The box ending at the window's oldest pair, then slid on to the centre.
            double br = 0, bi = 0;
            for (std::size_t v = 0; v <= half; ++v) {
                turn(c + half - v, tr, ti);
                br += tr;
                bi += ti;
            }
            tri[0] = tri[1] = 0;
            for (std::size_t u = 0;; ++u) {
                const std::size_t k = 2 * slot(c + half - u);
                box[k] = br;
                box[k + 1] = bi;
                tri[0] += br;
                tri[1] += bi;
                if (u == half) break;
                turn(c - u - 1, tr, ti);
                br += tr;
                bi += ti;
                turn(c + half - u, tr, ti);
                br -= tr;
                bi -= ti;
            }
        } else {
            const std::size_t prev = 2 * slot(c + 1), out = 2 * slot(c + 1 + half), here = 2 * slot(c);
            double br = box[prev], bi = box[prev + 1];
            turn(c - half, tr, ti);
            br += tr;
            bi += ti;
            turn(c + 1, tr, ti);
            br -= tr;
            bi -= ti;
            tri[0] += br - box[out];
            tri[1] += bi - box[out + 1];
            box[here] = br;
            box[here + 1] = bi;
        }
        const double mm = static_cast<double>(m);
        double wr = tri[0], wi = tri[1];
        if (s.keep_edges && s.snr > kKeepEdgesAboveSnr) {
            // The window's newer and older halves, each weighted by its power:
            // where an edge lies inside, the half across it has turns that
            // cancel, and the steadier half sets the turn.
            const std::size_t nk = 2 * slot(c), ok = 2 * slot(c + half);
            const double nr = box[nk], ni = box[nk + 1], orr = box[ok], oi = box[ok + 1];
            const double pn = nr * nr + ni * ni, po = orr * orr + oi * oi;
            if (pn + po > 0.0) {
                wr = (nr * pn + orr * po) / (pn + po);
                wi = (ni * pn + oi * po) / (pn + po);
            }
        }
        const double turn_j = FastAtan2(wi, wr) / mm;
        est = turn_j + std::round((est - turn_j) * mm / (2.0 * kPi)) * 2.0 * kPi / mm;
    }
    return est;
}

// The loop over a block of analytic samples (re_line, im_line from index 1)
// made at the input indexes `index`; edges and ticks queued in time order.
// Each sample goes into the ring; the loop, or while no picture runs the
// spectral peak with a light pull on the phase, turns the oscillator on the
// sample at the window's centre.
void PhaseLockBlock(ComparatorState& s, const uint64_t* index, std::size_t count, const ComparatorSink& sink) {
    const double step = LoopStepUnits(s);
    const double per_hz = 2.0 * kPi * step / kUnitsPerSecond;  // radians per sample of one hertz
    const double wlo = kFrontLowHz * per_hz, whi = std::min(kFrontHighHz * per_hz, 0.95 * kPi);
    const double floor = 0.25 * kHysteresisFloor * kHysteresisFloor;
    double theta = s.loop_theta, omega = s.loop_omega;
    const float* re = s.re_line.data() + 1;
    const float* im = s.im_line.data() + 1;
    const std::size_t n = s.peak_len;
    std::size_t pos = s.peak_pos;
    for (std::size_t j = 0; j < count; ++j) {
        const double dxr = static_cast<double>(re[j]) - s.ring_re[pos], dxi = static_cast<double>(im[j]) - s.ring_im[pos];
        s.ring_re[pos] = re[j];
        s.ring_im[pos] = im[j];
        s.ring_index[pos] = index[j];
        ComparatorState::PeakWindow& w = s.header ? s.peak_long : s.peak_short;
        const bool peak_on = s.peak_on;  // the window's sums match the ring
        if (!peak_on) {
            s.peak_short.valid = s.peak_long.valid = false;
        } else if (!w.valid) {
            PeakRecompute(s, w, pos);
        } else {
            PeakSlide(s, w, pos, dxr, dxi);
        }
        // The other window is made again when it is wanted.
        (s.header ? s.peak_short : s.peak_long).valid = false;
        const std::size_t newest = pos;
        const std::size_t oldest = RingBack(pos, w.newest + w.len - 1, n);
        pos = pos + 1 == n ? 0 : pos + 1;
        // The loop works the ring's samples in order, each once, up to the
        // windows' centre while the spectral peak is on and up to the short
        // window's centre else (clean signals reach the receiver sooner):
        // it waits on switching on, catches up on switching off.
        ++s.loop_lag;
        while (s.loop_lag >= (s.peak_on ? s.peak_delay : s.short_delay)) {
            const std::size_t centre = RingBack(newest, s.loop_lag, n);
            const bool at_centre = peak_on && s.loop_lag == s.peak_delay;
            --s.loop_lag;
            const double zr = s.ring_re[centre], zi = s.ring_im[centre];
            const double t_end =
                s.units_origin + (static_cast<double>(static_cast<int64_t>(s.ring_index[centre])) - s.index_origin - s.delay_input) * s.units_per_input;
            const double p2 = zr * zr + zi * zi;
            s.m2 += s.moment_alpha * (p2 - s.m2);
            s.m4 += s.moment_alpha * (p2 * p2 - s.m4);
            s.moment_weight += s.moment_alpha * (1.0 - s.moment_weight);  // the means' start-up taken out
            if (++s.work_count % kGainEvery == 0) UpdateLoopGains(s);
            const bool peak = at_centre && s.peak_on;
            // Silence (no signal at all) moves nothing: no edges, as from the zero crossings.
            if (p2 > floor) {
                double pull = s.header ? kHeaderPhasePull : 1.0;
                if (peak) {
                    omega = PeakOmega(s, w, oldest);
                    omega = omega < wlo ? wlo : omega > whi ? whi : omega;
                    double before;
                    if (PulseSearchOnLine(s, step) && LineBefore(s, step, &before)) {
                        const int k = LineMixStep(s.snr);
                        omega += kPulseLineMix[k] * (before - omega);
                        pull = kPulseLinePull[k];
                    }
                }
                // The phase error against the oscillator's phase predicted for this sample.
                double full = theta + (s.loop_odd_half ? kPi : 0.0) + omega;  // 0 .. 3 pi
                full = full > kPi ? (full > 3 * kPi ? full - 4 * kPi : full - 2 * kPi) : full;
                double c, sn;
                FastSinCos(full, &sn, &c);
                const double dr = zr * c + zi * sn, di = zi * c - zr * sn;  // the error phasor
                double e = FastAtan2(di, dr);
                double advance;
                const std::size_t reach = s.smooth_reach, at = s.loop_lag + 1 + s.smooth_delay;
                if (s.smooth_half && !peak_on && at >= s.smooth_half + reach && at + s.smooth_half + reach < n) {
                    const double est = WindowTurn(s, newest, at, s.work_count, 0.5 * (wlo + whi));
                    omega = est < wlo ? wlo : est > whi ? whi : est;
                    double before;
                    if (s.noisy && LineBefore(s, step, &before) && std::min(before, omega) >= kLineBandHz * per_hz)
                        omega += kLineMix[LineMixStep(s.snr)] * (before - omega);
                    advance = omega;
                } else if (!peak) {
                    if (s.click_guard) e *= ClickWeight(s, p2);
                    omega += s.loop_ki * e;
                    if (s.fll_gain > 0.0 && s.moment_weight > 0.0) {
                        // How far the error phasor turned since the last sample: the
                        // tone against the oscillator, weighted by the signal's power.
                        const double turn = di * s.fll_re - dr * s.fll_im;
                        const double m2 = s.m2 / s.moment_weight;
                        if (m2 > 0.0) omega += s.fll_gain * turn / m2;
                    }
                    omega = omega < wlo ? wlo : omega > whi ? whi : omega;
                    advance = omega + s.loop_kp * e;
                } else {
                    advance = omega + pull * s.peak_kp * e;
                }
                s.fll_re = dr;
                s.fll_im = di;
                advance = advance < wlo ? wlo : advance > whi ? whi : advance;
                const double half = theta / kPi;  // into the half period, 0..1
                const double next = half + advance / kPi;
                if (next >= 1.0) {
                    const double edge = t_end - step + (1.0 - half) / (advance / kPi) * step;
                    if (s.wave_started && edge >= 0.0) {
                        QueueEdge(s, edge, sink);
                    }
                    s.wave_started = true;
                    theta = (next - 1.0) * kPi;
                    s.loop_odd_half = !s.loop_odd_half;
                } else {
                    theta = next * kPi;
                }
            }
            if (!s.line_freq.empty()) s.line_freq[static_cast<std::size_t>(s.work_count & (kLineHistory - 1))] = static_cast<float>(omega);
            if (s.next_tick_units < t_end) QueueTicksBefore(s, t_end, sink);
        }
    }
    s.peak_pos = pos;
    s.loop_theta = theta;
    s.loop_omega = omega;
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
    s.nominal_units_per_input = s.units_per_input;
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
        for (float t : s.bp_taps) s.bp_taps8.insert(s.bp_taps8.end(), 8, t);
        s.lp_line.assign(s.lp_len ? s.lp_len - 1 + kBlock : 0, 0.0f);
        s.bp_line.assign(s.bp_len - 1 + kBlock, 0.0f);
        if (filter.frequency) {
            s.frequency = true;
            AnalyticBandPass(taps, lo / working_rate, hi / working_rate, s.an_re, s.an_im);
            s.an_len = static_cast<std::size_t>(taps);
            s.re_line.assign(kBlock + 1, 0.0f);
            s.im_line.assign(kBlock + 1, 0.0f);
            s.an_index.assign(kBlock, 0);
            // Above 10 kHz of working rate, half of it is still over twice the highest tone.
            s.an_stride = working_rate >= 10000.0 ? 2 : 1;
            const double loop_rate = working_rate / static_cast<double>(s.an_stride);
            s.moment_alpha = 1.0 - std::exp(-1.0 / (kMomentSeconds * loop_rate));
            s.loop_omega = 2.0 * kPi * 1900.0 / loop_rate;
            {
                std::size_t len = static_cast<std::size_t>(std::lround(kPeakSeconds * loop_rate / 2.0)) * 2;
                len = std::clamp<std::size_t>(len, 8, 512);
                const std::size_t n = len * kLongPeakWindows;
                s.peak_len = n;
                s.peak_delay = n / 2 - 1;  // the Hann windows' centre
                s.ring_re.assign(n, 0.0f);
                s.ring_im.assign(n, 0.0f);
                s.ring_index.assign(n, 0);
                PeakSetUp(s, s.peak_short, len, loop_rate);
                PeakSetUp(s, s.peak_long, n, loop_rate);
                s.short_delay = len / 2 - 1;
                s.loop_lag = s.short_delay - 1;  // the ring's zeros before the stream count from there
                // The picture window's first pairs: about half a millisecond,
                // d times the oscillator's range under 2 pi (at the rate the
                // audio says it has: a clock scale moves no pair).
                const double step_s = 1.0 / loop_rate;
                const double most = 1.0 / ((kFrontHighHz - kFrontLowHz) * step_s);
                s.smooth_lag = static_cast<std::size_t>(std::clamp(std::floor(std::min(kSmoothLagSeconds / step_s + 1e-9, most - 0.01)), 1.0, 8.0));
                s.boxes.assign(2 * n * kMostSmoothLevels, 0.0);
                s.line_freq.assign(kLineHistory, 0.0f);
            }
            ComparatorSetElement(s, 0);
            UpdateLoopGains(s);
        }
    }
    s.wide = WideVectors();
    s.y_line.assign(kInterpTaps - 1 + kBlock, 0.0f);
    s.block_index.assign(kBlock, 0);
    s.events.assign(kBlock, 0);
    s.rms_alpha = static_cast<float>(1.0 - std::exp(-1.0 / (kRmsSeconds * working_rate)));
    s.lag_input = static_cast<double>((kInterpTaps - 1 - kLeft) * s.decimation) + s.delay_input;
}

namespace {

// One block of at most kBlock input samples through the filters, then the
// crossing search over its working samples.
// With loop false, only the frequency front end's filters run: the block's
// analytic samples are left in re_line, im_line (from 1) and an_index, and
// their count returned.
std::size_t FeedBlock(ComparatorState& s, const float* x, std::size_t n, const ComparatorSink& sink,
                      bool loop = true) {
    constexpr std::size_t y_keep = kInterpTaps - 1;
    if (s.source) {
        // The filters ran elsewhere: the analytic samples of this block's input.
        s.input_count += n;
        const std::size_t made = s.source->take(s.source->ctx, s.input_count, s.re_line.data() + 1,
                                                s.im_line.data() + 1, s.an_index.data(), s.an_index.size());
        PhaseLockBlock(s, s.an_index.data(), made, sink);
        DeliverEvents(s, sink);
        return made;
    }
    float* y = s.y_line.data() + y_keep;  // this block's filtered working samples
    if (!s.filtered) {
        CopyFinite(x, n, y);
        for (std::size_t i = 0; i < n; ++i) s.block_index[i] = s.input_count + i;
        s.input_count += n;
        WorkBlock(s, s.y_line.data(), s.block_index.data(), n, sink);
        std::memmove(s.y_line.data(), s.y_line.data() + n, y_keep * sizeof(float));
        DeliverEvents(s, sink);
        return 0;
    }
    const std::size_t bp_keep = s.bp_len - 1;
    float* w = s.bp_line.data() + bp_keep;  // this block's working samples
    std::size_t count = 0;
    if (s.lp_len) {
        const std::size_t lp_keep = s.lp_len - 1;
        float* in = s.lp_line.data() + lp_keep;
        CopyFinite(x, n, in);
        // Only the outputs kept after decimation are computed.
        const std::size_t step = static_cast<std::size_t>(s.decimation);
        count = (s.wide ? LowPassKeptWide : LowPassKept)(in, s.phase_count, n, step,
                                                         s.lp_taps.data(), s.lp_len, w);
        for (std::size_t k = 0; k < count; ++k) s.block_index[k] = s.input_count + s.phase_count + k * step;
        s.phase_count = s.phase_count + count * step - n;
        std::memmove(s.lp_line.data(), s.lp_line.data() + n, lp_keep * sizeof(float));
    } else {
        CopyFinite(x, n, w);
        for (std::size_t i = 0; i < n; ++i) s.block_index[i] = s.input_count + i;
        count = n;
    }
    s.input_count += n;
    if (s.frequency) {
        for (std::size_t k = 0; k < count; ++k) w[k] = w[k] > kAnalyticLimit ? kAnalyticLimit : w[k] < -kAnalyticLimit ? -kAnalyticLimit : w[k];
        // The analytic signal needs only a little over its band: every
        // an_stride-th working sample, counted along the stream.
        const std::size_t made = (s.wide ? AnalyticBlockWide : AnalyticBlock)(
            s.bp_line.data(), s.an_skip, count, s.an_stride, s.an_re.data(), s.an_im.data(), s.an_len,
            s.re_line.data() + 1, s.im_line.data() + 1);
        for (std::size_t k = 0; k < made; ++k) s.an_index[k] = s.block_index[s.an_skip + k * s.an_stride];
        s.an_skip = s.an_skip + made * s.an_stride - count;
        std::memmove(s.bp_line.data(), s.bp_line.data() + count, bp_keep * sizeof(float));
        if (loop) {
            PhaseLockBlock(s, s.an_index.data(), made, sink);
            DeliverEvents(s, sink);
        }
        return made;
    }
    (s.wide ? SymFirBlockWide : SymFirBlock)(s.bp_line.data(), count, s.bp_taps8.data(), s.bp_len, y);
    std::memmove(s.bp_line.data(), s.bp_line.data() + count, bp_keep * sizeof(float));
    WorkBlock(s, s.y_line.data(), s.block_index.data(), count, sink);
    std::memmove(s.y_line.data(), s.y_line.data() + count, y_keep * sizeof(float));
    DeliverEvents(s, sink);
    return 0;
}

}  // namespace

void ComparatorFeed(ComparatorState& s, const float* x, std::size_t n, const ComparatorSink& sink) {
    if (n && s.y_line.empty()) {  // never initialised: no lines to work in yet
        FilterSetting off;
        off.enabled = false;
        ComparatorInit(s, s.rate_hz, off);
    }
    while (n) {
        const std::size_t k = n < kBlock ? n : kBlock;
        FeedBlock(s, x, k, sink);
        x += k;
        n -= k;
    }
}

bool ComparatorFiltersApart(const ComparatorState& s) { return s.filtered && s.frequency && !s.y_line.empty(); }

std::size_t ComparatorFilterBlock(ComparatorState& f, const float* x, std::size_t n, float* re, float* im,
                                  uint64_t* index) {
    if (!ComparatorFiltersApart(f) || f.source || n > kComparatorBlock) return 0;
    const std::size_t made = FeedBlock(f, x, n, ComparatorSink{}, false);
    std::memcpy(re, f.re_line.data() + 1, made * sizeof(float));
    std::memcpy(im, f.im_line.data() + 1, made * sizeof(float));
    std::memcpy(index, f.an_index.data(), made * sizeof(uint64_t));
    return made;
}

bool ComparatorTakeFilters(ComparatorState& s, const ComparatorState& f) {
    if (f.input_count != s.input_count || f.lp_line.size() != s.lp_line.size() ||
        f.bp_line.size() != s.bp_line.size())
        return false;
    s.lp_line = f.lp_line;
    s.bp_line = f.bp_line;
    s.phase_count = f.phase_count;
    s.an_skip = f.an_skip;
    return true;
}

void ComparatorFlush(ComparatorState& s, const ComparatorSink& sink) {
    // The delay plus the one-sample lag of the crossing search, in input samples.
    const std::size_t tail = static_cast<std::size_t>(s.delay_input) +
                             static_cast<std::size_t>(16 * s.decimation) + 8 +
                             (s.peak_on ? s.peak_delay : s.short_delay) * s.an_stride * static_cast<std::size_t>(s.decimation);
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

void ComparatorSetElement(ComparatorState& s, uint32_t element_units) {
    s.header = element_units == kHeaderElement;
    const bool in_picture = element_units != 0 && !s.header;
    const uint32_t units = in_picture ? element_units : kDefaultElementUnits;
    // In noise a new element within a picture (a receiver smoothing one
    // scan more than another) takes effect at once, not at the next update.
    const bool changed = in_picture != s.in_picture || (s.noisy && in_picture && units != s.element_units);
    if (s.in_picture && !in_picture) {
        s.search_before = s.search_from;
        s.search_from = s.work_count;
    }
    s.in_picture = in_picture;
    s.element_units = units;
    if (changed && s.frequency) UpdateLoopGains(s);
}

void ComparatorSetOwnSmoothing(ComparatorState& s, bool own) { s.own_smoothing = own; }
void ComparatorSetKeepEdges(ComparatorState& s, bool keep) { s.keep_edges = keep; }

void ComparatorSetLines(ComparatorState& s, double line_units, unsigned lag_lines) {
    if (!(line_units > 0.0) || !std::isfinite(line_units)) line_units = 0.0;
    if (line_units > 0.0 && s.line_units == 0.0) s.line_from = s.work_count + 1;  // nothing earlier counts
    s.line_units = line_units;
    s.line_lag = lag_lines < 1 ? 1 : lag_lines > 2 ? 2 : lag_lines;
}

double ComparatorTimeUnits(const ComparatorState& s) {
    return s.units_origin + (static_cast<double>(s.input_count) - s.index_origin) * s.units_per_input;
}

void ComparatorSetClockScale(ComparatorState& s, double scale) {
    if (!(scale >= 1.0 - kMaxClockScaleOffset && scale <= 1.0 + kMaxClockScaleOffset)) scale = 1.0;
    const double upi = s.nominal_units_per_input * scale;
    if (upi == s.units_per_input) return;
    // Time goes on from where it is: only the samples from here on are scaled.
    s.units_origin = ComparatorTimeUnits(s);
    s.index_origin = static_cast<double>(s.input_count);
    s.units_per_input = upi;
}

double ComparatorUnitsAt(const ComparatorState& s, double index) {
    return s.units_origin + (index - s.index_origin) * s.units_per_input;
}

void ComparatorRetimeFrom(ComparatorState& s, double from_index, double scale) {
    if (!(scale >= 1.0 - kMaxClockScaleOffset && scale <= 1.0 + kMaxClockScaleOffset)) scale = 1.0;
    // From the present, or past the last tick handed on when ticks have run
    // ahead of the input (the end of a source).
    const double now = std::max(ComparatorTimeUnits(s), s.next_tick_units - static_cast<double>(kTickUnits));
    const double from = std::isfinite(from_index) ? std::clamp(from_index, 0.0, static_cast<double>(s.input_count)) : 0.0;
    const double pending_index = IndexAt(s, s.pending_units);
    s.units_origin = now;
    s.index_origin = from;
    s.units_per_input = s.nominal_units_per_input * scale;
    if (s.have_pending) s.pending_units = ComparatorUnitsAt(s, pending_index);
}

void ComparatorReplayEdge(ComparatorState& s, double index, const ComparatorSink& sink) {
    const double units = ComparatorUnitsAt(s, index);
    if (!(units >= 0.0) || units < s.next_tick_units - static_cast<double>(kTickUnits)) return;  // never back past a tick
    EmitTicksBefore(s, units, sink);
    ++s.edges;
    s.last_edge_units = units;
    if (sink.edge) sink.edge(sink.ctx, Channel0CountAt(units));
}

double ComparatorLoopLead(const ComparatorState& s) {
    if (!s.frequency || s.peak_len == 0) return 0.0;
    // The loop's last sample, one loop lag behind the ring's newest.
    const std::size_t newest = s.peak_pos == 0 ? s.peak_len - 1 : s.peak_pos - 1;
    const std::size_t last = RingBack(newest, (s.loop_lag + 1) % s.peak_len, s.peak_len);
    const double loop = ComparatorUnitsAt(s, static_cast<double>(static_cast<int64_t>(s.ring_index[last])) - s.delay_input);
    const double tick = s.next_tick_units - static_cast<double>(kTickUnits);
    const double lead = loop - std::max(s.last_edge_units, tick);
    return lead > 0.0 ? lead : 0.0;
}

std::size_t ComparatorSamplesFor(const ComparatorState& s, double units) {
    if (!(units > 0.0) || !(s.units_per_input > 0.0)) return 1;
    const double n = std::ceil(units / s.units_per_input);
    return n < 1.0 ? 1 : n > 1e9 ? static_cast<std::size_t>(1e9) : static_cast<std::size_t>(n);
}

std::size_t ComparatorHearReceiver(ComparatorState& s, std::size_t k, const ComparatorHints& hints) {
    if (s.noisy && hints.element_ahead) {
        const double lead = ComparatorLoopLead(s);
        double until = 0;
        ComparatorSetElement(s, hints.element_ahead(lead, &until));
        if (until > lead) k = std::min(k, ComparatorSamplesFor(s, until - lead));
    } else if (hints.element) {
        ComparatorSetElement(s, hints.element());
    }
    if (hints.own_smoothing) ComparatorSetOwnSmoothing(s, hints.own_smoothing());
    if (hints.keep_edges) ComparatorSetKeepEdges(s, hints.keep_edges());
    if (hints.picture_lines) {
        unsigned lag = 1;
        const double line = hints.picture_lines(&lag);
        ComparatorSetLines(s, line, lag);
    }
    return k;
}

double ComparatorClockScale(const ComparatorState& s) {
    return s.nominal_units_per_input > 0 ? s.units_per_input / s.nominal_units_per_input : 1.0;
}

}  // namespace platform
