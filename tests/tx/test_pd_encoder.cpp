// The PD modes' element streams: the VIS byte, one sync per line pair with
// each line period within one clock unit of the published time (also at a
// calibrated clock), the scan order Y(even) R-Y B-Y Y(odd) with the two rows'
// colour differences averaged, and a picture of the wrong size sent grey;
// in the rendered sound (square and sine), sync, porch and picture at their
// published times, and the design's modes where the pipeline puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/pd_modes.h"
#include "tx/encoder.h"
#include "tx/tone_tables.h"
#include "tx/transmit.h"
#include "tx_fixture.h"

namespace {

using txtest::Element;

struct Published {
    const char* name;
    int vis, width, height;
    double line_ms;
};
constexpr Published kPublished[] = {
    {"pd50", 93, 320, 256, 388.16},   {"pd90", 99, 320, 256, 703.04},    {"pd120", 95, 640, 496, 508.48},
    {"pd160", 98, 512, 400, 804.416}, {"pd180", 96, 640, 496, 754.24},   {"pd240", 97, 640, 496, 1000.00},
    {"pd290", 94, 800, 616, 937.28},
};

// Even row pair n: a red, odd: a blue, both changing with n.
tx::PdPicture PairPicture(int w, int h) {
    tx::PdPicture p;
    p.width  = w;
    p.height = h;
    p.rgb.resize(static_cast<std::size_t>(w * h * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p.rgb[static_cast<std::size_t>((y * w + x) * 3)];
            const int n = y / 2;
            if (y % 2 == 0) {
                px[0] = 200; px[1] = static_cast<uint8_t>(40 + n % 100); px[2] = static_cast<uint8_t>(x % 64);
            } else {
                px[0] = static_cast<uint8_t>(x % 50); px[1] = 40; px[2] = static_cast<uint8_t>(200 - n % 100);
            }
        }
    return p;
}

std::vector<Element> PdStream(int pd, const tx::PdPicture& picture) {
    txtest::ResetStation(0);
    tx::g_enc.pd         = pd;
    tx::g_enc.pd_picture = &picture;
    return txtest::ElementStream();
}

uint8_t VisOf(const std::vector<Element>& s) {
    uint8_t v = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (s[650 + 25 + 650 + 65 + static_cast<std::size_t>(bit) * 65].tone == tx::kTone1100)
            v = static_cast<uint8_t>(v | (1 << bit));
    return v;
}

// When each element is heard: the tone pipeline starts element j's tone at the
// deadline of the request two calls later, its deadlines primed two header
// units (mode 0's pixel time) back. The audio test below holds this against
// the rendered sound.
std::vector<uint64_t> HeardTimes(const std::vector<Element>& s) {
    const std::vector<uint64_t> t = txtest::ElementTimes(s);
    const uint64_t unit           = core::g_config.block.ModeTable[0].PixelTime;
    std::vector<uint64_t> h;
    for (std::size_t j = 0; j + 2 < t.size(); ++j) h.push_back(t[j + 2] - 2 * unit);
    return h;
}

TEST(PdEncoder, VisAndLinePeriodsOfAllSeven) {
    for (int pd = 0; pd < core::kPdModeCount; ++pd) {
        const Published& p = kPublished[pd];
        SCOPED_TRACE(p.name);
        ASSERT_EQ(core::PdModeOfName(p.name), pd);
        const tx::PdPicture picture = PairPicture(p.width, p.height);
        const std::vector<Element> s = PdStream(pd, picture);
        int ones = 0;
        for (int b = 0; b < 7; ++b) ones += (p.vis >> b) & 1;
        EXPECT_EQ(VisOf(s), p.vis | ((ones & 1) << 7));
        const std::size_t per_line = 20 + 2 + 4 * static_cast<std::size_t>(p.width);
        ASSERT_EQ(s.size(), txtest::kVisElements + per_line * static_cast<std::size_t>(p.height / 2));
        const std::vector<uint64_t> t = HeardTimes(s);
        // The header's elements are heard at their own times.
        EXPECT_EQ(t[txtest::kVisElements], txtest::ElementTimes(s)[txtest::kVisElements]);
        const double exact = p.line_ms * 2386.364;
        for (int n = 0; n + 1 < p.height / 2; ++n) {
            const std::size_t a = txtest::kVisElements + per_line * static_cast<std::size_t>(n);
            ASSERT_EQ(s[a].tone, tx::kTone1200);
            ASSERT_EQ(s[a + 19].tone, tx::kTone1200);
            ASSERT_EQ(s[a + 20].tone, tx::kTone1500);
            const double period = static_cast<double>(t[a + per_line] - t[a]);
            ASSERT_LE(std::fabs(period - exact), 1.0) << "line " << n;
            // No drift: every line starts within a unit of its exact time.
            ASSERT_LE(std::fabs(static_cast<double>(t[a] - t[txtest::kVisElements]) - n * exact), 1.0) << n;
        }
    }
}

TEST(PdEncoder, ScanOrderAndPairAveraging) {
    for (int pd : {0, 3}) {  // PD 50 and PD 160
        const Published& p = kPublished[pd];
        SCOPED_TRACE(p.name);
        const tx::PdPicture picture = PairPicture(p.width, p.height);
        const std::vector<Element> s = PdStream(pd, picture);
        const auto w = static_cast<std::size_t>(p.width);
        const std::size_t per_line = 22 + 4 * w;
        for (int n = 0; n < p.height / 2; ++n) {
            const std::size_t a = txtest::kVisElements + per_line * static_cast<std::size_t>(n) + 22;
            for (std::size_t x = 0; x < w; ++x) {
                const uint8_t* e = &picture.rgb[(static_cast<std::size_t>(2 * n) * w + x) * 3];
                const uint8_t* o = e + w * 3;
                const uint8_t ye = tx::Luminance(e[0], e[1], e[2]);
                const uint8_t yo = tx::Luminance(o[0], o[1], o[2]);
                const auto ry = static_cast<std::size_t>(tx::ChromaValue(e[0], ye, 14) + tx::ChromaValue(o[0], yo, 14)) / 2;
                const auto by = static_cast<std::size_t>(tx::ChromaValue(e[2], ye, 18) + tx::ChromaValue(o[2], yo, 18)) / 2;
                ASSERT_EQ(s[a + x].tone, tx::PixelToneTable[ye]) << n << " " << x;
                ASSERT_EQ(s[a + w + x].tone, tx::PixelToneTable[ry]) << n << " " << x;
                ASSERT_EQ(s[a + 2 * w + x].tone, tx::PixelToneTable[by]) << n << " " << x;
                ASSERT_EQ(s[a + 3 * w + x].tone, tx::PixelToneTable[yo]) << n << " " << x;
            }
        }
    }
}

TEST(PdEncoder, TheMainCalibrationScalesTheLines) {
    const tx::PdPicture picture = PairPicture(640, 496);
    txtest::ResetStation(0);
    // A clock 1 % fast: mode 0's scan 1 % longer, as the calibration stores it.
    core::ModeRecord& m1 = core::g_config.block.ModeTable[0];
    const double shipped = 319.0 * m1.PixelTime + (318 - m1.PixelSplit);
    m1.PixelTime = static_cast<uint16_t>(m1.PixelTime * 101 / 100);
    const double now = 319.0 * m1.PixelTime + (318 - m1.PixelSplit);
    tx::g_enc.pd         = 2;
    tx::g_enc.pd_picture = &picture;
    const std::vector<Element> s = txtest::ElementStream();
    const std::vector<uint64_t> t = HeardTimes(s);
    const std::size_t per_line = 22 + 4 * 640;
    const double exact = 508.48 * 2386.364 * now / shipped;
    for (int n = 0; n + 1 < 248; ++n) {
        const std::size_t a = txtest::kVisElements + per_line * static_cast<std::size_t>(n);
        ASSERT_LE(std::fabs(static_cast<double>(t[a + per_line] - t[a]) - exact), 1.0) << n;
    }
    EXPECT_EQ(core::PdModeRecord(2).LineCount, 248);
    EXPECT_EQ(core::PdModeRecord(2).ModeType, core::kPdModeType);
}

TEST(PdEncoder, APictureOfAnotherSizeIsSentGrey) {
    tx::PdPicture wrong = PairPicture(320, 256);
    wrong.rgb.resize(100);  // short as well as the wrong size
    const std::vector<Element> s = PdStream(6, wrong);
    ASSERT_EQ(s.size(), txtest::kVisElements + (22 + 4 * 800u) * 308u);
    for (std::size_t i = txtest::kVisElements + 22; i < txtest::kVisElements + 22 + 3200; ++i)
        ASSERT_EQ(s[i].tone, tx::PixelToneTable[128]);
}

}  // namespace

namespace {

// A smooth TX-window: every channel a different slope across and down.
void PaintWindow() {
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 319; ++x)
            ui::PutPixel(x, tx::kWindowTop + y, static_cast<uint8_t>(x * 255 / 318), static_cast<uint8_t>(y),
                         static_cast<uint8_t>((x + 2 * y) * 255 / 828));
}

double WindowAt(double fx, double fy, int k) {
    const auto channel = [k](int x, int y) {
        const uint32_t c = ui::GetPixel(x, tx::kWindowTop + y);
        return static_cast<double>((c >> (16 - 8 * k)) & 0xFF);
    };
    fx = std::clamp(fx, 0.0, 318.0);
    fy = std::clamp(fy, 0.0, 255.0);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const int x1 = std::min(x0 + 1, 318), y1 = std::min(y0 + 1, 255);
    const double ax = fx - x0, ay = fy - y0;
    return (channel(x0, y0) * (1 - ax) + channel(x1, y0) * ax) * (1 - ay) +
           (channel(x0, y1) * (1 - ax) + channel(x1, y1) * ax) * ay;
}

}  // namespace

TEST(PdEncoder, TheTxWindowStretchedToTheModesSize) {
    for (int pd : {0, 2, 3, 6}) {
        const Published& p = kPublished[pd];
        SCOPED_TRACE(p.name);
        txtest::ResetStation(0);
        PaintWindow();
        tx::PdPicture picture;
        tx::WindowToPdPicture(pd, &picture);
        ASSERT_EQ(picture.width, p.width);
        ASSERT_EQ(picture.height, p.height);
        ASSERT_EQ(picture.rgb.size(), static_cast<std::size_t>(p.width * p.height * 3));
        int worst = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int k = 0; k < 3; ++k) {
                    // Pixel centres aligned: (x + 0.5) * 319 / width - 0.5.
                    const double fx = (x + 0.5) * 319.0 / p.width - 0.5;
                    const double fy = (y + 0.5) * 256.0 / p.height - 0.5;
                    const double want = WindowAt(fx, fy, k);
                    const int got = picture.rgb[static_cast<std::size_t>((y * p.width + x) * 3 + k)];
                    worst = std::max(worst, static_cast<int>(std::lround(std::fabs(got - want) * 100)));
                }
        EXPECT_LE(worst, 100);  // within one level (the 1/256 pixel steps)
        // The corners are the window's own.
        EXPECT_EQ(picture.rgb[0], 0);
        EXPECT_EQ(picture.rgb[static_cast<std::size_t>((p.width - 1) * 3)], 255);
        EXPECT_EQ(picture.rgb[static_cast<std::size_t>(((p.height - 1) * p.width) * 3 + 1)], 255);
    }
}

namespace {
std::vector<Element> StreamOf(bool (*send)()) {
    std::vector<Element> out;
    txtest::g_capture = &out;
    tx::g_enc.element_hook = txtest::Capture;
    tx::g_enc.keys = false;
    send();
    tx::g_enc.element_hook = nullptr;
    txtest::g_capture = nullptr;
    return out;
}
}  // namespace

int g_marked_lines = 0;
void SeeMarker(int line) {
    // The progress marker on the window row of the line pair being sent.
    const int row = line * 256 / 248;
    if (row != 0 && ui::GetPixel(2, tx::kWindowTop + row) == 0xFF4000u && ui::GetPixel(3, tx::kWindowTop + row) == 0xFF4000u &&
        ui::GetPixel(4, tx::kWindowTop + row) != 0xFF4000u)
        ++g_marked_lines;
}

// T in a PD mode: the header strip is drawn into the TX-window, which is sent
// stretched to the mode's size, with the progress marker over the window
// (never on the air, and gone at the end); a design mode is sent as before.
TEST(PdEncoder, TInAPdModeSendsTheStretchedTxWindow) {
    txtest::ResetStation(core::PdStationMode(2));
    std::snprintf(core::g_program.CurrentCallsign, sizeof core::g_program.CurrentCallsign, "DL1ABC");
    PaintWindow();
    g_marked_lines = 0;
    tx::g_enc.progress = SeeMarker;
    const std::vector<Element> sent = StreamOf(tx::TransmitCurrentMode);
    EXPECT_EQ(tx::g_enc.progress, SeeMarker);
    tx::g_enc.progress = nullptr;
    EXPECT_EQ(g_marked_lines, 247);  // every line pair but the first
    EXPECT_EQ(tx::g_enc.pd, -1);
    EXPECT_EQ(tx::g_enc.pd_picture, nullptr);
    EXPECT_EQ(core::g_config.live.CurrentMode, core::PdStationMode(2));
    EXPECT_EQ(ui::GetPixel(1, tx::kWindowTop + 11), 0x0000FFu);  // the callsign's box
    ASSERT_GT(sent.size(), txtest::kVisElements);
    EXPECT_EQ(VisOf(sent), core::PdVisByte(2));
    // The window now holds the strip: stretched, it is exactly what was sent.
    tx::PdPicture picture;
    tx::WindowToPdPicture(2, &picture);
    tx::g_enc.pd = 2;
    tx::g_enc.pd_picture = &picture;
    const std::vector<Element> direct = StreamOf(tx::Transmit);
    ASSERT_EQ(sent.size(), direct.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) differ += sent[i].tone != direct[i].tone || sent[i].dur != direct[i].dur;
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(sent.size(), txtest::kVisElements + 248u * (22 + 4 * 640));

    txtest::ResetStation(11);
    PaintWindow();
    const std::vector<Element> s1 = StreamOf(tx::TransmitCurrentMode);
    txtest::ResetStation(11);
    PaintWindow();
    EXPECT_TRUE(s1.size() == StreamOf(tx::Transmit).size());
    EXPECT_EQ(VisOf(s1), core::kVisCodeTable[11][0]);
}

namespace {

// The audio against the published schedule, measured from the sound alone:
// the wave's edges (zero crossings of the sine); a change of tone is first
// found where the half periods' frequency passes the middle of the two tones,
// then placed exactly by counting half periods: from an edge a few half
// periods before it to one a few after, the count is the old tone's time
// over its half period plus the new one's over its own. The schedule's
// origin is the header's end: 30 ms after the parity bit changes to the stop bit.
struct Sound {
    std::vector<double> edge;  // clock units
};

// The current mode's transmission, `units` of it (0: all), in sound at 48 kHz.
Sound Render(platform::ToneWave wave, uint64_t units) {
    platform::ToneSynthSetWave(wave);
    tx::g_enc.max_units = units;
    std::vector<int16_t> samples;
    // Cut short by the budget, the render says so (false) and keeps its samples.
    tx::RenderToSamples(48000, samples);
    tx::g_enc.max_units = 0;
    platform::ToneSynthSetWave(platform::ToneWave::Sine);
    return {txtest::EdgeTimes(samples, 48000, platform::kToneAmplitude)};
}

Sound Listen(int pd, const tx::PdPicture& picture, platform::ToneWave wave, int lines) {
    txtest::ResetStation(0);
    tx::g_enc.pd         = pd;
    tx::g_enc.pd_picture = &picture;
    // The header (910 ms) and `lines` lines: the budget is checked at a line's end.
    const Sound s = Render(
        wave,
        core::PdUnits(910000 + core::PdLineUs(pd) * (static_cast<uint64_t>(lines) - 1) + 1000));
    tx::g_enc.pd         = -1;
    tx::g_enc.pd_picture = nullptr;
    return s;
}

double Hz(uint16_t divisor) {
    return platform::kClockUnitsPerSecond / (2.0 * divisor);
}

// The first change from tone a to tone b (Hz) after `from` (clock units);
// -1 when none is found.
double Change(const Sound& s, double from, double a, double b) {
    const std::vector<double>& e = s.edge;
    const double middle          = (a + b) / 2;
    const auto f                 = [&](std::size_t i) {
        return platform::kClockUnitsPerSecond / (2.0 * (e[i + 1] - e[i])) - middle;
    };
    constexpr std::size_t kAround = 3;
    auto k = static_cast<std::size_t>(std::lower_bound(e.begin(), e.end(), from) - e.begin());
    for (k = std::max(k, kAround + 1); k + kAround + 1 < e.size(); ++k) {
        const double f0 = f(k - 1), f1 = f(k);
        if (!((a < b && f0 < 0 && f1 >= 0) || (a > b && f0 > 0 && f1 <= 0))) continue;
        const double ha = platform::kClockUnitsPerSecond / (2.0 * a),
                     hb = platform::kClockUnitsPerSecond / (2.0 * b);
        const double ea = e[k - 1 - kAround], eb = e[k + 1 + kAround];
        const double count = static_cast<double>(2 * kAround + 2);
        // count = (T - ea) / ha + (eb - T) / hb
        return (count - eb / hb + ea / ha) / (1 / ha - 1 / hb);
    }
    return -1;
}

// How late the pipeline may make a change beyond its deadline, clock units: it
// changes the tone only at the old tone's half-period boundaries, deciding
// each half period when the one before it starts, so where the elements are
// shorter than the old tone's half period a change can come up to that half
// period late.
double Quantum(uint16_t old_divisor, uint32_t element) {
    return old_divisor > element ? old_divisor : 0.0;
}

struct Tones {
    double y, ry, by;
};
Tones TonesOf(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t y = tx::Luminance(r, g, b);
    return {Hz(tx::PixelToneTable[y]), Hz(tx::PixelToneTable[tx::ChromaValue(r, y, 14)]),
            Hz(tx::PixelToneTable[tx::ChromaValue(b, y, 18)])};
}

}  // namespace

// Green with a magenta bar (a different tone in every scan) at a quarter of
// the width, 1/16 of the width wide: per mode and wave, the worst distance
// of the heard sync start, sync end, porch end and the bar's start in each
// of the four scans from the published times, on the first lines.
TEST(PdEncoder, TheAudioKeepsThePublishedSchedule) {
    constexpr int kLines = 8;
    std::printf(
        "mode  wave    (heard - published, us, worst (mean) of 8 lines): sync start, sync end, "
        "porch end, bar Y R-Y B-Y Y\n");
    for (int pd = 0; pd < core::kPdModeCount; ++pd)
        for (const platform::ToneWave wave :
             {platform::ToneWave::Square, platform::ToneWave::Sine}) {
            const core::PdMode& m = core::kPdModes[pd];
            const bool square     = wave == platform::ToneWave::Square;
            SCOPED_TRACE(::testing::Message() << m.tool << (square ? " square" : " sine"));
            const int bar = m.width / 4, bar_width = m.width / 16;
            tx::PdPicture p = PairPicture(m.width, m.height);
            for (int y = 0; y < m.height; ++y)
                for (int x = 0; x < m.width; ++x) {
                    uint8_t* q    = &p.rgb[static_cast<std::size_t>((y * m.width + x) * 3)];
                    const bool in = x >= bar && x < bar + bar_width;
                    q[0]          = in ? 255 : 0;
                    q[1]          = in ? 0 : 255;
                    q[2]          = in ? 255 : 0;
                }
            const Tones green = TonesOf(0, 255, 0), magenta = TonesOf(255, 0, 255);
            const Sound s = Listen(pd, p, wave, kLines);
            ASSERT_FALSE(s.edge.empty());
            const double us =
                static_cast<double>(core::PdUnits(1000000)) / 1e6;  // units per microsecond
            const double sync = Hz(tx::kTone1200), porch = Hz(tx::kTone1500);
            // The header's end: 30 ms after the parity bit (PD 50's 93 has
            // parity 0: 1300 Hz) changes to the stop bit.
            const double parity =
                core::PdVisByte(pd) & 0x80 ? Hz(tx::kTone1100) : Hz(tx::kTone1300);
            const double header = (910000 - 60000) * us;
            const double origin = Change(s, header, parity, sync) + 30000 * us;
            ASSERT_GT(origin, 0);
            const double line = core::PdLineUs(pd) * us, scan = m.pixel_us * m.width * us;
            double worst[8] = {0, 0, 0, 0, 0, 0, 0, 0}, mean[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            for (int n = 0; n < kLines; ++n) {
                const double t0 = origin + n * line;
                double heard[8], want[8];
                int f = 0;
                // Line 0's sync follows the stop bit at the same tone.
                heard[f]             = n == 0 ? t0 : Change(s, t0 - 3000 * us, green.y, sync);
                want[f++]            = t0;
                heard[f]             = Change(s, t0 + 17000 * us, sync, porch);
                want[f++]            = t0 + 20000 * us;
                heard[f]             = Change(s, heard[1] + 500 * us, porch, green.y);
                want[f++]            = t0 + 22080 * us;
                const double from[4] = {green.y, green.ry, green.by, green.y};
                const double to[4]   = {magenta.y, magenta.ry, magenta.by, magenta.y};
                for (int k = 0; k < 4; ++k) {
                    const double w =
                        t0 + 22080 * us + k * scan + bar * static_cast<double>(m.pixel_us) * us;
                    heard[f]  = Change(s, w - 0.6 * bar * static_cast<double>(m.pixel_us) * us,
                                       from[k], to[k]);
                    want[f++] = w;
                }
                for (int i = 0; i < f; ++i) {
                    ASSERT_GT(heard[i], 0) << "line " << n << " feature " << i;
                    const double d = (heard[i] - want[i]) / us;
                    mean[i] += d / kLines;
                    if (std::fabs(d) > std::fabs(worst[i])) worst[i] = d;
                }
            }
            std::printf("%-5s %-6s", m.tool, square ? "square" : "sine");
            for (int i = 0; i < 7; ++i) std::printf(" %+6.0f(%+4.0f)", worst[i], mean[i]);
            std::printf("\n");
            // Within a pixel time, or where a scan's old tone has half periods
            // longer than its pixels, within such a half period (and 50 us of
            // measurement).
            const uint16_t olds[7] = {
                tx::PixelToneTable[tx::Luminance(0, 255, 0)],
                tx::kTone1200,
                tx::kTone1500,
                tx::PixelToneTable[tx::Luminance(0, 255, 0)],
                tx::PixelToneTable[tx::ChromaValue(0, tx::Luminance(0, 255, 0), 14)],
                tx::PixelToneTable[tx::ChromaValue(0, tx::Luminance(0, 255, 0), 18)],
                tx::PixelToneTable[tx::Luminance(0, 255, 0)]};
            const uint32_t pixel = static_cast<uint32_t>(core::PdUnits(m.pixel_us));
            for (int i = 0; i < 7; ++i)
                EXPECT_LE(std::fabs(worst[i]) * us,
                          std::max(static_cast<double>(pixel), Quantum(olds[i], pixel) + 50 * us))
                    << "feature " << i;
        }
}

// The design's modes through the same pipeline, left where it puts them:
// their ticks and pixels are about as long as the header's unit, so sync and
// picture move nearly together (Martin M1's sync some 0.05 ms early, its
// picture on time; Robot 36 some 0.36 ms early throughout). The model the
// element tests use (a tone heard from the requested times of the next two
// elements on, less two header units) holds for them in the sound, but for a
// change after elements shorter than the old tone's half period, which may
// come up to that half period late (Robot 36's sync end, some 0.26 ms).
TEST(PdEncoder, TheDesignsModesHeardAsThePipelineModelSays) {
    std::printf(
        "mode (heard - requested, us; model): the first changes of tone from line 1's sync on\n");
    for (const int mode : {0, 22})
        for (const platform::ToneWave wave :
             {platform::ToneWave::Square, platform::ToneWave::Sine}) {
            SCOPED_TRACE(::testing::Message()
                         << "mode " << mode
                         << (wave == platform::ToneWave::Square ? " square" : " sine"));
            txtest::ResetStation(mode);
            const std::vector<Element> e  = txtest::ElementStream();
            const std::vector<uint64_t> t = txtest::ElementTimes(e), h = HeardTimes(e);
            // The changes of tone from line 1's sync on (line 0's runs on from
            // the stop bit) with a millisecond or more of steady tone on both sides.
            const std::vector<std::size_t> runs =
                txtest::RunStarts(e, tx::kTone1200, 5, txtest::kVisElements - 65);
            ASSERT_GE(runs.size(), 2u);
            std::vector<std::size_t> at;
            const auto run_end = [&](std::size_t k) {
                while (k + 1 < e.size() && e[k + 1].tone == e[k].tone) ++k;
                return k + 1;
            };
            for (std::size_t k = runs[1], before = runs[1] - 1; at.size() < 3 && k < e.size();) {
                std::size_t b = before;
                while (b > 0 && e[b - 1].tone == e[before].tone) --b;
                const std::size_t end = run_end(k);
                if (t[k] - t[b] >= 2387 && t[end] - t[k] >= 2387) at.push_back(k);
                before = end - 1;
                k      = end;
            }
            ASSERT_GE(at.size(), 2u);
            txtest::ResetStation(mode);
            const Sound s   = Render(wave, t[at.back()] + 20000);
            const double us = platform::kClockUnitsPerSecond / 1e6;
            std::printf("%2d %-6s", mode, wave == platform::ToneWave::Square ? "square" : "sine");
            for (const std::size_t k : at) {
                const double heard = Change(s, static_cast<double>(h[k]) - 1000 * us,
                                            Hz(e[k - 1].tone), Hz(e[k].tone));
                ASSERT_GT(heard, 0) << k;
                std::printf(" %+7.1f (%+7.1f)", (heard - static_cast<double>(t[k])) / us,
                            (static_cast<double>(h[k]) - static_cast<double>(t[k])) / us);
                EXPECT_LE(std::fabs(heard - static_cast<double>(h[k])),
                          Quantum(e[k - 1].tone, e[k - 1].dur) + 100 * us)
                    << k;
            }
            std::printf("\n");
        }
}
