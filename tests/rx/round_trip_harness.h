// Round trips for the receiver tests: a picture sent by the station's own
// transmitter into samples, seeded noise, the samples received through the
// comparator, the receiver and the display pump, and the comparison of the
// RX-window (and the stack) with the TX-window at the mode's resolution.
#pragma once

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

// The transmission of the TX-window in mode, followed by the start of a second
// one (its leader and VIS header), so the picture ends as a real one does.
inline std::vector<float> Send(int mode, int rate) {
    core::g_config.live.CurrentMode = static_cast<uint16_t>(mode);
    std::vector<int16_t> s;
    if (!tx::RenderToSamples(rate, s)) return {};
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

// Receives the samples from start_mode with VIS detection on.
inline void Receive(const std::vector<float>& f, int rate, int start_mode, bool filter) {
    core::g_config.live.CurrentMode = static_cast<uint16_t>(start_mode);
    core::g_config.live.OptionFlags = static_cast<uint16_t>(core::g_config.live.OptionFlags | core::opt::VisDetect);
    Snapshot().clear();
    rx::g_picture_hooks.ended = &TakeSnapshot;
    rx::StartReceiver();
    platform::FilterSetting fs;
    fs.enabled = filter;
    rx::BeginFeed(rate, fs);
    rx::FeedReceiver(f.data(), f.size());
    rx::EndFeed();
}

// The transmitted row that received row k shows, from the senders' row
// sequences and the receiver's line counting: Martin sends 0, LSTEP, ...;
// Scottie's first line has no sync before it, so row r lands on r + 1; SC-2
// starts at LSTEP; the b/w senders at first + LSTEP (first 13 for Robot);
// Robot colour at 13 + LSTEP.
inline int RowShift(int mode) {
    const core::ModeRecord& m = core::g_config.block.ModeTable[mode];
    const int lstep = m.LineCount <= 128 ? 2 : 1;
    switch (m.ModeType) {
        case 4: return 0;
        case 5: return -1;
        case 3: return lstep;
        case 1: return (mode >= 16 && mode <= 19 ? 13 : 0) + lstep;
        default: return 13 + lstep;
    }
}

struct Errors {
    double mae[3] = {0, 0, 0};
    long samples = 0;
};

// Mean absolute error per channel of the RX-window against the TX-window,
// at the mode's resolution: half-width modes on column pairs (received
// columns 2n and 2n + 1 both show sent column 2n), DoubleRows modes on row
// pairs (received rows 2j and 2j + 1 both show one sent row). The b/w modes
// send the luminance (3 R + 6 G + B) / 10. The header strip is skipped.
// rx_row(k, column) gives the received pixel; the window by default.
template <typename RxPixel>
Errors CompareWith(int mode, RxPixel rx_pixel) {
    const core::ModeRecord& m = core::g_config.block.ModeTable[mode];
    const bool half = m.HalfWidth != 0;
    const bool dbl = m.LineCount < 200;
    const bool bw = m.ModeType == 1;
    const int shift = RowShift(mode);
    Errors e;
    double sum[3] = {0, 0, 0};
    for (int k = 0; k < 256; ++k) {
        if (dbl && (k & 1)) continue;
        const int sent = shift + k;
        if (sent < 20 || sent > 254) continue;
        for (int x = 0; x < 318; x += half ? 2 : 1) {
            const uint32_t a = ui::GetPixel(x, 182 + sent);
            const int y = (3 * Channel(a, 0) + 6 * Channel(a, 1) + Channel(a, 2)) / 10;
            for (int c = 0; c < 3; ++c) {
                const int want = bw ? y : Channel(a, c);
                sum[c] += std::abs(want - Channel(rx_pixel(k, x), c));
                if (half) sum[c] += std::abs(want - Channel(rx_pixel(k, x + 1), c));
                if (dbl) sum[c] += std::abs(want - Channel(rx_pixel(k + 1, x), c));
            }
            e.samples += 1 + (half ? 1 : 0) + (dbl ? 1 : 0);
        }
    }
    for (int c = 0; c < 3; ++c) e.mae[c] = e.samples ? sum[c] / static_cast<double>(e.samples) : 999.0;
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
