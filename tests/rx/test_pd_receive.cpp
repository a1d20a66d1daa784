// The PD receive path: all seven PD modes sent by the transmitter and
// received at full resolution after a VIS switch from Martin, Scottie and
// Robot start modes; PD 120 and PD 180 through white noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/pd_modes.h"
#include "round_trip_harness.h"
#include "rx/pd_decoder.h"
#include "tx/encoder.h"

namespace {

// Smooth in both directions, each channel different (slopes of at most
// about 2 levels per pixel at PD 50's size, less at the larger ones).
tx::PdPicture PdTestPicture(int pd) {
    tx::PdPicture p;
    p.width = core::kPdModes[pd].width;
    p.height = core::kPdModes[pd].height;
    p.rgb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
    const double sx = 320.0 / p.width, sy = 256.0 / p.height;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint8_t* q = &p.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 3];
            const double u = x * sx, v = y * sy;
            q[0] = static_cast<uint8_t>(128 + 90 * std::sin(u / 50.0 + v / 60.0));
            q[1] = static_cast<uint8_t>(128 + 90 * std::cos(v / 40.0 + u / 100.0));
            q[2] = static_cast<uint8_t>(128 + 90 * std::sin((u - v) / 45.0));
        }
    return p;
}

// The PD transmission, then the start of a second one (leader and header)
// so the picture ends as a real one does.
std::vector<float> SendPd(int pd, const tx::PdPicture& picture, int rate) {
    tx::ResetEncoder();
    tx::g_enc.pd = pd;
    tx::g_enc.pd_picture = &picture;
    std::vector<int16_t> s;
    const bool ok = tx::RenderToSamples(rate, s);
    tx::g_enc.pd = -1;
    tx::g_enc.pd_picture = nullptr;
    if (!ok) return {};
    std::vector<float> f;
    const std::size_t header = static_cast<std::size_t>(rate) * 13 / 10;
    f.reserve(s.size() + header);
    for (int16_t v : s) f.push_back(static_cast<float>(v) / 32768.0f);
    for (std::size_t i = 0; i < header && i < s.size(); ++i) f.push_back(static_cast<float>(s[i]) / 32768.0f);
    return f;
}

// The full-resolution picture and the RX-window as they were when the
// received picture ended.
struct Ended {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0, rows = 0;
    std::vector<uint32_t> window;
    int count = 0;
};
Ended& Shot() {
    static Ended e;
    return e;
}
void TakeShot(rx::PictureEnd, uint16_t last_row) {
    if (last_row <= 200) return;
    Ended& e = Shot();
    ++e.count;
    const uint8_t* p = rx::PdPicture(&e.width, &e.height, &e.rows);
    e.rgb.assign(p, p + static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.height) * 3);
    e.window.assign(256 * 319, 0);
    for (int k = 0; k < 256; ++k)
        for (int x = 0; x < 319; ++x) e.window[static_cast<std::size_t>(k * 319 + x)] = ui::GetPixel(321 + x, 182 + k);
}

void ReceivePd(const std::vector<float>& f, int rate, int start_mode) {
    core::g_config.live.CurrentMode = static_cast<uint16_t>(start_mode);
    core::g_config.live.OptionFlags = static_cast<uint16_t>(core::g_config.live.OptionFlags | core::opt::VisDetect);
    Shot() = Ended{};
    rx::g_picture_hooks.ended = &TakeShot;
    rx::StartReceiver();
    platform::FilterSetting fs;
    rx::BeginFeed(rate, fs);
    rx::FeedReceiver(f.data(), f.size());
    rx::EndFeed();
}

struct PdErrors {
    double mae[3] = {0, 0, 0};
    double psnr = 0;  // dB, all three channels
    int dx = 0;       // the column shift that fits best
};

// Mean absolute error per channel (and the PSNR) of the received
// full-resolution picture against the sent one in rows [ylo, yhi), at the
// column shift within +-16 pixels that fits best; from row 4 on (the first
// pair's sync is the header's stop bit, its first pixels pass before the
// sync's end is known).
PdErrors Compare(const tx::PdPicture& sent, int ylo = 4, int yhi = 100000) {
    PdErrors best;
    const Ended& shot = Shot();
    const int w = shot.width, h = shot.height;
    const uint8_t* got = shot.rgb.data();
    double best_sum = 1e300;
    if (shot.rgb.empty() || w != sent.width || h != sent.height || shot.rows != h) {
        for (double& m : best.mae) m = 999;
        return best;
    }
    for (int dx = -16; dx <= 16; ++dx) {
        double sum[3] = {0, 0, 0}, square = 0;
        long n = 0;
        for (int y = ylo; y < std::min(h, yhi); ++y)
            for (int x = 16; x < w - 16; ++x) {
                const std::size_t a = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3;
                const std::size_t b = static_cast<std::size_t>(static_cast<long>(a) + 3 * dx);
                for (std::size_t c = 0; c < 3; ++c) {
                    const int d = static_cast<int>(sent.rgb[a + c]) - static_cast<int>(got[b + c]);
                    sum[c] += std::abs(d);
                    square += d * d;
                }
                ++n;
            }
        if (sum[0] + sum[1] + sum[2] < best_sum) {
            best_sum = sum[0] + sum[1] + sum[2];
            for (int c = 0; c < 3; ++c) best.mae[c] = sum[c] / static_cast<double>(n);
            best.psnr = 10.0 * std::log10(255.0 * 255.0 * 3.0 * static_cast<double>(n) / std::max(square, 1.0));
            best.dx = dx;
        }
    }
    return best;
}

// The Robot colour modes' bound (colour differences in steps of 14/10 and
// 18/10 levels, a sample straddling two elements, the filter's lag); PD
// sends each difference as the mean of two rows, worth under 2.5 levels more
// on the smooth picture's rows: the design's 11. PD 120's elements (190 us)
// are shorter than a half-period of black: each sample's mean half-period
// rests on one or two half-periods in the edge timer's steps of 8 clock
// units, some 5 levels either way at white before the colour differences'
// 1.4 and 1.8: the bound it reaches is 13.
double Bound(int pd) { return core::kPdModes[pd].pixel_us < 250 ? 13.0 : 11.0; }

void ExpectSteadyColumns(const tx::PdPicture& sent, int whole) {
    // Nothing drifts or jumps down the picture: every band of 64 rows fits
    // at the whole picture's shift, within a column.
    for (int y = 4; y + 64 <= sent.height; y += 64)
        EXPECT_LE(std::abs(Compare(sent, y, y + 64).dx - whole), 1) << "rows " << y << " on";
}

// The RX-window at the picture's end against the full-resolution picture:
// PD 50 and PD 90 row for row (their first 319 columns); the others averaged
// down to the largest size of their aspect inside 319 x 256, centred in grey
// margins. The stack keeps the window's picture row for row.
void ExpectWindowFitted(int pd) {
    const Ended& e = Shot();
    const int H = e.height;
    int W = e.width, w = W, h = H;
    if (W > 320 || H > 256) {
        w = 319 * H <= 256 * W ? 319 : (W * 256 + H / 2) / H;
        h = 319 * H <= 256 * W ? (H * 319 + W / 2) / W : 256;
    }
    if (w == 320) W = w = 319;  // the window's 319 columns of a 320-pixel row, one for one
    const int x0 = (319 - w) / 2, y0 = (256 - h) / 2;
    long off = 0, margin = 0;
    for (int k = 0; k < 256; ++k)
        for (int x = 0; x < 319; ++x) {
            const uint32_t got = e.window[static_cast<std::size_t>(k * 319 + x)];
            if (k < y0 || k >= y0 + h || x < x0 || x >= x0 + w) {
                if (got != 0x808080u) ++margin;
                continue;
            }
            // The source rectangle this pixel covers.
            const int r0 = (k - y0) * H / h, r1 = std::max(r0 + 1, (k - y0 + 1) * H / h);
            const int c0 = (x - x0) * W / w, c1 = std::max(c0 + 1, (x - x0 + 1) * W / w);
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int r = r0; r < r1; ++r)
                    for (int q = c0; q < c1; ++q)
                        sum += e.rgb[(static_cast<std::size_t>(r) * static_cast<std::size_t>(e.width) + static_cast<std::size_t>(q)) * 3 + static_cast<std::size_t>(c)];
                const double mean = sum / ((r1 - r0) * (c1 - c0));
                if (std::fabs(mean - rt::Channel(got, c)) > 1.0) ++off;
            }
        }
    EXPECT_EQ(off, 0) << core::kPdModes[pd].tool;
    EXPECT_EQ(margin, 0) << core::kPdModes[pd].tool;
    if (pd <= 1) EXPECT_EQ(w * 1000 + h, 319 * 1000 + 256);
    else EXPECT_NEAR(static_cast<double>(w) / h, static_cast<double>(W) / H, 0.01);

    const store::ReceivedPictureStack& st = store::g_stack.stack;
    ASSERT_GE(st.count, 1);
    ASSERT_NE(st.count, store::kStackNotAvailable);
    const int bpp = ui::g_video.BytesPerPixel;
    std::vector<uint8_t> row(static_cast<std::size_t>(320 * bpp));
    long differ = 0;
    for (int k = 0; k < 256; ++k) {
        store::XmsRead(row.data(), st.handles[st.count - 1], store::PictureRowOffset(k), static_cast<uint32_t>(row.size()));
        for (int x = 0; x < 319; ++x)
            if (ui::UnpackPixel(&row[static_cast<std::size_t>(x * bpp)]) != e.window[static_cast<std::size_t>(k * 319 + x)]) ++differ;
    }
    EXPECT_EQ(differ, 0) << core::kPdModes[pd].tool;
}

TEST(PdReceive, AllSevenAtFullResolutionAfterAVisSwitch) {
    constexpr int kRate = 48000;
    std::printf("PD mode, start mode: mean absolute error R G B, column shift\n");
    for (int pd = 0; pd < core::kPdModeCount; ++pd) {
        const tx::PdPicture sent = PdTestPicture(pd);
        for (int start : {0, 11, 22}) {
            SCOPED_TRACE(::testing::Message() << core::kPdModes[pd].tool << " from mode " << start);
            rt::FreshStation();
            const std::vector<float> audio = SendPd(pd, sent, kRate);
            ASSERT_FALSE(audio.empty());
            ReceivePd(audio, kRate, start);
            ASSERT_EQ(Shot().count, 1);
            EXPECT_EQ(Shot().width, core::kPdModes[pd].width);
            EXPECT_EQ(Shot().height, core::kPdModes[pd].height);
            const PdErrors e = Compare(sent);
            std::printf("  %-6s %2d %6.2f %6.2f %6.2f %+d\n", core::kPdModes[pd].tool, start, e.mae[0], e.mae[1],
                        e.mae[2], e.dx);
            for (int c = 0; c < 3; ++c) EXPECT_LE(e.mae[c], Bound(pd)) << "channel " << c;
            if (start == 0) {
                ExpectSteadyColumns(sent, e.dx);
                ExpectWindowFitted(pd);
            }
            // The picture ended at the next header and is in the stack; the
            // station's mode is the PD one, the design mode it replaced kept.
            EXPECT_EQ(core::g_config.live.CurrentMode, core::PdStationMode(pd));
            EXPECT_EQ(core::g_config.live.DesignMode, start);
            EXPECT_EQ(store::g_stack.stack.count, 1);
            rx::StopReceiver();
        }
    }
}

// At 10 dB in 2500 Hz the PSNR reached is about 18 dB (PD 120 17.7, PD 180
// 18.1): the edge timer's noise on elements of 190 and 286 us, the colour
// differences' 1.4 and 1.8 on top, as the design's Robot 36 loses some 4 dB
// against Martin M1 at the same noise. The bound is 1 dB under.
TEST(PdReceive, SpaceStationModesThroughWhiteNoise) {
    constexpr int kRate = 48000;
    std::printf("PD mode at 10 dB in 2500 Hz: PSNR, mean absolute error R G B\n");
    for (int pd : {2, 4}) {
        SCOPED_TRACE(core::kPdModes[pd].tool);
        const tx::PdPicture sent = PdTestPicture(pd);
        rt::FreshStation();
        std::vector<float> audio = SendPd(pd, sent, kRate);
        ASSERT_FALSE(audio.empty());
        rt::AddNoise(audio, kRate, 10.0, 0x5EED0000u + static_cast<uint64_t>(pd));
        ReceivePd(audio, kRate, 0);
        ASSERT_EQ(Shot().count, 1);
        const PdErrors e = Compare(sent);
        std::printf("  %-6s %5.1f dB %6.2f %6.2f %6.2f %+d\n", core::kPdModes[pd].tool, e.psnr, e.mae[0], e.mae[1],
                    e.mae[2], e.dx);
        EXPECT_GE(e.psnr, 17.0);
        rx::StopReceiver();
    }
}

}  // namespace
