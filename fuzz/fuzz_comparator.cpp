// Random audio and random mode records through the comparator, the receiver
// and the display pump: the first 783 bytes replace the mode table (any byte
// values), the next two choose the rate, the mode to start in, the front end
// (frequency or zero crossings) and the options; the rest is 16-bit audio,
// or 32-bit floats of any bits (non-numbers, infinities, huge values). Work
// is bounded by the input's length. The comparator alone takes the audio in
// pieces of input-chosen lengths, with an element (any 32-bit value, 0 and
// the header's included) and a clock scale (inside, at and beyond the +-1000 ppm it may
// take, and non-numbers) set between them, as a receiver and its slant
// correction do: it must hand on its edges and ticks in time order, keep
// its scale inside the bound and its time going forward. A seed of tones in
// deep noise at the M1 element keeps the picture loop's click weighting in reach.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/config.h"
#include "platform/comparator.h"
#include "rx/decoder.h"
#include "rx/receive_control.h"
#include "rx/rx_state.h"
#include "ui/video.h"

namespace {
constexpr int kRates[] = {8000, 11025, 22050, 44100, 48000, 96000};
volatile uint32_t g_sink;  // keeps the work observable

// Rebuilds each event's time from the ticks and the falling count, as the
// edge timer does; an edge before the one before it is a fault.
struct OrderCheck {
    uint64_t ticks = 0;
    uint16_t last = 0xFFFF;
    int half = 0;
    double previous = -1;
    static void Edge(void* p, uint16_t count) {
        auto* o = static_cast<OrderCheck*>(p);
        if (count > o->last) o->half = 1;
        o->last = count;
        const double t = static_cast<double>(o->ticks) * 131072.0 + o->half * 65536.0 + (65535.0 - count);
        if (t + 1.0 < o->previous) __builtin_trap();
        o->previous = t;
    }
    static void Tick(void* p) {
        auto* o = static_cast<OrderCheck*>(p);
        ++o->ticks;
        o->half = 0;
        o->last = 0xFFFF;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        ui::UseVideoMode(274, 4);
        return true;
    }();
    (void)once;
    if (size < core::kModeTableSize + 2) return 0;
    core::ResetConfigState();
    core::g_config.block = core::DefaultImage();
    std::memcpy(core::g_config.block.ModeTable, data, core::kModeTableSize);
    core::TakeLiveCopies();
    const uint8_t choice = data[core::kModeTableSize];
    const uint8_t options = data[core::kModeTableSize + 1];
    core::g_config.live.CurrentMode = static_cast<uint16_t>(choice % core::kModeCount);
    core::g_config.live.OptionFlags = static_cast<uint16_t>(
        (options & 1 ? core::opt::VisDetect : 0) | (options & 2 ? core::opt::FreeRun : 0) |
        (options & 4 ? core::opt::ScopeA : 0) | (options & 8 ? core::opt::ScopeB : 0));
    const int rate = kRates[(options >> 4) % 6];
    platform::FilterSetting filter;
    filter.enabled = (options & 0x80) == 0;
    filter.frequency = (choice & 0x40) == 0;

    const uint8_t* audio = data + core::kModeTableSize + 2;
    const size_t left = size - core::kModeTableSize - 2;
    std::vector<float> samples;
    if (choice & 0x80) {
        samples.resize(left / 4);
        if (!samples.empty()) std::memcpy(samples.data(), audio, samples.size() * 4);
    } else {
        samples.resize(left / 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            int16_t v;
            std::memcpy(&v, audio + 2 * i, 2);
            samples[i] = static_cast<float>(v) / 32768.0f;
        }
    }
    {
        platform::ComparatorState cs;
        platform::ComparatorInit(cs, rate, filter);
        platform::ComparatorSetElement(cs, core::g_config.block.ModeTable[core::g_config.live.CurrentMode].PixelTime);
        OrderCheck order;
        const platform::ComparatorSink sink{&OrderCheck::Edge, &OrderCheck::Tick, &order};
        // The pieces and the settings between them from a generator seeded
        // by the input, so a corpus entry replays the same way.
        uint64_t r = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(choice) << 8 | options);
        for (size_t i = 0; i < 16 && i < left; ++i) r = (r ^ audio[i]) * 0x100000001B3ull;
        const auto next = [&r] {
            r ^= r << 13;
            r ^= r >> 7;
            r ^= r << 17;
            return r;
        };
        double last_time = platform::ComparatorTimeUnits(cs);
        size_t done = 0;
        while (done < samples.size()) {
            const uint64_t a = next();
            size_t n = static_cast<size_t>(a % 6000u) + 1;
            if (n > samples.size() - done) n = samples.size() - done;
            platform::ComparatorFeed(cs, samples.data() + done, n, sink);
            done += n;
            const double now = platform::ComparatorTimeUnits(cs);
            if (!(now >= last_time)) __builtin_trap();
            last_time = now;
            const uint64_t b = next();
            switch ((b >> 60) & 3u) {
                case 0: platform::ComparatorSetElement(cs, static_cast<uint32_t>(b)); break;
                case 1:  // a picture's element, the receiver smoothing its samples itself or not,
                         // keeping its edges or not
                    platform::ComparatorSetElement(cs, static_cast<uint32_t>(b % 20000u));
                    platform::ComparatorSetOwnSmoothing(cs, ((b >> 20) & 1u) != 0);
                    platform::ComparatorSetKeepEdges(cs, ((b >> 21) & 1u) != 0);
                    // a line period of none to 1.5 s (odd ones too), one or two lines back
                    if (((b >> 22) & 7u) == 0) {
                        static const double kOddLines[] = {std::numeric_limits<double>::quiet_NaN(),
                                                           std::numeric_limits<double>::infinity(), -1.0, 1e300};
                        platform::ComparatorSetLines(cs, kOddLines[(b >> 25) & 3u], static_cast<unsigned>((b >> 27) & 7u));
                    } else {
                        platform::ComparatorSetLines(cs, static_cast<double>((b >> 25) % 3600000u), 1u + ((b >> 47) & 1u));
                    }
                    break;
                case 2:  // waiting for a picture, or reading a header: the spectral peak's sums
                         // made again from the ring, the loop waiting for the windows' centre
                    if ((b & 1u) != 0) platform::ComparatorSetElement(cs, (b & 2u) != 0 ? platform::kHeaderElement : 0u);
                    break;
                default: break;
            }
            static const double kOdd[] = {std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(), -1.0, 0.0,
                                          1.0 + platform::kMaxClockScaleOffset, 1.0 - platform::kMaxClockScaleOffset};
            double scale = 1.0 + (static_cast<double>(b % 4001u) - 2000.0) * 1e-6;  // +-2000 ppm
            if (((b >> 40) & 15u) == 0) scale = kOdd[(b >> 44) % 6u];
            platform::ComparatorSetClockScale(cs, scale);
            const double got = platform::ComparatorClockScale(cs);
            if (!(std::fabs(got - 1.0) <= platform::kMaxClockScaleOffset * (1.0 + 1e-9))) __builtin_trap();
        }
        platform::ComparatorFlush(cs, sink);
        if (!(platform::ComparatorTimeUnits(cs) >= last_time)) __builtin_trap();
    }
    rx::ResetReceiveControl();
    rx::ResetRxShared();
    rx::g_picture_hooks = rx::PictureHooks{};
    rx::SetReceiveDrive(rx::RxDrive::Manual);
    rx::StartReceiver();
    rx::BeginFeed(rate, filter);
    rx::FeedReceiver(samples.data(), samples.size());
    rx::EndFeed();
    g_sink = ui::GetPixel(321 + (choice % 319), 182 + (options % 256)) + rx::g_rxc.displayed_row;
    rx::StopReceiver();
    return 0;
}
