// Round trips for the receiver tests: a picture sent by the station's own
// transmitter into samples, seeded noise, the samples received through the
// comparator, the receiver and the display pump, and the comparison of the
// RX-window (and the stack) with the TX-window at the mode's resolution.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/config.h"
#include "core/state.h"
#include "platform/comparator.h"
#include "platform/xms.h"
#include "rx/decoder.h"
#include "rx/edge_timer.h"
#include "rx/line_period.h"
#include "rx/receive_control.h"
#include "rx/rx_state.h"
#include "rx/scope.h"
#include "rx/sync.h"
#include "rx/vis.h"
#include "store/image_store.h"
#include "store/picture_stack.h"
#include "tx/tone_tables.h"
#include "tx/transmit.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace rt {

// Our own seeded generator (xorshift) with Gaussian samples.
struct Noise {
    uint64_t s;
    double Uniform() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (static_cast<double>(s >> 11) + 0.5) / 9007199254740992.0;
    }
    double Gauss() {
        const double u = Uniform(), v = Uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
};

inline int Channel(uint32_t rgb, int c) { return static_cast<int>((rgb >> (16 - 8 * c)) & 255u); }

// A fresh station: default configuration, 24-bit screen (no format rounding
// in the comparison), an empty received-picture stack, receiver reset.
inline void FreshStation() {
    rx::ResetReceiveControl();
    core::ResetConfigState();
    core::g_config.block = core::DefaultImage();
    core::TakeLiveCopies();
    core::ResetProgramState();
    ui::UseVideoMode(274, 4);
    ui::ResetLampStates();
    rx::ResetRxShared();
    rx::ResetScopeState();
    rx::ResetDecoderState();
    rx::g_demod = rx::DemodState{};
    rx::g_sync = rx::SyncState{};
    rx::g_vis = rx::VisState{};
    rx::g_line_period = rx::LinePeriodState{};
    rx::g_picture_hooks = rx::PictureHooks{};
    platform::SetXmsCapacityKb(65535);
    store::ResetXmsState();
    store::XmsDetect();
    store::ResetStackState();
    store::SetUpStack();
    rx::SetReceiveDrive(rx::RxDrive::Manual);
}

// Smooth in both directions, each channel different, so a swapped channel,
// a shifted row or column, or a slanted picture all show.
inline void PaintTestPicture() {
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 320; ++x)
            ui::PutPixel(x, 182 + y, static_cast<uint8_t>(128 + 100 * std::sin(x / 50.0 + y / 60.0)),
                         static_cast<uint8_t>(128 + 100 * std::cos(y / 40.0 + x / 100.0)),
                         static_cast<uint8_t>(128 + 100 * std::sin((x - y) / 45.0)));
}

// The first pixel of the last transmission's first row as it went on the air
// (the header strip the transmitter draws over the TX-window): a caller that
// paints the window again before receiving no longer shows it there.
inline uint32_t& SentFirstPixel() {
    static uint32_t pixel = 0xFFFFFFFFu;
    return pixel;
}

// The transmission of the TX-window in mode, followed by the start of a second
// one (its leader and VIS header), so the picture ends as a real one does.
inline std::vector<float> Send(int mode, int rate) {
    core::g_config.live.CurrentMode = static_cast<uint16_t>(mode);
    std::vector<int16_t> s;
    if (!tx::RenderToSamples(rate, s)) return {};
    SentFirstPixel() = ui::GetPixel(0, 182);
    const std::size_t header = static_cast<std::size_t>(rate) * 13 / 10;
    std::vector<float> f;
    f.reserve(s.size() + header);
    for (int16_t v : s) f.push_back(static_cast<float>(v) / 32768.0f);
    for (std::size_t i = 0; i < header && i < s.size(); ++i) f.push_back(static_cast<float>(s[i]) / 32768.0f);
    return f;
}

// White noise at snr_db of signal power to noise power in 2500 Hz of bandwidth.
inline void AddNoise(std::vector<float>& f, int rate, double snr_db, uint64_t seed) {
    double power = 0;
    for (float v : f) power += static_cast<double>(v) * v;
    power /= static_cast<double>(f.size());
    const double in_band = power / std::pow(10.0, snr_db / 10.0);
    const double sigma = std::sqrt(in_band * (rate / 2.0) / 2500.0);
    Noise n{seed};
    for (float& v : f) v = static_cast<float>(v + sigma * n.Gauss());
}

// The RX-window as it was when the received picture ended (the pump calls the
// hook at the next picture-start marker, before any row of the next picture).
inline std::vector<uint32_t>& Snapshot() {
    static std::vector<uint32_t> shot;
    return shot;
}
inline void TakeSnapshot(rx::PictureEnd, uint16_t last_row) {
    if (last_row <= 200) return;
    std::vector<uint32_t>& shot = Snapshot();
    shot.assign(256 * 319, 0);
    for (int k = 0; k < 256; ++k)
        for (int x = 0; x < 319; ++x) shot[static_cast<std::size_t>(k * 319 + x)] = ui::GetPixel(321 + x, 182 + k);
}
inline uint32_t WindowAtEnd(int k, int x) {
    const std::vector<uint32_t>& shot = Snapshot();
    if (k < 0 || k > 255 || x < 0 || x > 318 || shot.empty()) return 0xFFFFFFFFu;
    return shot[static_cast<std::size_t>(k * 319 + x)];
}

// Starts the receiver in start_mode with VIS detection on, each picture's
// end snapshotted, ready for samples at rate.
inline void BeginReceive(int rate, int start_mode, bool filter, bool frequency) {
    core::g_config.live.CurrentMode = static_cast<uint16_t>(start_mode);
    core::g_config.live.OptionFlags = static_cast<uint16_t>(core::g_config.live.OptionFlags | core::opt::VisDetect);
    Snapshot().clear();
    rx::g_picture_hooks.ended = &TakeSnapshot;
    rx::StartReceiver();
    platform::FilterSetting fs;
    fs.enabled = filter;
    fs.frequency = frequency;
    rx::BeginFeed(rate, fs);
}

// Receives the samples from start_mode with VIS detection on.
inline void Receive(const std::vector<float>& f, int rate, int start_mode, bool filter, bool frequency = true) {
    BeginReceive(rate, start_mode, filter, frequency);
    rx::FeedReceiver(f.data(), f.size());
    rx::EndFeed();
}

// rt::Receive of a transmission from Send, saying whether the picture's own
// header switched to `mode`: the mode is looked at where the picture's
// transmission ends, before the second header that Send puts after it.
inline bool ReceiveOwnVis(const std::vector<float>& f, int rate, int mode, int start_mode, bool frequency) {
    BeginReceive(rate, start_mode, true, frequency);
    const std::size_t second = static_cast<std::size_t>(rate) * 13 / 10;
    const std::size_t own = f.size() - (second < f.size() / 2 ? second : f.size() / 2);
    rx::FeedReceiver(f.data(), own);
    const bool found = core::g_config.live.CurrentMode == mode;
    rx::FeedReceiver(f.data() + own, f.size() - own);
    rx::EndFeed();
    return found;
}

// The transmitted row that received row k shows, from the senders' row
// sequences and the receiver's line counting: Martin sends 0, LSTEP, ...;
// Scottie's first line has no sync before it, so its line end comes one line
// late and row r lands on r + LSTEP; SC-2 starts at LSTEP; the b/w senders at
// first + LSTEP (first 13 for Robot); Robot colour at 13 + LSTEP.
inline int RowShift(int mode) {
    const core::ModeRecord& m = core::g_config.block.ModeTable[mode];
    const int lstep = m.LineCount <= 128 ? 2 : 1;
    switch (m.ModeType) {
        case 4: return 0;
        case 5: return -lstep;
        case 3: return lstep;
        case 1: return (mode >= 16 && mode <= 19 ? 13 : 0) + lstep;
        default: return 13 + lstep;
    }
}

// Runs the demodulator's smoothing filter from a steady 1200 Hz sync into a
// steady tone of half-period to: the number of samples of the new tone until
// the filtered value falls to threshold (the first such sample counts).
inline int FilterSamplesToFall(uint16_t to, uint16_t threshold) {
    const rx::DemodState saved = rx::g_demod;
    rx::g_demod.PeriodOffset = 0;
    rx::g_demod.W1 = 0;
    rx::g_demod.W2 = rx::g_demod.W3 = rx::g_demod.W4 = 1335;
    for (int i = 0; i < 60; ++i) {
        rx::g_demod.sample_value = 994;
        rx::ConvertSample();
    }
    int n = 0;
    while (n < 64) {
        ++n;
        rx::g_demod.sample_value = to;
        rx::ConvertSample();
        if (rx::g_demod.FilteredValue <= threshold) break;
    }
    rx::g_demod = saved;
    return n;
}

// The received column that shows sent column x is x + ColumnShift(mode).
// - The b/w and Robot modes (free-run off) start every line from the pulse
//   search: the pulse ends on the porch sample where the filtered value falls
//   to 384, the decoder counts RxRestartOffset more sync ticks and starts the
//   scan, while the sender keeps SyncTicks - PorchTick porch ticks: the scan
//   lands (porch - fall - RxRestartOffset) elements late.
// - Martin, Scottie and SC-2 are placed once, by the header's end, and run
//   free from there: after the stop bit the filtered value falls to the VIS
//   threshold (start-bit mean 433 - 50) on the n-th sample of the first
//   picture tone, the end actions run 13 samples later, and the sample after
//   them is counted as VisEntryPosition, while it is element n + 13 of the
//   first scan (whose first tone is the 2300 Hz start element in Martin and
//   SC-2, the green of the header strip's first pixel in Scottie, as sent:
//   the callsign box's blue, so the slowest fall of all). The SC-2
//   red scan with HalfChroma counts two positions per sample.
// Either way one element is two columns in a scan of under 300 elements. The
// sample grid's phase against the elements adds up to one element either way.
inline int ColumnShift(int mode) {
    const core::ModeRecord& m = core::g_config.block.ModeTable[mode];
    const int columns = m.LastPixel < 300 ? 2 : 1;
    if (m.ModeType == 1 || m.ModeType == 6 || m.ModeType == 7) {
        const uint16_t porch_tone = mode >= 16 ? 795 : 627;  // 1500 Hz; 1900 Hz for SC-1 b/w
        const int porch = m.SyncTicks - m.PorchTick;
        return (porch - FilterSamplesToFall(porch_tone, 384) - m.RxRestartOffset) * columns;
    }
    if (m.ModeType != 3 && m.ModeType != 4 && m.ModeType != 5) return 0;
    const uint32_t sent = SentFirstPixel() != 0xFFFFFFFFu ? SentFirstPixel() : ui::GetPixel(0, 182);
    const uint16_t first = m.ModeType == 5 ? tx::PixelToneTable[static_cast<std::size_t>(Channel(sent, 1))]
                                           : uint16_t{519};
    const int step = m.ModeType == 3 && m.HalfChroma != 0 ? 2 : 1;
    const int late = core::kVisCodeTable[mode][4] - step * (FilterSamplesToFall(first, 383) + 13);
    return late * (m.HalfWidth != 0 ? 2 : 1);
}

// The level the demodulator gives for a steady tone of each sent value v in
// mode: edges every PixelToneTable[v] clock units through the edge timer, at
// the mode's PixelTime and PeriodOffset, the mean PixelLevel of the samples.
// The half-cycle parts divided by 8 before multiplying, PixelTime / 64 as the
// divisor and the table's PeriodOffset bend this curve by up to a dozen levels
// in some modes (brighter in SC-1 8 s and Robot b/w); it is the receiver's
// own scale, so the round trip compares against it.
inline std::array<uint8_t, 256> LevelCurve(int mode) {
    const core::ModeRecord& m = core::g_config.block.ModeTable[mode];
    const rx::DemodState saved = rx::g_demod;
    const rx::SampleSink saved_sink = rx::g_sample_sink;
    static long sum, count;
    rx::g_sample_sink = [] {
        const uint16_t v = rx::g_demod.sample_value;
        sum += (v == 0 || v == 512) ? 128 : (v > 336 ? 0 : (336 - v > 255 ? 255 : 336 - v));
        ++count;
    };
    std::array<uint8_t, 256> curve{};
    for (std::size_t v = 0; v < 256; ++v) {
        rx::g_demod = rx::DemodState{};
        rx::g_demod.SampleInterval = m.PixelTime == 0 ? 1 : m.PixelTime;
        rx::ResetDemodulator();
        rx::g_demod.PeriodOffset = m.PeriodOffset;
        const uint16_t d = tx::PixelToneTable[v];
        uint32_t t = 0;
        for (int e = 0; e < 1200; ++e) {
            if (e == 200) sum = count = 0;  // past the first edge and the filter's start
            const uint32_t next = t + d;
            if (next / 131072u != t / 131072u) rx::TickHandler();
            t = next;
            rx::EdgeTimer(static_cast<uint16_t>(0xFFFFu - (t & 0xFFFFu)));
        }
        curve[v] = static_cast<uint8_t>(count ? (sum + count / 2) / count : static_cast<long>(v));
    }
    rx::g_sample_sink = saved_sink;
    rx::g_demod = saved;
    return curve;
}

struct Errors {
    double mae[3] = {0, 0, 0};
    double mse = 0;  // mean squared error over the three channels
    long samples = 0;
    double Psnr() const { return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0; }
};

// Mean absolute error per channel of the RX-window against the TX-window,
// at the mode's resolution: half-width modes on column pairs (received
// columns 2n and 2n + 1 both show sent column 2n), DoubleRows modes on row
// pairs (received rows 2j and 2j + 1 both show one sent row), rows and
// columns where the receive algorithm places them (RowShift, ColumnShift),
// levels on the demodulator's own curve (LevelCurve) except in Robot colour,
// whose levels go through the colour conversions. The b/w modes send the
// luminance (3 R + 6 G + B) / 10. The header strip is skipped.
// rx_pixel(k, column) gives the received pixel; the window by default.
template <typename RxPixel>
Errors CompareWith(int mode, RxPixel rx_pixel) {
    const core::ModeRecord& m = core::g_config.block.ModeTable[mode];
    const bool half = m.HalfWidth != 0;
    const bool dbl = m.LineCount < 200;
    const bool bw = m.ModeType == 1;
    const int shift = RowShift(mode);
    const int dx = ColumnShift(mode);
    std::array<uint8_t, 256> curve{};
    if (m.ModeType == 6 || m.ModeType == 7)
        for (std::size_t v = 0; v < 256; ++v) curve[v] = static_cast<uint8_t>(v);
    else
        curve = LevelCurve(mode);
    Errors e;
    double sum[3] = {0, 0, 0};
    double sq = 0;
    for (int k = 0; k < 256; ++k) {
        if (dbl && (k & 1)) continue;
        const int sent = shift + k;
        if (sent < 20 || sent > 254) continue;
        for (int x = 0; x < 318; x += half ? 2 : 1) {
            if (x + dx < 0 || x + dx + 1 > 318) continue;
            const uint32_t a = ui::GetPixel(x, 182 + sent);
            const int y = (3 * Channel(a, 0) + 6 * Channel(a, 1) + Channel(a, 2)) / 10;
            for (int c = 0; c < 3; ++c) {
                const int want = curve[static_cast<std::size_t>(bw ? y : Channel(a, c))];
                const auto add = [&](uint32_t got) {
                    const int d = want - Channel(got, c);
                    sum[c] += std::abs(d);
                    sq += static_cast<double>(d * d);
                };
                add(rx_pixel(k, x + dx));
                if (half) add(rx_pixel(k, x + dx + 1));
                if (dbl) add(rx_pixel(k + 1, x + dx));
            }
            e.samples += 1 + (half ? 1 : 0) + (dbl ? 1 : 0);
        }
    }
    for (int c = 0; c < 3; ++c) e.mae[c] = e.samples ? sum[c] / static_cast<double>(e.samples) : 999.0;
    e.mse = e.samples ? sq / (3.0 * static_cast<double>(e.samples)) : 255.0 * 255.0;
    return e;
}

inline Errors CompareWindow(int mode) {
    return CompareWith(mode, [](int k, int x) { return WindowAtEnd(k, x); });
}

// The newest kept stack picture against the RX-window at the picture's end, on the rows the
// comparison above uses: number of pixels that differ.
inline long StackDifferences(int mode) {
    const store::ReceivedPictureStack& s = store::g_stack.stack;
    if (s.count == store::kStackNotAvailable || s.count == 0) return -1;
    const uint16_t block = s.handles[s.count - 1];
    const int bpp = ui::g_video.BytesPerPixel;
    std::vector<uint8_t> row(static_cast<std::size_t>(320 * bpp));
    long differ = 0;
    for (int k = 0; k < 256; ++k) {
        const int sent = RowShift(mode) + k;
        if (sent < 20 || sent > 254) continue;
        store::XmsRead(row.data(), block, store::PictureRowOffset(k), static_cast<uint32_t>(row.size()));
        for (int x = 0; x < 319; ++x)
            if (ui::UnpackPixel(&row[static_cast<std::size_t>(x * bpp)]) != WindowAtEnd(k, x)) ++differ;
    }
    return differ;
}

}  // namespace rt
