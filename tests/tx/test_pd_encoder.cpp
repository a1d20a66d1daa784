// The PD modes' element streams: the VIS byte, one sync per line pair with
// each line period within one clock unit of the published time (also at a
// calibrated clock), the scan order Y(even) R-Y B-Y Y(odd) with the two rows'
// colour differences averaged, and a picture of the wrong size sent grey.
#include <gtest/gtest.h>

#include <cmath>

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
