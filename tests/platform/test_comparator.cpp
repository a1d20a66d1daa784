// The comparator: crossing times against the exact zero crossings of tones,
// ticks in time order, the same events whatever the blocks, hysteresis
// against small noise, the band-pass against an interferer, the filter
// option's text, and the 16-bit recording read that feeds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/audio_in.h"
#include "platform/comparator.h"
#include "platform/comparator_test_support.h"
#include "platform/dsr_source.h"

namespace {

using comparator_test::EventLog;
using comparator_test::kPi;
using comparator_test::Lcg;
using comparator_test::WriteWav16;

// Rebuilds each event's time from the tick number and the falling count, as
// the edge timer does, so the test sees the times the receiver will see.
struct Recorder {
    std::vector<double> edge_units;
    uint64_t ticks = 0;
    uint16_t last = 0xFFFF;
    int half = 0;
    bool order_ok = true;
    static void Edge(void* p, uint16_t count) {
        auto* r = static_cast<Recorder*>(p);
        if (count > r->last) r->half = 1;  // passed through zero since the tick
        r->last = count;
        const double t = static_cast<double>(r->ticks) * 131072.0 + r->half * 65536.0 +
                         (65535.0 - count);
        if (!r->edge_units.empty() && t < r->edge_units.back()) r->order_ok = false;
        r->edge_units.push_back(t);
    }
    static void Tick(void* p) {
        auto* r = static_cast<Recorder*>(p);
        ++r->ticks;
        r->half = 0;
        r->last = 0xFFFF;
    }
    platform::ComparatorSink Sink() { return {&Edge, &Tick, this}; }
};

std::vector<float> Tone(double hz, int rate, double seconds, double amp) {
    std::vector<float> v(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(amp * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate));
    return v;
}

Recorder Square(const std::vector<float>& audio, int rate, const platform::FilterSetting& f) {
    platform::ComparatorState s;
    platform::ComparatorInit(s, rate, f);
    Recorder r;
    platform::ComparatorFeed(s, audio.data(), audio.size(), r.Sink());
    platform::ComparatorFlush(s, r.Sink());
    return r;
}

TEST(Comparator, CrossingsLandOnTheTonesZeroCrossings) {
    platform::FilterSetting on, off;
    on.frequency = false;  // the zero-crossing front end
    off.enabled = false;
    for (int rate : {48000, 44100, 11025, 8000, 192000}) {
        for (double hz : {1200.0, 1500.0, 1900.0, 2300.0}) {
            for (const auto& f : {on, off}) {
                SCOPED_TRACE(::testing::Message() << rate << " Hz, tone " << hz << ", filter "
                                                  << f.enabled);
                const double seconds = 0.5;
                Recorder r = Square(Tone(hz, rate, seconds, 0.5), rate, f);
                EXPECT_TRUE(r.order_ok);
                EXPECT_EQ(r.ticks, static_cast<uint64_t>(seconds * 2386364.0 / 131072.0));
                const double half = 2386364.0 / (2.0 * hz);
                // The filter's start-up and tail ring; judge the steady middle.
                double worst = 0;
                int judged = 0;
                for (double t : r.edge_units) {
                    if (t < 0.1 * 2386364.0 || t > 0.4 * 2386364.0) continue;
                    const double k = std::round(t / half);
                    worst = std::max(worst, std::fabs(t - k * half));
                    ++judged;
                }
                EXPECT_NEAR(judged, 0.3 * 2.0 * hz, 2.0);
                // The count falls in whole units (one unit), interpolation adds well under one.
                EXPECT_LT(worst, 2.0);
            }
        }
    }
}

std::vector<int32_t> Events(const std::vector<float>& audio, int rate, std::size_t chunk,
                            bool narrow, bool frequency) {
    platform::ComparatorState s;
    platform::FilterSetting f;
    f.frequency = frequency;
    platform::ComparatorInit(s, rate, f);
    if (narrow) s.wide = false;
    EventLog log;
    const platform::ComparatorSink sink = log.Sink();
    for (std::size_t i = 0; i < audio.size(); i += chunk)
        platform::ComparatorFeed(s, audio.data() + i, std::min(chunk, audio.size() - i), sink);
    platform::ComparatorFlush(s, sink);
    return log.events;
}

// The filters work on blocks and in vectors of four or eight lanes: neither
// how the audio is handed in nor the lane width may change a single event,
// and samples that are not numbers count as silence.
TEST(Comparator, SameEventsWhateverTheBlocksAndVectors) {
  for (bool frequency : {false, true}) {
    Lcg g{11};
    for (int rate : {48000, 44100, 11025, 96000}) {
        SCOPED_TRACE(::testing::Message() << rate << (frequency ? " frequency front" : " edges front"));
        // Tones stepping through the picture range, with noise.
        std::vector<float> audio(static_cast<std::size_t>(rate) * 3 / 10);
        double phase = 0;
        for (std::size_t i = 0; i < audio.size(); ++i) {
            const double hz = 1200.0 + 100.0 * static_cast<double>((i * 12 / audio.size()) % 12);
            phase += 2.0 * kPi * hz / rate;
            audio[i] = static_cast<float>(0.4 * std::sin(phase) + 0.1 * g.Uniform());
        }
        const std::vector<int32_t> whole = Events(audio, rate, audio.size(), false, frequency);
        if (rate == 48000) {  // a state never initialised works unfiltered, within its lines
            platform::ComparatorState bare;
            platform::ComparatorFeed(bare, audio.data(), audio.size(), platform::ComparatorSink{});
            EXPECT_GT(bare.edges, 500u);
        }
        EXPECT_GT(whole.size(), 500u);
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{4099}})
            EXPECT_EQ(Events(audio, rate, chunk, false, frequency), whole) << "chunk " << chunk;
        EXPECT_EQ(Events(audio, rate, 960, true, frequency), whole) << "vectors of four";
        // NaN and infinities where the audio is silent give the same events.
        const std::size_t gap = audio.size() / 2;
        for (std::size_t i = gap; i < gap + 40; ++i) audio[i] = 0.0f;
        std::vector<float> bad = audio;
        for (std::size_t i = gap; i < gap + 40; i += 3) bad[i] = i % 2 ? NAN : -INFINITY;
        bad[gap + 1] = INFINITY;
        EXPECT_EQ(Events(bad, rate, 333, false, frequency), Events(audio, rate, 333, false, frequency));
    }
  }
}

// The events of a fixed picture-like signal, pinned: a faster filter or loop
// must give exactly these, bit for bit. A deliberate change to the front end
// records its new fingerprints here.
TEST(Comparator, EventsOfAFixedSignalArePinned) {
    struct Case {
        int rate;
        bool frequency;
        uint64_t fingerprint;
    };
    const Case cases[] = {
        {44100, false, 0xc3b471873c38bd2eull}, {44100, true, 0xa582aa6332b52da3ull}, {48000, false, 0xad35bafd43c7ba35ull},
        {48000, true, 0x45ee20966ca43cc6ull},  {11025, true, 0x8539c37944c1d5a7ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << (c.frequency ? " frequency front" : " edges front"));
        // A leader, then syncs and runs of picture elements of 0.46 ms
        // (Martin M1's), phase-continuous, with a little noise.
        Lcg g{2026};
        std::vector<float> audio(static_cast<std::size_t>(c.rate) * 2);
        double phase = 0, hz = 1900;
        const std::size_t element = static_cast<std::size_t>(0.000458 * c.rate);
        for (std::size_t i = 0; i < audio.size(); ++i) {
            const double t = static_cast<double>(i) / c.rate;
            if (i % element == 0) hz = t < 0.3 ? 1900 : std::fmod(t, 0.15) < 0.005 ? 1200 : 1500 + 400 * (g.Uniform() + 1);
            phase += 2.0 * kPi * hz / c.rate;
            audio[i] = static_cast<float>(0.5 * std::sin(phase) + 0.05 * g.Uniform());
        }
        const std::vector<int32_t> events = Events(audio, c.rate, 1000, false, c.frequency);
        uint64_t h = 1469598103934665603ull;  // FNV-1a over the events
        for (int32_t e : events) {
            h ^= static_cast<uint32_t>(e);
            h *= 1099511628211ull;
        }
        EXPECT_GT(events.size(), 2000u);
        EXPECT_EQ(h, c.fingerprint) << std::hex << "0x" << h;
    }
}

// 16-bit recordings are scaled to -1..1 as s / 32768, first channel only,
// in whole blocks and in the odd samples after them.
TEST(Comparator, SixteenBitRecordingsReadExactly) {
    const std::vector<int16_t> values = {-32768, -32767, -1, 0, 1, 2, 12345, -12345, 32766, 32767,
                                         100, -100, 7, -7, 30000, -30000, 5, 4, 3, 2, 1, 0, -2};
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        std::vector<int16_t> interleaved;
        for (int16_t v : values) {
            interleaved.push_back(v);
            if (channels == 2) interleaved.push_back(static_cast<int16_t>(~v));
        }
        const std::string path = ::testing::TempDir() + "/zumir_pcm16_" + std::to_string(channels) + ".wav";
        WriteWav16(path, 8000, channels, interleaved);
        std::string error;
        platform::AudioInput* in = platform::OpenAudioFile(path, &error);
        ASSERT_NE(in, nullptr) << error;
        std::vector<float> got;
        std::vector<float> block(9);
        long n;
        while ((n = platform::ReadAudioInput(in, block.data(), block.size())) > 0)
            got.insert(got.end(), block.begin(), block.begin() + n);
        platform::CloseAudioInput(in);
        ASSERT_EQ(got.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(got[i], static_cast<float>(values[i]) / 32768.0f) << i;
        std::remove(path.c_str());
    }
}

TEST(Comparator, HysteresisIgnoresSmallNoiseAroundATone) {
    const int rate = 48000;
    platform::FilterSetting off;
    off.enabled = false;
    // Noise far below the floor gives no edges at all.
    std::vector<float> hiss(24000);
    Lcg g{7};
    for (float& v : hiss) v = static_cast<float>(0.0002 * g.Uniform());
    EXPECT_TRUE(Square(hiss, rate, off).edge_units.empty());
    // A tone with a little noise gives exactly its crossings.
    std::vector<float> tone = Tone(1500.0, rate, 0.5, 0.5);
    for (float& v : tone) v += static_cast<float>(0.01 * g.Uniform());
    const Recorder r = Square(tone, rate, off);
    EXPECT_NEAR(static_cast<double>(r.edge_units.size()), 1500.0, 2.0);
}

TEST(Comparator, BandPassRemovesAnInterferer) {
    const int rate = 44100;
    std::vector<float> mix = Tone(1900.0, rate, 0.5, 0.3);
    const std::vector<float> hum = Tone(4500.0, rate, 0.5, 0.6);
    for (std::size_t i = 0; i < mix.size(); ++i) mix[i] += hum[i];
    platform::FilterSetting on, off, front;
    on.frequency = false;
    off.enabled = false;
    const double half = 2386364.0 / 3800.0;
    auto crossings_off_grid = [&](const Recorder& r) {
        int bad = 0;
        for (double t : r.edge_units) {
            if (t < 0.1 * 2386364.0 || t > 0.4 * 2386364.0) continue;
            if (std::fabs(t - std::round(t / half) * half) > 3.0) ++bad;
        }
        return bad;
    };
    EXPECT_EQ(crossings_off_grid(Square(mix, rate, on)), 0);
    EXPECT_GT(crossings_off_grid(Square(mix, rate, off)), 100);
    // The frequency front end regenerates the 1900 Hz wave: every half period its own.
    const Recorder r = Square(mix, rate, front);
    int bad = 0, judged = 0;
    for (std::size_t i = 1; i < r.edge_units.size(); ++i) {
        if (r.edge_units[i] < 0.1 * 2386364.0 || r.edge_units[i] > 0.4 * 2386364.0) continue;
        ++judged;
        if (std::fabs(r.edge_units[i] - r.edge_units[i - 1] - half) > 3.0) ++bad;
    }
    EXPECT_NEAR(judged, 0.3 * 3800, 3);
    EXPECT_EQ(bad, 0);
}

// The frequency front end: a steady tone gives a square wave of its own half
// period at every rate; changes of tone are placed where they happen (the
// smoothing's delay taken off), within a few units.
TEST(Comparator, FrequencyFrontFollowsTheTone) {
    for (int rate : {48000, 44100, 11025, 8000, 192000, 384000}) {
        for (double hz : {1200.0, 1500.0, 1900.0, 2300.0}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, tone " << hz);
            Recorder r = Square(Tone(hz, rate, 0.5, 0.5), rate, platform::FilterSetting{});
            EXPECT_TRUE(r.order_ok);
            const double half = 2386364.0 / (2.0 * hz);
            double worst = 0;
            int judged = 0;
            for (std::size_t i = 1; i < r.edge_units.size(); ++i) {
                if (r.edge_units[i] < 0.1 * 2386364.0 || r.edge_units[i] > 0.4 * 2386364.0) continue;
                worst = std::max(worst, std::fabs(r.edge_units[i] - r.edge_units[i - 1] - half));
                ++judged;
            }
            EXPECT_NEAR(judged, 0.3 * 2.0 * hz, 2.0);
            EXPECT_LT(worst, 2.0);
        }
    }
    // 1200 Hz, then 2300 Hz from 0.25 s: the half periods change there.
    const int rate = 48000;
    std::vector<float> a = Tone(1200.0, rate, 0.25, 0.5);
    double phase = 2.0 * kPi * 1200.0 * 0.25;
    for (int i = 0; i < rate / 4; ++i) {
        a.push_back(static_cast<float>(0.5 * std::sin(phase)));
        phase += 2.0 * kPi * 2300.0 / rate;
    }
    const Recorder r = Square(a, rate, platform::FilterSetting{});
    const double change = 0.25 * 2386364.0, mid_half = (2386364.0 / 2400.0 + 2386364.0 / 4600.0) / 2.0;
    double at = 0;
    for (std::size_t i = 1; i < r.edge_units.size(); ++i)
        if (r.edge_units[i] - r.edge_units[i - 1] < mid_half && r.edge_units[i] > 0.2 * 2386364.0) {
            at = r.edge_units[i];
            break;
        }
    EXPECT_NEAR(at, change, 2386364.0 / 2300.0);
}

// Noise at snr_db in 2500 Hz added to audio (Gaussian by the sum of twelve uniforms).
void AddNoise(std::vector<float>& a, int rate, double snr_db, Lcg& g) {
    double power = 0;
    for (float v : a) power += static_cast<double>(v) * v;
    const double sigma = std::sqrt(power / static_cast<double>(a.size()) * (rate / 2.0) / 2500.0 /
                                   std::pow(10.0, snr_db / 10.0));
    for (float& v : a) {
        double u = 0;
        for (int k = 0; k < 12; ++k) u += g.Uniform();
        v = static_cast<float>(v + sigma * u / 2.0);
    }
}

// Header-like bits of 1100 (one) and 1300 Hz (zero), `seconds` each, drawn
// from g into bits.
std::vector<float> HeaderBits(Lcg& g, int rate, int count, double seconds, std::vector<int>& bits) {
    bits.assign(static_cast<std::size_t>(count), 0);
    std::vector<float> a;
    double phase = 0;
    for (int b = 0; b < count; ++b) {
        bits[static_cast<std::size_t>(b)] = g.Uniform() > 0 ? 1 : 0;
        const double hz = bits[static_cast<std::size_t>(b)] ? 1100.0 : 1300.0;
        for (int i = 0; i < static_cast<int>(seconds * rate); ++i) {
            a.push_back(static_cast<float>(0.5 * std::sin(phase)));
            phase += 2.0 * kPi * hz / rate;
        }
    }
    return a;
}

// The tone the edges between two times (seconds) say: their mean half period.
double HzBetween(const std::vector<double>& edges, double from, double to) {
    double first = -1, last = -1;
    int n = 0;
    for (double t : edges)
        if (t >= from * 2386364.0 && t < to * 2386364.0) {
            if (first < 0) first = t;
            last = t;
            ++n;
        }
    return n > 1 ? (n - 1) / (2.0 * (last - first) / 2386364.0) : 0.0;
}

// `count` steps of `seconds` each at 0.5 of full scale, phase-continuous,
// step k at hz(k).
template <typename Hz>
std::vector<float> Steps(int rate, double seconds, int count, Hz hz) {
    std::vector<float> a;
    double phase = 0;
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < static_cast<int>(seconds * rate); ++i) {
            phase += 2.0 * kPi * hz(k) / rate;
            a.push_back(static_cast<float>(0.5 * std::sin(phase)));
        }
    return a;
}

// In noise the picture's samples are mixed with the same place of the line
// before, where the receiver says its line period: lines of four 50 ms bars
// at 0 dB in 2500 Hz come out nearer their tones than without; the first
// line, with nothing before it, as without; a tone in the sync band (a
// header's bit heard in one line) is not mixed with the picture's tone the
// lines before hold there; a clean signal is not mixed at all, and a line
// period of no finite length, or longer than the ring, is none.
TEST(Comparator, LinesMixTheSamePlaceOfTheLineBefore) {
    const int rate = 48000;
    const double line = 0.2, bar = 0.05;
    constexpr int kLines = 14, kBars = 4, kBitLine = 9;  // that line's first bar is 1100 Hz
    const double tones[kBars] = {1500.0, 2100.0, 1800.0, 2300.0};
    const auto tone = [&](int l, int b) { return l == kBitLine && b == 0 ? 1100.0 : tones[b]; };
    const std::vector<float> clean = Steps(rate, bar, kLines * kBars, [&](int k) { return tone(k / kBars, k % kBars); });
    std::vector<float> noisy = clean;
    Lcg g{4242};
    AddNoise(noisy, rate, 0.0, g);
    const auto run = [&](const std::vector<float>& a, double line_units) {
        platform::ComparatorState s;
        platform::ComparatorInit(s, rate, platform::FilterSetting{});
        platform::ComparatorSetElement(s, 1100);
        platform::ComparatorSetLines(s, line_units, 1);
        Recorder r;
        for (std::size_t i = 0; i < a.size(); i += 480)
            platform::ComparatorFeed(s, a.data() + i, std::min<std::size_t>(480, a.size() - i), r.Sink());
        platform::ComparatorFlush(s, r.Sink());
        EXPECT_TRUE(r.order_ok);
        return r.edge_units;
    };
    const double units = line * 2386364.0;
    const std::vector<double> plain = run(noisy, 0.0), mixed = run(noisy, units);
    double error[2] = {0, 0};
    int judged = 0;
    for (int l = 4; l < kLines; ++l)  // past the noise estimate's start
        for (int b = 0; b < kBars; ++b) {
            if (l == kBitLine && b == 0) continue;
            const double from = l * line + b * bar + 0.01;
            error[0] += std::fabs(HzBetween(plain, from, from + 0.03) - tones[b]);
            error[1] += std::fabs(HzBetween(mixed, from, from + 0.03) - tones[b]);
            ++judged;
        }
    std::printf("  mean error on the bars at 0 dB: alone %.1f Hz, mixed with the line before %.1f Hz\n",
                error[0] / judged, error[1] / judged);
    EXPECT_LT(error[1], 0.8 * error[0]);
    const auto before = [](const std::vector<double>& e, double seconds) {
        return std::vector<double>(e.begin(), std::lower_bound(e.begin(), e.end(), seconds * 2386364.0));
    };
    // The front end's filters and window run some 10 ms behind the audio.
    EXPECT_GT(before(plain, line - 0.02).size(), 500u);
    EXPECT_EQ(before(mixed, line - 0.02), before(plain, line - 0.02));
    const double bit_from = kBitLine * line + 0.01;
    EXPECT_NEAR(HzBetween(mixed, bit_from, bit_from + 0.03), 1100.0, 40.0);
    EXPECT_EQ(run(clean, units), run(clean, 0.0));
    for (double odd : {std::nan(""), -units, HUGE_VAL, 1e30}) EXPECT_EQ(run(noisy, odd), plain) << odd;
}

// While the receiver waits for a picture, in noise, the square wave follows
// a spectral peak; in a picture, the loop. A tone at 10 dB across the
// hand-over keeps its count of half periods with none far off (no jump in
// time or phase), and in deep noise (0 dB in 2500 Hz) the header's 30 ms
// bits of 1100 and 1300 Hz are told apart from the mean half period over
// each bit's middle, where the plain loop (a picture's, without the weighting
// of its phase error that short elements take in deep noise) misses some.
TEST(Comparator, WaitingFrontHandsOverAndTellsBitsInNoise) {
    const int rate = 48000;
    Lcg g{12345};
    {
        std::vector<float> a = Tone(1500.0, rate, 0.6, 0.5);
        AddNoise(a, rate, 10.0, g);
        platform::ComparatorState s;
        platform::ComparatorInit(s, rate, platform::FilterSetting{});
        Recorder r;
        platform::ComparatorFeed(s, a.data(), a.size() / 2, r.Sink());
        EXPECT_TRUE(s.peak_on);
        platform::ComparatorSetElement(s, 1100);
        platform::ComparatorFeed(s, a.data() + a.size() / 2, a.size() - a.size() / 2, r.Sink());
        EXPECT_FALSE(s.peak_on);
        platform::ComparatorFlush(s, r.Sink());
        EXPECT_TRUE(r.order_ok);
        const double half = 2386364.0 / 3000.0;
        double longest = 0, shortest = 1e9;
        int judged = 0;
        for (std::size_t i = 1; i < r.edge_units.size(); ++i) {
            if (r.edge_units[i] < 0.1 * 2386364.0 || r.edge_units[i] > 0.5 * 2386364.0) continue;
            longest = std::max(longest, r.edge_units[i] - r.edge_units[i - 1]);
            shortest = std::min(shortest, r.edge_units[i] - r.edge_units[i - 1]);
            ++judged;
        }
        EXPECT_NEAR(judged, 0.4 * 3000.0, 2.0);
        EXPECT_LT(longest, 1.5 * half);
        EXPECT_GT(shortest, 0.5 * half);
    }
    constexpr int kBits = 60;
    const double bit = 0.030;
    std::vector<int> bits;
    std::vector<float> a = HeaderBits(g, rate, kBits, bit, bits);
    AddNoise(a, rate, 0.0, g);
    int wrong[2] = {0, 0};
    for (int front = 0; front < 2; ++front) {
        platform::ComparatorState s;
        platform::ComparatorInit(s, rate, platform::FilterSetting{});
        if (front == 1) {
            // The plain loop: a picture whose receiver smooths its own
            // samples (no window's mean turn), its elements too long for the
            // click weighting.
            platform::ComparatorSetElement(s, 1800);
            platform::ComparatorSetOwnSmoothing(s, true);
        }
        Recorder r;
        platform::ComparatorFeed(s, a.data(), a.size(), r.Sink());
        platform::ComparatorFlush(s, r.Sink());
        for (int b = 1; b < kBits; ++b) {
            const double hz = HzBetween(r.edge_units, b * bit + 0.006, (b + 1) * bit - 0.006);
            if ((hz < 1200.0) != (bits[static_cast<std::size_t>(b)] == 1)) ++wrong[front];
        }
    }
    std::printf("  bits wrong of %d at 0 dB: spectral peak %d, loop %d\n", kBits - 1, wrong[0], wrong[1]);
    EXPECT_LE(wrong[0], 0);
    EXPECT_LT(wrong[0], wrong[1]);
}

// In a picture in deep noise (0 dB in 2500 Hz) the square wave follows the
// window's mean turn of the analytic signal: on bars of black and white
// (1500 and 2300 Hz, 20 ms each, Martin M1's element) it reaches each new
// tone within half its window and holds it, where the picture's loop (as
// for lines that smooth their own samples) is still slewing after the
// first quarter of a bar. Judged in 2.5 ms stretches from 5 ms into each bar;
// the edges the same whatever the blocks the audio comes in.
TEST(Comparator, PictureWindowReachesEachBarInDeepNoise) {
    const int rate = 48000;
    const double bar = 0.020;
    constexpr int kBars = 40;
    std::vector<float> a = Steps(rate, bar, kBars, [](int b) { return (b & 1) ? 2300.0 : 1500.0; });
    Lcg g{777};
    AddNoise(a, rate, 0.0, g);
    double error[2] = {0, 0};
    for (int front = 0; front < 2; ++front) {
        platform::ComparatorState s;
        platform::ComparatorInit(s, rate, platform::FilterSetting{});
        platform::ComparatorSetElement(s, 1100);
        platform::ComparatorSetOwnSmoothing(s, front == 1);
        Recorder r;
        platform::ComparatorFeed(s, a.data(), a.size(), r.Sink());
        platform::ComparatorFlush(s, r.Sink());
        EXPECT_TRUE(r.order_ok);
        int judged = 0;
        for (int b = 8; b < kBars; ++b)  // past the noise estimate's start
            for (int k = 0; k < 4; ++k) {
                const double from = b * bar + 0.005 + k * 0.0025;
                error[front] += std::fabs(HzBetween(r.edge_units, from, from + 0.0025) - ((b & 1) ? 2300.0 : 1500.0));
                ++judged;
            }
        error[front] /= judged;
    }
    std::printf("  mean error on the bars at 0 dB: window %.0f Hz, loop %.0f Hz\n", error[0], error[1]);
    EXPECT_LT(error[0], 0.6 * error[1]);
    EXPECT_LT(error[0], 50.0);
    // The window's sums run on from sample to sample: however the audio is
    // handed in, the same edges.
    std::vector<double> edges[3];
    const std::size_t chunks[3] = {a.size(), 7, 4099};
    for (int c = 0; c < 3; ++c) {
        platform::ComparatorState s;
        platform::ComparatorInit(s, rate, platform::FilterSetting{});
        platform::ComparatorSetElement(s, 1100);
        Recorder r;
        for (std::size_t i = 0; i < a.size(); i += chunks[c])
            platform::ComparatorFeed(s, a.data() + i, std::min(chunks[c], a.size() - i), r.Sink());
        platform::ComparatorFlush(s, r.Sink());
        edges[c] = r.edge_units;
    }
    EXPECT_GT(edges[0].size(), 1000u);
    EXPECT_EQ(edges[1], edges[0]);
    EXPECT_EQ(edges[2], edges[0]);
}

// Header bits (1100 and 1300 Hz, 30 ms) 3 dB under the noise, through the
// waiting estimator's short window and through the long one the receiver
// asks for while it reads a header: the long window reads every bit, and
// far fewer of the 4 ms stretches inside the bits stray 100 Hz or more from
// the bit's tone (such a stretch ends a header early at the design's
// threshold).
TEST(Comparator, HeaderWindowHoldsBitsUnderTheNoise) {
    const int rate = 48000;
    Lcg g{777};
    constexpr int kBits = 60;
    const double bit = 0.030;
    std::vector<int> bits;
    std::vector<float> a = HeaderBits(g, rate, kBits, bit, bits);
    AddNoise(a, rate, -3.0, g);
    int wrong[2] = {0, 0}, strays[2] = {0, 0}, stretches = 0;
    for (int front = 0; front < 2; ++front) {
        platform::ComparatorState s;
        platform::ComparatorInit(s, rate, platform::FilterSetting{});
        Recorder r;
        platform::ComparatorFeed(s, a.data(), a.size() / 10, r.Sink());
        EXPECT_TRUE(s.peak_on);
        if (front == 1) platform::ComparatorSetElement(s, platform::kHeaderElement);
        platform::ComparatorFeed(s, a.data() + a.size() / 10, a.size() - a.size() / 10, r.Sink());
        EXPECT_TRUE(s.peak_on);
        platform::ComparatorFlush(s, r.Sink());
        EXPECT_TRUE(r.order_ok);
        stretches = 0;
        for (int b = 8; b < kBits; ++b) {
            const double tone = bits[static_cast<std::size_t>(b)] ? 1100.0 : 1300.0;
            const double hz = HzBetween(r.edge_units, b * bit + 0.006, (b + 1) * bit - 0.006);
            if ((hz < 1200.0) != (bits[static_cast<std::size_t>(b)] == 1)) ++wrong[front];
            for (double t = b * bit + 0.004; t + 0.004 <= (b + 1) * bit - 0.004; t += 0.002, ++stretches)
                if (std::fabs(HzBetween(r.edge_units, t, t + 0.004) - tone) >= 100.0) ++strays[front];
        }
    }
    std::printf("  at -3 dB, short window against long: bits wrong %d, %d; 4 ms stretches astray %d, %d of %d\n",
                wrong[0], wrong[1], strays[0], strays[1], stretches);
    EXPECT_EQ(wrong[1], 0);
    EXPECT_LT(strays[1] * 3, strays[0]);
}

// Odd audio through the frequency front end: digital silence gives no edges
// and DC none but the band-pass's ringing at its steps (the start, and the
// end where the flush's silence follows); a full-scale square
// wave, a clipped tone, a tone far outside the band (which the band-pass
// takes out: then nothing moves) and white noise give edges in time order
// whose half periods stay in the oscillator's range (900 to 2600 Hz).
TEST(Comparator, FrequencyFrontOnOddAudio) {
    const int rate = 44100;
    const std::size_t n = static_cast<std::size_t>(rate);
    std::vector<std::vector<float>> cases;
    cases.emplace_back(n, 0.0f);
    cases.emplace_back(n, 0.7f);
    std::vector<float> square(n), clipped(n), far(n), noise(n);
    Lcg g{5};
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        square[i] = std::sin(2 * kPi * 1700 * t) >= 0 ? 1.0f : -1.0f;
        clipped[i] = static_cast<float>(std::max(-0.3, std::min(0.3, 5.0 * std::sin(2 * kPi * 1200 * t))));
        far[i] = static_cast<float>(0.9 * std::sin(2 * kPi * 6000 * t));
        noise[i] = static_cast<float>(g.Uniform());
    }
    cases.push_back(square);
    cases.push_back(clipped);
    cases.push_back(far);
    cases.push_back(noise);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        const Recorder r = Square(cases[c], rate, platform::FilterSetting{});
        EXPECT_TRUE(r.order_ok);
        if (c < 2) {
            for (double t : r.edge_units) EXPECT_TRUE(t < 0.05 * 2386364.0 || t > 0.95 * 2386364.0) << t;
            continue;
        }
        for (std::size_t i = 1; i < r.edge_units.size(); ++i) {
            const double half = r.edge_units[i] - r.edge_units[i - 1];
            if (half > 0.02 * 2386364.0) continue;  // a stretch without signal, not a half period
            EXPECT_GE(half, 2386364.0 / (2 * 2600.0) - 2.0);
            EXPECT_LE(half, 2386364.0 / (2 * 900.0) + 2.0);
        }
    }
}

TEST(Comparator, TicksWithoutEdgesUntilAGivenTime) {
    platform::ComparatorState s;
    platform::ComparatorInit(s, 48000, platform::FilterSetting{});
    Recorder r;
    platform::ComparatorTicksUntil(s, 10.0 * 131072.0 + 1.0, r.Sink());
    EXPECT_EQ(r.ticks, 10u);
    EXPECT_TRUE(r.edge_units.empty());
    EXPECT_EQ(platform::Channel0CountAt(0.0), 0xFFFF);
    EXPECT_EQ(platform::Channel0CountAt(65535.5), 0x0000);
    EXPECT_EQ(platform::Channel0CountAt(65536.0), 0xFFFF);
}

TEST(Comparator, FilterSettingText) {
    struct Case { const char* text; bool ok; bool enabled; double lo, hi; };
    const Case cases[] = {
        {"off", true, false, 1000, 2500}, {"on", true, true, 1000, 2500},
        {"900,2600", true, true, 900, 2600}, {"2600,900", false, false, 0, 0},
        {"900", false, false, 0, 0},        {"900,2600x", false, false, 0, 0},
        {"50,2600", false, false, 0, 0},    {"", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        platform::FilterSetting f;
        ASSERT_EQ(platform::ParseFilterSetting(c.text, f), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(f.enabled, c.enabled);
        if (c.enabled) {
            EXPECT_EQ(f.low_hz, c.lo);
            EXPECT_EQ(f.high_hz, c.hi);
        }
    }
}

// A device without modem lines (here /dev/null) cannot carry the comparator:
// one message, then ticks on the clock and no edges, until stopped.
TEST(DsrSource, NoModemLinesGivesTicksOnly) {
    Recorder r;
    std::atomic<bool> stop{false};
    ::testing::internal::CaptureStderr();
    std::thread t([&] { platform::RunDsrSource("/dev/null", stop, r.Sink()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    stop.store(true);
    t.join();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("/dev/null"), std::string::npos);
    EXPECT_EQ(said.find('\n'), said.size() - 1);
    EXPECT_TRUE(r.edge_units.empty());
    EXPECT_GE(r.ticks, 2u);  // 250 ms of ticks 55 ms apart, less the edges' latency
}

}  // namespace
