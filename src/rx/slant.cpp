// Slant measurement (see slant.h). A window's position is the direction of
// the sum of its pulses' unit vectors (phase within the line period): a line
// sync gives a tight cluster, noise and a steady tone none, so only clear
// windows count.
#include "rx/slant.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "rx/decoder.h"
#include "rx/edge_timer.h"

namespace rx {

SlantState g_slant;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr std::size_t kMaxPulses = 65536;   // noise makes many short runs; a picture's syncs are a few hundred
constexpr std::size_t kMaxSpans = 4096;
constexpr std::size_t kMaxWindows = 4096;
constexpr double kMinResultant = 0.6;       // of a window's pulse weight pulling one way
constexpr double kMaxResidual = 0.02;       // line periods, RMS, for a sound fit
constexpr double kKeptFraction = 0.6;

struct SampleClock {
    double units = 0;        // end of the latest sample
    double line_start = 0;   // start of the line in progress
    uint32_t last_end = 0;   // the demodulator's falling end time of the latest sample
    bool have_end = false;
    // The pulse in progress: the previous sample's value and middle, where
    // the pulse's leading flank crossed the band's lower edge.
    double last_value = 0;
    double last_middle = 0;
    bool in_pulse = false;
    double pulse_start = 0;
};
SampleClock g_clock;

// The line period of each mode as it is sent (the published timings, as the
// transmitter makes them), clock units: the reference for the modes whose
// receiver re-phases each line on its pulse, and what the clock error is
// reported against for the others (whose free-running line clock may differ
// from it by a few ppm, the mode table's own calibration).
constexpr double kSentLinePeriod[] = {
    1065384, 541227, 1065384, 541227, 153892, 289279, 289279, 573655,
    573655, 1134758, 1696826, 1021889, 662663, 1021889, 662663, 2506418,
    159637, 238636, 238635, 357956, 239179, 477277, 357954, 715915,
};

// The sync band in half-periods (clock units): 1100 to 1350 Hz, its lower edge
// halfway between the sync (1200 Hz) and black (1500 Hz) levels.
constexpr double kSyncFlank = 882.5;
constexpr uint16_t kSyncBandEnd = 1207;

void EndRun(SlantState& s) {
    if (s.run_samples > 0 && s.run_weight > 0 && s.pulses.size() < kMaxPulses)
        s.pulses.push_back({s.run_sum / s.run_weight, static_cast<double>(s.run_samples)});
    s.run_sum = s.run_weight = 0;
    s.run_samples = 0;
}

struct Point {
    double time = 0, offset = 0;
};

struct Line {
    double slope = 0, intercept = 0;
    bool ok = false;
};

Line Fit(const std::vector<Point>& p, const std::vector<double>& y, const std::vector<char>& use) {
    double n = 0, st = 0, sy = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (use[i]) n += 1, st += p[i].time, sy += y[i];
    Line l;
    if (n < 2) return l;
    const double mt = st / n, my = sy / n;
    double stt = 0, sty = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (use[i]) stt += (p[i].time - mt) * (p[i].time - mt), sty += (p[i].time - mt) * (y[i] - my);
    if (!(stt > 0)) return l;
    l.slope = sty / stt;
    l.intercept = my - l.slope * mt;
    l.ok = std::isfinite(l.slope) && std::isfinite(l.intercept);
    return l;
}

double Median(std::vector<double> v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

}  // namespace

void SlantReset() {
    g_slant = SlantState{};
    g_clock = SampleClock{};
}

void SlantBegin(double start_units, double nominal_period) {
    SlantState& s = g_slant;
    s.measuring = std::isfinite(start_units);
    s.start = start_units;
    s.nominal_period = nominal_period > 0 && std::isfinite(nominal_period) ? nominal_period : 0;
    s.sent_period = s.reference_period = 0;
    s.run_sum = s.run_weight = 0;
    s.run_samples = 0;
    s.pulses.clear();
    s.spans.clear();
}

void SlantStop() { SlantBegin(0), g_slant.measuring = false; }

void SlantSample(double time_units, double depth) {
    SlantState& s = g_slant;
    if (!s.measuring || !std::isfinite(time_units) || !std::isfinite(depth)) return;
    if (depth > 0) {
        s.run_sum += depth * time_units;
        s.run_weight += depth;
        ++s.run_samples;
    } else {
        EndRun(s);
    }
}

void SlantAddPulse(double time_units, double weight) {
    SlantState& s = g_slant;
    if (!s.measuring || !std::isfinite(time_units) || !(weight > 0) || !std::isfinite(weight)) return;
    EndRun(s);
    if (s.pulses.size() < kMaxPulses) s.pulses.push_back({time_units, weight});
}

void SlantLine(double span_units) {
    SlantState& s = g_slant;
    if (s.measuring && span_units > 0 && std::isfinite(span_units) && s.spans.size() < kMaxSpans)
        s.spans.push_back(span_units);
}

double SlantPpm() {
    SlantState& s = g_slant;
    if (!s.measuring) return 0;
    EndRun(s);
    if (s.spans.size() < static_cast<std::size_t>(kMinSlantPoints)) return 0;
    // A free-running line clock has lines of one length, the reference the
    // syncs drift against; a receiver that re-phases each line on its pulse
    // follows the syncs, and they are measured against the mode's own period.
    const double period = s.nominal_period > 0 ? s.nominal_period : Median(s.spans);
    if (!(period > 0)) return 0;
    s.reference_period = period;
    if (s.nominal_period == 0) {
        std::size_t steady = 0;
        for (double span : s.spans) steady += std::fabs(span - period) <= 2.0 ? 1u : 0u;
        if (static_cast<double>(steady) < 0.7 * static_cast<double>(s.spans.size())) return 0;
    }
    // The pulses' phases, window by window (the pulses are in time order).
    std::vector<Point> p;
    int64_t window = -1;
    double c = 0, sn = 0, weight = 0;
    auto close = [&] {
        if (window >= 0 && weight >= 2 && std::sqrt(c * c + sn * sn) >= kMinResultant * weight && p.size() < kMaxWindows) {
            double offset = std::atan2(sn, c) / kTwoPi;
            if (offset < 0) offset += 1.0;
            p.push_back({(static_cast<double>(window) + 0.5) * period, offset});
        }
        c = sn = weight = 0;
    };
    for (const SlantPulse& pulse : s.pulses) {
        const double rel = (pulse.time - s.start) / period;
        if (!(rel >= 0 && rel < 1e9)) continue;
        const auto w = static_cast<int64_t>(rel);
        if (w != window) {
            close();
            window = w;
        }
        const double a = kTwoPi * (rel - static_cast<double>(w));
        c += pulse.weight * std::cos(a);
        sn += pulse.weight * std::sin(a);
        weight += pulse.weight;
    }
    close();
    if (p.size() < static_cast<std::size_t>(kMinSlantPoints)) return 0;
    // Unwrapped, each near the median of the few before it (so one stray
    // window cannot throw the rest a whole line off).
    std::vector<double> y(p.size());
    double recent[5] = {};
    for (std::size_t i = 0; i < p.size(); ++i) {
        double ref = p[0].offset;
        if (i > 0) {
            const std::size_t k = std::min<std::size_t>(i, 5);
            for (std::size_t j = 0; j < k; ++j) {  // insertion sort of at most five
                double v = y[i - 1 - j];
                std::size_t at = j;
                for (; at > 0 && recent[at - 1] > v; --at) recent[at] = recent[at - 1];
                recent[at] = v;
            }
            ref = recent[k / 2];
        }
        y[i] = p[i].offset + std::round(ref - p[i].offset);
    }
    // A first line that a run of odd windows cannot pull: the median slope
    // of point pairs half the picture apart, through the median offset.
    const std::size_t half = p.size() / 2;
    std::vector<double> slopes(p.size() - half);
    for (std::size_t i = 0; i + half < p.size(); ++i) slopes[i] = (y[i + half] - y[i]) / (p[i + half].time - p[i].time);
    Line l;
    l.slope = Median(slopes);
    std::vector<double> r(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) r[i] = y[i] - l.slope * p[i].time;
    l.intercept = Median(r);
    if (!std::isfinite(l.slope) || !std::isfinite(l.intercept)) return 0;
    for (std::size_t i = 0; i < p.size(); ++i) r[i] = std::fabs(y[i] - (l.intercept + l.slope * p[i].time));
    std::vector<char> use(p.size(), 1);
    const double limit = std::max(4.5 * Median(r), 0.0005);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        use[i] = r[i] <= limit ? 1 : 0;
        kept += use[i] ? 1u : 0u;
    }
    if (kept < static_cast<std::size_t>(kMinSlantPoints) ||
        static_cast<double>(kept) < kKeptFraction * static_cast<double>(p.size()))
        return 0;
    l = Fit(p, y, use);
    if (!l.ok) return 0;
    double ss = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (use[i]) {
            const double e = y[i] - (l.intercept + l.slope * p[i].time);
            ss += e * e;
        }
    if (std::sqrt(ss / static_cast<double>(kept)) > kMaxResidual) return 0;
    // Line periods per clock unit, times the period: how much shorter than
    // their true length the audio's own clock units are.
    const double ppm = -l.slope * period * 1e6;
    return std::isfinite(ppm) && std::fabs(ppm) <= kMaxSlantPpm ? ppm : 0;
}

// The latest sample's mean half-period (clock units) from its FrequencyValue:
// the demodulator divides a sample's time-weighted sum for the mode's pixel
// length, so a sample of another length reads scaled by its length over the
// pixel's; a half-period that covers the whole sample is taken as it is.
constexpr std::array<float, 818> BuildHalfPeriods() {
    std::array<float, 818> t{};
    for (std::size_t v = 0; v < t.size(); ++v) t[v] = static_cast<float>(382720.0 / (818.0 - static_cast<double>(v)));
    return t;
}
constexpr std::array<float, 818> kHalfPeriodOfValue = BuildHalfPeriods();

double MeanHalfPeriod() {
    const uint16_t v = g_demod.sample_value;
    if (v >= kHalfPeriodOfValue.size()) return kSyncBandEnd;
    const double read = static_cast<double>(kHalfPeriodOfValue[v]) + g_demod.PeriodOffset;
    const uint16_t interval = g_demod.SampleInterval == 0 ? 1 : g_demod.SampleInterval;
    if (interval == g_decoder.t.PixelTime) return read;
    const double scaled = read * g_decoder.t.PixelTime / interval;
    return scaled < interval ? scaled : read;
}

double SentLinePeriod(uint16_t mode) {
    return mode < std::size(kSentLinePeriod) ? kSentLinePeriod[mode] : 0.0;
}

void SlantBeginPicture(double start_units) {
    const double sent = SentLinePeriod(g_decoder.t.mode);
    SlantBegin(start_units, g_decoder.free_run == 0 ? sent : 0.0);
    g_slant.sent_period = sent;
}

double SlantClockError(double ppm) {
    const SlantState& s = g_slant;
    if (ppm == 0 || !(s.sent_period > 0) || !(s.reference_period > 0)) return ppm;
    // The syncs' period on the receiver's clock is reference / (1 + ppm).
    const double e = (s.sent_period / s.reference_period * (1.0 + ppm * 1e-6) - 1.0) * 1e6;
    return std::isfinite(e) ? std::clamp(e, -kMaxSlantPpm, kMaxSlantPpm) : 0.0;
}

void SlantDecodeSample() {
    // Sample time is the receiver's own clock: the demodulator's sample ends
    // (falling times, rebased now and then by a multiple of 2^28), which
    // include the sync's nudges of the sample grid; on it a free-running line
    // has a fixed length.
    SampleClock& c = g_clock;
    const uint32_t end = g_demod.next_sample;
    const uint32_t step = (c.last_end - end) & 0x0FFFFFFFu;
    c.units += c.have_end && step <= 2u * 0xFFFFu ? static_cast<double>(step) : static_cast<double>(g_demod.SampleInterval);
    c.last_end = end;
    c.have_end = true;
    // A pulse is timed by its flanks: the crossing of the level halfway
    // between sync and black, interpolated between two sample middles, falls
    // between samples smoothly where a sum over whole samples would stick to
    // their grid. The level is the sample's mean half-period: its value is
    // scaled for the mode's pixel length, and the receiver's samples of
    // another length (its sync segment's) would read a pulse as something else.
    const double v = MeanHalfPeriod();
    const double middle = c.units - 0.5 * g_demod.SampleInterval;
    const bool in = v > kSyncFlank && v < kSyncBandEnd;
    auto crossing = [&] {
        const double a = c.last_value, b = v;
        const double f = a != b ? (kSyncFlank - a) / (b - a) : 0.5;
        return c.last_middle + std::clamp(f, 0.0, 1.0) * (middle - c.last_middle);
    };
    if (in && !c.in_pulse) {
        c.in_pulse = true;
        c.pulse_start = c.last_value <= kSyncFlank ? crossing() : middle;
    } else if (!in && c.in_pulse) {
        c.in_pulse = false;
        const double end_at = v <= kSyncFlank ? crossing() : c.last_middle;
        if (end_at > c.pulse_start) SlantAddPulse(0.5 * (c.pulse_start + end_at), (end_at - c.pulse_start) / g_demod.SampleInterval);
    }
    c.last_value = v;
    c.last_middle = middle;
    const uint16_t line = g_decoder.line;
    DecodeSample();
    if (g_decoder.line != line) {
        SlantLine(c.units - c.line_start);
        c.line_start = c.units;
    }
}

double SlantNow() { return g_clock.units; }

}  // namespace rx
