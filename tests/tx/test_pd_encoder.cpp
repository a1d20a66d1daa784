// The PD modes' element streams: the VIS byte, one sync per line pair with
// each line period within one clock unit of the published time (also at a
// calibrated clock), the scan order Y(even) R-Y B-Y Y(odd) with the two rows'
// colour differences averaged, and a picture of the wrong size sent grey.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/pd_modes.h"
#include "tx/encoder.h"
#include "tx/tone_tables.h"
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
        const std::vector<uint64_t> t = txtest::ElementTimes(s);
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
    const std::vector<uint64_t> t = txtest::ElementTimes(s);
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
