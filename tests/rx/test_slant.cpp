// The slant measurement on pulse trains made by hand: the clock error found
// from line syncs drifting against a steady line clock, and nothing found
// (never more than 1000 ppm) from noise, a steady tone, too few lines or
// non-numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "core/config.h"
#include "platform/comparator.h"
#include "round_trip_harness.h"
#include "rx/slant.h"
#include "tx/encoder.h"
#include "tx/transmit.h"
#include "ui/video.h"

namespace {

constexpr double kPeriod = 1065387.0;  // Martin M1's line in clock units
constexpr double kSample = 1092.0;

// Lines of the receiver's clock with one sync pulse each, the audio's clock
// off by ppm; samples on a grid of kSample, in the band when inside a pulse
// 11580 units long.
void Train(double ppm, int lines, double start_phase = 0.3) {
    rx::SlantBegin(0);
    const double true_period = kPeriod / (1.0 + ppm * 1e-6);
    for (int k = 0; k < lines; ++k) rx::SlantLine(kPeriod);
    const double end = lines * kPeriod;
    for (double t = 0; t < end; t += kSample) {
        const double into = std::fmod(t - start_phase * kPeriod + 10 * true_period, true_period);
        rx::SlantSample(t, into < 11580.0 ? 40.0 : 0.0);
    }
}

TEST(Slant, FindsTheClockErrorOfADriftingSyncTrain) {
    for (double ppm : {-900.0, -300.0, -10.0, 0.0, 10.0, 300.0, 900.0}) {
        SCOPED_TRACE(ppm);
        Train(ppm, 256);
        EXPECT_NEAR(rx::SlantPpm(), ppm, 3.0);
    }
    // The phase wrapping past the line's end in the middle of the picture.
    Train(300.0, 256, 0.97);
    EXPECT_NEAR(rx::SlantPpm(), 300.0, 3.0);
}

TEST(Slant, NothingFoundIsZeroAndNeverOutsideTheLimit) {
    Train(5000.0, 256);  // far beyond any sound card
    EXPECT_EQ(rx::SlantPpm(), 0.0);
    Train(300.0, 10);  // too few lines
    EXPECT_EQ(rx::SlantPpm(), 0.0);

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (double fraction : {0.02, 0.2, 0.5, 1.0}) {  // noise in the band, up to a steady tone
        SCOPED_TRACE(fraction);
        rx::SlantBegin(0);
        for (int k = 0; k < 256; ++k) rx::SlantLine(kPeriod);
        for (double t = 0; t < 256 * kPeriod; t += kSample) rx::SlantSample(t, u(rng) < fraction ? 40.0 * u(rng) : 0.0);
        const double ppm = rx::SlantPpm();
        EXPECT_LE(std::fabs(ppm), rx::kMaxSlantPpm);
        EXPECT_EQ(ppm, 0.0);
    }

    // Lines of different lengths: a line clock that re-phases on its pulses.
    rx::SlantBegin(0);
    for (int k = 0; k < 256; ++k) rx::SlantLine(kPeriod + (k % 3) * 500.0);
    EXPECT_EQ(rx::SlantPpm(), 0.0);

    // Non-numbers and a measurement stopped take nothing in.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Train(300.0, 256);
    rx::SlantSample(nan, 40.0);
    rx::SlantSample(1000.0, nan);
    rx::SlantLine(nan);
    EXPECT_NEAR(rx::SlantPpm(), 300.0, 3.0);
    rx::SlantBegin(nan);
    EXPECT_EQ(rx::SlantPpm(), 0.0);
    rx::SlantStop();
    rx::SlantSample(1000.0, 40.0);
    EXPECT_EQ(rx::SlantPpm(), 0.0);
    rx::SlantReset();
}

// A receiver that re-phases each line on its pulse has lines of every
// length: its syncs are measured against the mode's own line period.
TEST(Slant, PulsesOfAReceiverThatFollowsThemAgainstTheModesPeriod) {
    const double period = rx::SentLinePeriod(22);  // Robot 36
    for (double ppm : {-300.0, 0.0, 300.0}) {
        SCOPED_TRACE(ppm);
        rx::SlantBegin(0, period);
        const double true_period = period / (1.0 + ppm * 1e-6);
        for (int k = 0; k < 240; ++k) {
            rx::SlantLine(true_period + (k % 3) * 700.0);
            rx::SlantAddPulse(1000.0 + k * true_period, 9.0);
        }
        EXPECT_NEAR(rx::SlantPpm(), ppm, 1.0);
        EXPECT_NEAR(rx::SlantClockError(rx::SlantPpm()), rx::SlantPpm(), 1e-9);
    }
    // Against a free-running line 3 units longer than the one sent, the
    // clock's own error is told apart from what straightens the picture.
    Train(300.0, 256);
    rx::g_slant.sent_period = kPeriod - 3.0;
    const double ppm = rx::SlantPpm();
    EXPECT_NEAR(ppm, 300.0, 3.0);
    EXPECT_NEAR(rx::SlantClockError(ppm), ppm - 3.0 / kPeriod * 1e6, 0.1);
    rx::SlantReset();
}

// The sent line periods the measurement uses are the transmitter's: the
// spacing of the line syncs in its elements, mode by mode.
TEST(Slant, SentLinePeriodsAreTheTransmittersOwn) {
    static std::vector<std::pair<uint16_t, uint32_t>> elements;
    for (uint16_t m = 0; m < 24; ++m) {
        SCOPED_TRACE(m);
        core::ResetConfigState();
        core::g_config.block = core::DefaultImage();
        core::TakeLiveCopies();
        ui::UseVideoMode(274, 4);
        core::g_config.live.CurrentMode = m;
        elements.clear();
        tx::g_enc.element_hook = [](uint16_t tone, uint32_t dur) { elements.push_back({tone, dur}); };
        std::vector<int16_t> samples;
        tx::RenderToSamples(8000, samples);
        tx::g_enc.element_hook = nullptr;
        ASSERT_GT(elements.size(), 700u);
        const uint16_t sync = elements[650].first;  // the header's 1200 Hz break
        std::vector<uint64_t> starts;
        uint64_t t = 0;
        uint16_t previous = 0;
        for (const auto& [tone, dur] : elements) {
            if (tone == sync && previous != sync) starts.push_back(t);
            previous = tone;
            t += dur;
        }
        const std::size_t n = starts.size();
        ASSERT_GT(n, 100u);
        const double spacing = static_cast<double>(starts[n - 2] - starts[n / 2]) / static_cast<double>(n - 2 - n / 2);
        EXPECT_NEAR(rx::SentLinePeriod(m), spacing, 1.0);
    }
    EXPECT_EQ(rx::SentLinePeriod(200), 0.0);
    core::ResetConfigState();
}

// Whatever audio comes in, the measurement runs through the real receiver
// without a fault and never gives a factor outside the limit: silence, DC,
// full-scale square waves (one in the sync band all the time), a tone out
// of the band, clipped sync pulses drifting 300 ppm, noise, non-numbers; at
// the lowest and the highest rate a recording may have.
TEST(Slant, AnyAudioThroughTheReceiverGivesAFactorWithinTheLimit) {
    struct Signal {
        const char* name;
        bool none;  // nothing there to measure: exactly 0
        float (*at)(double t, std::size_t i);
    };
    const Signal signals[] = {
        {"silence", true, [](double, std::size_t) { return 0.0f; }},
        {"DC", true, [](double, std::size_t) { return 0.7f; }},
        {"square 1200 Hz", false, [](double t, std::size_t) { return std::sin(6.283185307 * 1200 * t) >= 0 ? 1.0f : -1.0f; }},
        {"square 1900 Hz", false, [](double t, std::size_t) { return std::sin(6.283185307 * 1900 * t) >= 0 ? 1.0f : -1.0f; }},
        {"tone 3900 Hz", false, [](double t, std::size_t) { return static_cast<float>(0.9 * std::sin(6.283185307 * 3900 * t)); }},
        {"clipped pulses", false, [](double t, std::size_t) {
             const double line = 0.446446 / (1.0 + 300e-6);
             const double hz = std::fmod(t, line) < 0.004862 ? 1200 : 1500;
             return static_cast<float>(std::clamp(8.0 * std::sin(6.283185307 * hz * t), -1.0, 1.0));
         }},
        {"noise", false, [](double, std::size_t i) {
             return static_cast<float>(static_cast<double>((i * 2654435761u) % 65536u) / 32768.0 - 1.0);
         }},
        {"non-numbers", true, [](double, std::size_t i) {
             const float v[4] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
             return v[i % 4];
         }},
    };
    static double worst = 0;
    static bool bad = false;
    auto check = [] {
        const double ppm = rx::SlantPpm();
        const double error = rx::SlantClockError(ppm);
        if (!std::isfinite(ppm) || !std::isfinite(error) || std::fabs(ppm) > rx::kMaxSlantPpm ||
            std::fabs(error) > rx::kMaxSlantPpm)
            bad = true;
        if (std::isfinite(ppm)) worst = std::max(worst, std::fabs(ppm));
    };
    static void (*checker)() = nullptr;
    checker = +check;
    for (const Signal& sig : signals) {
        for (int rate : {8000, 384000}) {
            for (uint16_t mode : {uint16_t{0}, uint16_t{22}}) {  // a free-running line clock and a re-phased one
                SCOPED_TRACE(::testing::Message() << sig.name << " at " << rate << " Hz in mode " << mode);
                rt::FreshStation();
                core::g_config.live.CurrentMode = mode;
                core::g_config.live.OptionFlags =
                    static_cast<uint16_t>(core::g_config.live.OptionFlags | core::opt::VisDetect);
                worst = 0;
                bad = false;
                rx::SlantReset();
                rx::g_sample_sink = &rx::SlantDecodeSample;
                rx::g_picture_hooks.started = [] { rx::SlantBeginPicture(rx::SlantNow()); };
                rx::g_picture_hooks.ended = [](rx::PictureEnd, uint16_t) {
                    checker();
                    rx::SlantBeginPicture(rx::SlantNow());
                };
                rx::StartReceiver();
                rx::BeginFeed(rate, platform::FilterSetting{});
                rx::SlantBeginPicture(rx::SlantNow());
                std::vector<float> block(static_cast<std::size_t>(rate / 10));
                std::size_t i = 0;
                for (int b = 0; b < 140; ++b) {  // 14 s: more than 24 lines of either mode
                    for (float& v : block) {
                        v = sig.at(static_cast<double>(i) / rate, i);
                        ++i;
                    }
                    rx::FeedReceiver(block.data(), block.size());
                }
                rx::EndFeed();
                checker();
                rx::StopReceiver();
                rx::g_sample_sink = &rx::DecodeSample;
                EXPECT_FALSE(bad);
                EXPECT_LE(worst, rx::kMaxSlantPpm);
                if (sig.none) {
                    EXPECT_EQ(worst, 0.0);
                }
            }
        }
    }
    rx::g_picture_hooks = rx::PictureHooks{};
    rx::SlantReset();
}

// Kept edges timed again at another clock scale: the same edges, each
// interval longer by the scale, to the clock unit.
TEST(Slant, KeptEdgesRetimedAsIfFedAtTheNewScale) {
    for (bool frequency : {true, false}) {
        SCOPED_TRACE(frequency);
        std::vector<float> audio(48000 * 3);
        for (std::size_t i = 0; i < audio.size(); ++i) {
            const double t = static_cast<double>(i) / 48000;
            const double hz = 1750 + 500 * std::sin(t * 3.0);
            audio[i] = static_cast<float>(0.5 * std::sin(6.283185307 * hz * t));
        }
        platform::FilterSetting f;
        f.frequency = frequency;
        struct Events {
            std::vector<int> list;  // counts, and -1 for a tick
        };
        const platform::ComparatorSink sink{
            [](void* c, uint16_t count) { static_cast<Events*>(c)->list.push_back(count); },
            [](void* c) { static_cast<Events*>(c)->list.push_back(-1); }, nullptr};
        const double scale = 1.0 + 300e-6;

        Events direct;
        platform::ComparatorSink to_direct = sink;
        to_direct.ctx = &direct;
        platform::ComparatorState d;
        platform::ComparatorInit(d, 48000, f);
        platform::ComparatorSetClockScale(d, scale);
        platform::ComparatorFeed(d, audio.data(), audio.size(), to_direct);

        Events first, replayed;
        platform::ComparatorSink to_first = sink, to_replayed = sink;
        to_first.ctx = &first;
        to_replayed.ctx = &replayed;
        std::vector<double> kept;
        platform::ComparatorState k;
        platform::ComparatorInit(k, 48000, f);
        k.kept_edges = &kept;
        platform::ComparatorFeed(k, audio.data(), audio.size(), to_first);
        ASSERT_EQ(kept.size(), k.edges);
        const double now = platform::ComparatorTimeUnits(k);
        platform::ComparatorRetimeFrom(k, 0, scale);
        EXPECT_NEAR(platform::ComparatorTimeUnits(k) - now, platform::ComparatorTimeUnits(d), 1e-3);
        for (double index : kept) platform::ComparatorReplayEdge(k, index, to_replayed);

        // The edges as intervals (the replay starts at another time).
        auto intervals = [](const Events& e) {
            std::vector<int> v;
            int last = -1;
            for (int c : e.list)
                if (c >= 0) {
                    if (last >= 0) v.push_back((last - c) & 0xFFFF);
                    last = c;
                }
            return v;
        };
        // Gaps short enough for the 16-bit counts, from the kept edges.
        auto Short = [&](std::size_t i) {
            return i + 1 < kept.size() && (kept[i + 1] - kept[i]) * platform::kUnitsPerSecond / 48000 < 30000;
        };
        // The same edges, each interval longer by the scale.
        const std::vector<int> a = intervals(first), b = intervals(replayed), c = intervals(direct);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(a.size(), 1000u);
        double worst = 0, longer = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!Short(i)) continue;
            worst = std::max(worst, std::fabs(b[i] - a[i] * scale));
            longer += b[i] - a[i];
        }
        EXPECT_LT(worst, 2.0);  // each count whole clock units, floored
        EXPECT_GT(longer, 100.0);
        // The zero crossings are where they are whatever the scale: fed at it
        // from the start, the audio gives these very intervals. (The
        // frequency front end's loop runs in clock units, so its own edges
        // move a little with the scale.)
        if (!frequency) {
            ASSERT_EQ(c.size(), b.size());
            int off = 0;
            for (std::size_t i = 0; i < b.size(); ++i)
                if (Short(i)) off = std::max(off, std::abs(c[i] - b[i]));
            EXPECT_LE(off, 1);
        }
    }
}

}  // namespace
