// The PD receive path: all seven PD modes sent by the transmitter and
// received at full resolution after a VIS switch from Martin, Scottie and
// Robot start modes, the RX-window and the stack; PD 120 and PD 180 through
// white noise; transmissions at the published times (column placement, a
// pair structure broken mid-picture); hostile PD records; headers cut short.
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

// The column shifts Compare tries: the transmitter puts every tone at its
// published time and the receiver lands a clean picture within a column of
// its own (0 or +1 in all seven); white noise at 10 dB moves the best fit of
// the smooth test picture by up to 3.
constexpr int kColumnSearch = 4;

// Mean absolute error per channel (and the PSNR) of the received
// full-resolution picture against the sent one in rows [ylo, yhi), at the
// column shift within kColumnSearch pixels that fits best; from row 4 on (the
// first pair's sync is the header's stop bit, its first pixels pass before the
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
    for (int dx = -kColumnSearch; dx <= kColumnSearch; ++dx) {
        double sum[3] = {0, 0, 0}, square = 0;
        long n = 0;
        for (int y = ylo; y < std::min(h, yhi); ++y)
            for (int x = kColumnSearch; x < w - kColumnSearch; ++x) {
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
// on the smooth picture's rows: the design's 11, for PD 120's 190 us elements
// (shorter than a half-period of black) as for the others.
constexpr double kBound = 11.0;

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
            for (int c = 0; c < 3; ++c) EXPECT_LE(e.mae[c], kBound) << "channel " << c;
            EXPECT_LE(std::abs(e.dx), 1);  // the columns where they were sent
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

// At 10 dB in 2500 Hz the PSNR reached is 25 to 27 dB (PD 120 25.2, PD 180
// 27.0): the front end's loop narrowed over four PD elements, and each scan
// smoothed where it is flat by as much as the noise measured on the syncs
// explains. The bound is a little under PD 120's.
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
        EXPECT_GE(e.psnr, 24.5);
        rx::StopReceiver();
    }
}

// Upright bars 40 columns wide, red and blue in turn (every scan steps).
tx::PdPicture PdBars(int pd) {
    tx::PdPicture p;
    p.width = core::kPdModes[pd].width;
    p.height = core::kPdModes[pd].height;
    p.rgb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint8_t* q = &p.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 3];
            const bool red = (x / 40) % 2 == 0;
            q[0] = red ? 210 : 40;
            q[1] = 60;
            q[2] = red ? 40 : 210;
        }
    return p;
}

// The received bars: per channel, the columns a step takes from a quarter
// to three quarters of its height (the mean over the bar edges of the
// column profile, itself the mean of all rows: the noise averages out), and
// the spread of single pixels about their column's mean inside the bars.
struct BarShape {
    double rise[3] = {0, 0, 0};
    double spread[3] = {0, 0, 0};
};
BarShape MeasureBars() {
    BarShape b;
    const Ended& e = Shot();
    const int w = e.width, h = e.height;
    for (int c = 0; c < 3; ++c) {
        std::vector<double> column(static_cast<std::size_t>(w), 0.0);
        for (int y = 4; y < h; ++y)
            for (int x = 0; x < w; ++x)
                column[static_cast<std::size_t>(x)] += e.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)];
        for (double& v : column) v /= h - 4;
        int edges = 0;
        for (int x0 = 40; x0 + 40 < w; x0 += 40) {
            const double lo = column[static_cast<std::size_t>(x0 - 20)], hi = column[static_cast<std::size_t>(x0 + 20)];
            auto crossing = [&](double level) {
                for (int x = x0 - 15; x < x0 + 15; ++x) {
                    const double a = column[static_cast<std::size_t>(x)] - level, d = column[static_cast<std::size_t>(x + 1)] - level;
                    if ((a <= 0) != (d <= 0)) return x + a / (a - d);
                }
                return 0.0;
            };
            b.rise[c] += std::fabs(crossing(lo + 0.75 * (hi - lo)) - crossing(lo + 0.25 * (hi - lo)));
            ++edges;
        }
        b.rise[c] /= edges;
        double square = 0;
        long n = 0;
        for (int y = 4; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (x % 40 < 10 || x % 40 >= 30) continue;
                const double d = e.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)] - column[static_cast<std::size_t>(x)];
                square += d * d;
                ++n;
            }
        b.spread[c] = std::sqrt(square / static_cast<double>(n));
    }
    return b;
}

// In noise the flat parts of a scan are smoothed and its steps kept: PD 120's
// red and blue bars at 10 dB (green has no step), and inside the bars the
// noise held down; a clean picture is left as it is.
TEST(PdReceive, NoiseIsSmoothedWhereThePictureIsFlatAndStepsStaySharp) {
    constexpr int kRate = 48000;
    const int pd = 2;
    const tx::PdPicture sent = PdBars(pd);
    BarShape shape[2];
    for (int noisy = 0; noisy < 2; ++noisy) {
        rt::FreshStation();
        std::vector<float> audio = SendPd(pd, sent, kRate);
        ASSERT_FALSE(audio.empty());
        if (noisy) rt::AddNoise(audio, kRate, 10.0, 0xBA450000u);
        ReceivePd(audio, kRate, 0);
        ASSERT_EQ(Shot().count, 1);
        shape[noisy] = MeasureBars();
        std::printf("  %s: rise R G B %.2f %.2f %.2f columns, spread %.1f %.1f %.1f\n", noisy ? "10 dB" : "clean",
                    shape[noisy].rise[0], shape[noisy].rise[1], shape[noisy].rise[2], shape[noisy].spread[0],
                    shape[noisy].spread[1], shape[noisy].spread[2]);
        rx::StopReceiver();
    }
    // Measured: clean, the steps rise over 1.7 columns. At 10 dB the narrowed
    // loop alone makes that 4.1 and leaves a spread of 16.9, 13.4 and 19.6
    // levels in the bars; smoothed where flat, the steps take 4.3 and the
    // spread is 13.7, 11.1, 15.7; a plain mean over the same samples would
    // make the steps 4.6 and 4.8.
    const double most_spread[3] = {15.0, 12.5, 17.0};
    for (int c : {0, 2}) EXPECT_LE(shape[1].rise[c], shape[0].rise[c] + 2.8) << "channel " << c;
    for (int c = 0; c < 3; ++c) {
        EXPECT_LE(shape[0].spread[c], 1.0) << "channel " << c;
        EXPECT_LE(shape[1].spread[c], most_spread[c]) << "channel " << c;
    }
}

}  // namespace

namespace {

// A PD transmission synthesised at the published times exactly (no
// transmitter pipeline): a phase-continuous tone, frequency by segment.
struct Synth {
    int rate = 48000;
    double phase = 0;
    std::vector<float> out;
    void Tone(double hz, double us) {
        end_us += us;
        const auto until = static_cast<std::size_t>(std::llround(end_us * 1e-6 * rate));
        while (out.size() < until) {
            out.push_back(static_cast<float>(0.5 * std::sin(phase)));
            phase += 2 * M_PI * hz / rate;
        }
    }
    std::size_t Elapsed() const { return out.size(); }
    double end_us = 0;
    void Vis(uint8_t code) {
        Tone(1900, 300000);
        Tone(1200, 10000);
        Tone(1900, 300000);
        Tone(1200, 30000);
        int ones = 0;
        for (int b = 0; b < 8; ++b) {
            const int bit = b < 7 ? (code >> b) & 1 : ones & 1;
            ones += bit;
            Tone(bit ? 1100 : 1300, 30000);
        }
        Tone(1200, 30000);
    }
    static double Level(uint8_t v) { return 1500.0 + v * 800.0 / 255.0; }
};

// Lines of picture p in PD mode pd; skip_sync lines sent with porch tone in
// place of their sync; cut_line without its last scan.
std::vector<float> SynthPd(int pd, const tx::PdPicture& p, std::vector<int> skip_sync = {}, int cut_line = -1) {
    const core::PdMode& m = core::kPdModes[pd];
    Synth s;
    s.Vis(m.vis);
    const std::size_t w = m.width;
    std::vector<uint8_t> scans(4 * w);
    for (int n = 0; n < m.height / 2; ++n) {
        const bool skip = std::find(skip_sync.begin(), skip_sync.end(), n) != skip_sync.end();
        s.Tone(skip ? 1500 : 1200, core::kPdSyncUs);
        s.Tone(1500, core::kPdPorchUs);
        const uint8_t* even = &p.rgb[static_cast<std::size_t>(2 * n) * w * 3];
        const uint8_t* odd = even + w * 3;
        for (std::size_t x = 0; x < w; ++x) {
            const uint8_t* a = even + 3 * x;
            const uint8_t* b = odd + 3 * x;
            const uint8_t y0 = tx::Luminance(a[0], a[1], a[2]), y1 = tx::Luminance(b[0], b[1], b[2]);
            scans[x] = y0;
            scans[w + x] = static_cast<uint8_t>((tx::ChromaValue(a[0], y0, 14) + tx::ChromaValue(b[0], y1, 14)) / 2);
            scans[2 * w + x] = static_cast<uint8_t>((tx::ChromaValue(a[2], y0, 18) + tx::ChromaValue(b[2], y1, 18)) / 2);
            scans[3 * w + x] = y1;
        }
        const std::size_t count = n == cut_line ? 3 * w : 4 * w;
        for (std::size_t k = 0; k < count; ++k) s.Tone(Synth::Level(scans[k]), m.pixel_us);
    }
    s.Tone(1900, 300000);
    return s.out;
}

// Exact times place the columns where they belong: the grid follows the
// sync's end as the receive chain hears it, less the lead of its picture
// tones, so a published-time transmission lands within a column of its own.
TEST(PdReceive, PublishedTimesLandOnTheirColumns) {
    for (int pd : {0, 2, 5}) {
        SCOPED_TRACE(core::kPdModes[pd].tool);
        const tx::PdPicture sent = PdTestPicture(pd);
        rt::FreshStation();
        ReceivePd(SynthPd(pd, sent), 48000, 0);
        ASSERT_EQ(Shot().count, 1);
        const PdErrors e = Compare(sent);
        std::printf("  %-6s %6.2f %6.2f %6.2f %+d\n", core::kPdModes[pd].tool, e.mae[0], e.mae[1], e.mae[2], e.dx);
        EXPECT_LE(std::abs(e.dx), 1);
        for (int c = 0; c < 3; ++c) EXPECT_LE(e.mae[c], kBound) << "channel " << c;
        rx::StopReceiver();
    }
}

// The pair structure broken mid-picture: three syncs missing (the grid runs
// free over them), then a line cut short by a scan (the next syncs come a
// quarter line early: the grid moves to them once two agree): the picture
// ends, and below the break its rows are the ones sent again.
TEST(PdReceive, APairStructureBrokenMidPictureRecovers) {
    const int pd = 4;  // PD 180
    const tx::PdPicture sent = PdTestPicture(pd);
    rt::FreshStation();
    ReceivePd(SynthPd(pd, sent, {40, 41, 42}, 100), 48000, 0);
    ASSERT_EQ(Shot().count, 1);
    EXPECT_EQ(Shot().rows, sent.height);
    const PdErrors before = Compare(sent, 4, 200);
    for (int c = 0; c < 3; ++c) EXPECT_LE(before.mae[c], kBound) << "channel " << c;
    const PdErrors after = Compare(sent, 212, sent.height);
    for (int c = 0; c < 3; ++c) EXPECT_LE(after.mae[c], kBound) << "channel " << c;
    EXPECT_LE(std::abs(after.dx - before.dx), 1);
    rx::StopReceiver();
}

}  // namespace

namespace {

// Hostile PD records (a test binds its own table; the built-in one is fixed):
// sizes and pixel times of nothing, one, odd and the most the fields hold.
// The receiver keeps every index inside its buffers and the picture's size
// inside the largest PD picture; the header is followed by a real PD 50
// transmission, noise and silence; the whole feed ends.
TEST(PdReceive, HostileRecordsStayInsideTheBuffers) {
    struct Case {
        uint16_t width, height;
        uint32_t pixel_us;
    };
    const Case cases[] = {
        {0, 0, 0},         {1, 1, 1},          {65535, 65535, 0xFFFFFFFFu}, {320, 3, 49},
        {801, 617, 5001},  {799, 615, 50},     {2, 65535, 286},             {65535, 2, 286},
    };
    const tx::PdPicture sent = PdTestPicture(0);
    rt::FreshStation();
    std::vector<float> audio = SendPd(0, sent, 11025);
    std::vector<float> noise(11025 * 3, 0.0f);
    noise[0] = 0.5f;
    rt::AddNoise(noise, 11025, 0.0, 77);
    audio.insert(audio.end(), noise.begin(), noise.end());
    audio.resize(audio.size() + 11025 * 2, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " at " << c.pixel_us << " us");
        core::PdMode table[core::kPdModeCount];
        for (int i = 0; i < core::kPdModeCount; ++i) {
            table[i] = core::kPdModes[i];
            table[i].width = c.width;
            table[i].height = c.height;
            table[i].pixel_us = c.pixel_us;
        }
        rt::FreshStation();
        rx::g_pd_rx.table = table;
        ReceivePd(audio, 11025, 0);
        int w = 0, h = 0, rows = 0;
        const uint8_t* p = rx::PdPicture(&w, &h, &rows);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(w, 1);
        EXPECT_LE(w, rx::kPdMaxWidth);
        EXPECT_GE(h, 2);
        EXPECT_LE(h, rx::kPdMaxHeight);
        EXPECT_LE(rows, h);
        EXPECT_LE(rx::g_pd_rx.window_rows, 256);
        rx::StopReceiver();
        rx::g_pd_rx.table = nullptr;
    }
}

// PD headers cut short: the header's stop bit never followed by a sync
// (silence, a tone, noise), and a header broken off in its bits. The PD path
// gives up its wait or runs on over nothing (the stop bit looks like a
// line's sync); the Martin M1 header after it takes over, heard in the PD
// path's short samples too, and its picture is received whole.
TEST(PdReceive, HeadersCutShortLeaveTheNextPictureWhole) {
    constexpr int kRate = 22050;
    const tx::PdPicture sent = PdTestPicture(2);
    rt::FreshStation();
    const std::vector<float> pd = SendPd(2, sent, kRate);
    // The header ends with the stop bit: 0.91 s after the start; the bits
    // begin at 0.64 s.
    const auto header = static_cast<std::size_t>(kRate * 0.91);
    const auto in_bits = static_cast<std::size_t>(kRate * 0.73);
    rt::FreshStation();
    rt::PaintTestPicture();
    const std::vector<float> m1 = rt::Send(0, kRate);
    struct Case {
        const char* what;
        std::size_t keep;
        int after;  // 0 silence, 1 a 1900 Hz tone, 2 noise
    };
    const Case cases[] = {{"stop bit then silence", header, 0},
                          {"stop bit then a tone", header, 1},
                          {"stop bit then noise", header, 2},
                          {"broken off in its bits", in_bits, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> audio(pd.begin(), pd.begin() + static_cast<long>(c.keep));
        const std::size_t gap = kRate * 2;
        for (std::size_t n = 0; n < gap; ++n)
            audio.push_back(c.after == 1 ? static_cast<float>(0.5 * std::sin(2 * M_PI * 1900.0 * static_cast<double>(n) / kRate)) : 0.0f);
        if (c.after == 2) {
            std::vector<float> noise(gap, 0.0f);
            noise[0] = 0.5f;
            rt::AddNoise(noise, kRate, 0.0, 99);
            std::copy(noise.begin(), noise.end(), audio.end() - static_cast<long>(gap));
        }
        audio.insert(audio.end(), m1.begin(), m1.end());
        rt::FreshStation();
        rt::PaintTestPicture();
        rt::Receive(audio, kRate, 11, true);
        EXPECT_EQ(core::g_config.live.CurrentMode, 0);
        EXPECT_FALSE(rx::PdActive());
        EXPECT_EQ(store::g_stack.stack.count, 1);
        const rt::Errors e = rt::CompareWindow(0);
        for (int ch = 0; ch < 3; ++ch) EXPECT_LE(e.mae[ch], 8.0) << "channel " << ch;
        rx::StopReceiver();
    }
}

}  // namespace
