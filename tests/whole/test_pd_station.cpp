// The station sending PD as an operator does: PD 120 chosen in the mode
// window, T into an audio file with PTT by CAT (hamlib's dummy rig), and the
// audio read back: the VIS code, every line period, the scans' levels where
// the TX-window's bars lie, and zumir-rx's picture of it; mode_def.cfg at
// exit as the design writes it;
// Escape stopping a PD transmission and releasing PTT.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "core/config.h"
#include "core/pd_modes.h"
#include "tx/tx_fixture.h"
#include "whole_support.h"

namespace {

using whole::fs::path;

// Four vertical grey bars across 320 x 256: 0, 85, 170, 255.
void WriteBars(const path& p) {
    constexpr int w = 320, h = 256, row = w * 3;
    std::vector<uint8_t> f = {'B', 'M'};
    auto u32 = [&f](uint32_t x) { for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(x >> (8 * i))); };
    u32(54 + row * h); u32(0); u32(54); u32(40); u32(w); u32(h);
    f.insert(f.end(), {1, 0, 24, 0});
    for (int i = 0; i < 6; ++i) u32(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) f.push_back(static_cast<uint8_t>(85 * (x / 80)));
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

std::vector<std::string> Lines(const path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Instantaneous frequency of every sample: mixed down by 1900 Hz, two moving
// averages of 12 samples (zeros at 4 kHz, where the mixing's other side
// lies), the phase step per sample.
std::vector<double> Frequency(const std::vector<int16_t>& s, int rate) {
    std::vector<std::complex<double>> z(s.size());
    const double w = 2 * M_PI * 1900.0 / rate;
    for (std::size_t n = 0; n < s.size(); ++n) z[n] = std::polar(static_cast<double>(s[n]), -w * static_cast<double>(n));
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::complex<double>> a(z.size());
        std::complex<double> sum = 0;
        for (std::size_t n = 0; n < z.size(); ++n) {
            sum += z[n];
            if (n >= 12) sum -= z[n - 12];
            a[n] = sum / 12.0;
        }
        z.swap(a);
    }
    std::vector<double> f(s.size(), 1900.0);
    for (std::size_t n = 1; n < z.size(); ++n) f[n] = 1900.0 + std::arg(z[n] * std::conj(z[n - 1])) * rate / (2 * M_PI);
    return f;
}

double MeanOver(const std::vector<double>& f, double from_s, double to_s, int rate) {
    const auto a = static_cast<std::size_t>(from_s * rate), b = static_cast<std::size_t>(to_s * rate);
    if (b > f.size() || a >= b) return 0;
    double sum = 0;
    for (std::size_t n = a; n < b; ++n) sum += f[n];
    return sum / static_cast<double>(b - a);
}

class PdStation : public whole::ProgramTest {
protected:
    PdStation() : ProgramTest("zumir_pd_station_") {}
    void SetUp() override {
        ProgramTest::SetUp();
        WriteBars(dir_ / "bars.bmp");
        core::ConfigBlock b = core::DefaultImage();
        std::snprintf(b.StoredCallsign, sizeof b.StoredCallsign, "DL1ABC");
        std::ofstream(dir_ / "mode_def.cfg", std::ios::binary).write(reinterpret_cast<const char*>(&b), sizeof b);
        config_ = whole::Slurp(dir_ / "mode_def.cfg");
    }
    std::string config_;
};

TEST_F(PdStation, Pd120ChosenInTheModeWindowIsSentWithCatPtt) {
    // M2 first (the design mode the file is to keep), then PD 120 (the PD page's third).
    const whole::Result r = Run(whole::kStation,
                                "--headless --ptt=cat --rig-model=1 --rig-port=record:rig.rec --tx-file=out.wav"
                                " --tx-picture=bars.bmp '--keys=M Down Enter M PgDn Down Down Enter"
                                " T wait-tx-end/300s Alt-X Enter'",
                                300);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("stopped"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(dir_ / "rig.rec"), (std::vector<std::string>{"PTT 1", "PTT 0"}));

    // mode_def.cfg: what the design writes after M2 and free-run switched off.
    std::string expected = config_;
    expected[791] = 1;
    expected[792] = 0;
    const auto flags = static_cast<uint16_t>((static_cast<uint8_t>(config_[793]) | static_cast<uint8_t>(config_[794]) << 8) &
                                             ~core::opt::FreeRun);
    expected[793] = static_cast<char>(flags & 0xFF);
    expected[794] = static_cast<char>(flags >> 8);
    EXPECT_EQ(whole::Slurp(dir_ / "mode_def.cfg"), expected);

    std::vector<int16_t> samples;
    int rate = 0;
    ASSERT_TRUE(txtest::ReadWav((dir_ / "out.wav").string(), &samples, &rate));
    ASSERT_GT(rate, 8000);
    const std::vector<double> f = Frequency(samples, rate);
    // The header: leader, break, leader, then start bit, 7 data bits LSB
    // first (1100 Hz one, 1300 Hz zero), parity and the stop bit, 30 ms each.
    std::size_t at = 0;
    while (at < f.size() && !(f[at] < 1250 && MeanOver(f, static_cast<double>(at) / rate + 0.002, static_cast<double>(at) / rate + 0.008, rate) < 1250)) ++at;
    ASSERT_LT(at, f.size());
    const double brk = static_cast<double>(at) / rate;  // the break between the leaders
    const double start_bit = brk + 0.010 + 0.300;
    int code = 0, ones = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const double mid = start_bit + 0.030 * (bit + 1) + 0.015;
        const double hz = MeanOver(f, mid - 0.010, mid + 0.010, rate);
        ASSERT_TRUE(std::fabs(hz - 1100) < 40 || std::fabs(hz - 1300) < 40) << bit << " " << hz;
        const int one = hz < 1200 ? 1 : 0;
        ones += one;
        if (bit < 7) code |= one << bit;
    }
    EXPECT_EQ(code, 95);
    EXPECT_EQ(ones % 2, 0);  // even parity
    // Line syncs: each a fall below 1350 Hz lasting some 20 ms.
    std::vector<double> syncs;
    const double after_header = start_bit + 0.030 * 10;
    for (auto n = static_cast<std::size_t>(after_header * rate); n + 1 < f.size(); ++n) {
        if (!(f[n] >= 1350 && f[n + 1] < 1350)) continue;
        const double t = static_cast<double>(n + 1) / rate;
        if (MeanOver(f, t + 0.002, t + 0.018, rate) < 1250) {
            syncs.push_back(t);
            n += static_cast<std::size_t>(0.4 * rate);
        }
    }
    ASSERT_EQ(syncs.size(), 248u);
    // The first sync follows the stop bit at the same tone: no fall to time it
    // by. The others start where the tone changes, at a half period of the
    // last pixel's tone (at most 0.33 ms at 1500 Hz) after the element's exact
    // time, which never drifts.
    double worst = 0;
    for (std::size_t i = 2; i < syncs.size(); ++i) worst = std::max(worst, std::fabs(syncs[i] - syncs[i - 1] - 0.50848));
    EXPECT_LT(worst, 0.0004);
    EXPECT_NEAR(syncs.back() - syncs[1], 246 * 0.50848, 0.0004);  // the mean to 2 microseconds
    // The bars below the header strip: Y of both rows at the bar's level,
    // R-Y and B-Y at the grey 1900 Hz. Bar centres 40, 120, 200, 280 of 319
    // columns lie at 640 / 319 of them in the line; the filters' delay is
    // left out by measuring from the sync's fall as detected.
    for (std::size_t line : {30u, 120u, 247u}) {
        for (int bar = 0; bar < 4; ++bar) {
            const double pixel = (40 + 80 * bar) * 640.0 / 319.0;
            for (int scan = 0; scan < 4; ++scan) {
                const double mid = syncs[line] + 0.02208 + scan * 0.1216 + pixel * 190e-6;
                const double hz = MeanOver(f, mid - 0.004, mid + 0.004, rate);
                const double want = scan == 1 || scan == 2 ? 1900.0 : 1500.0 + 85 * bar * 800.0 / 255.0;
                EXPECT_NEAR(hz, want, 20.0) << "line " << line << " bar " << bar << " scan " << scan;
            }
        }
    }

    // And zumir-rx receives it: one PD 120 picture at its full 640 x 496,
    // the callsign's blue box at the top left, the bars below.
    const whole::Result rx = Run(whole::kRxTool, "out.wav -o pics");
    ASSERT_EQ(rx.status, 0) << rx.err;
    EXPECT_NE(whole::Slurp(dir_ / "out.txt").find("PD120 col"), std::string::npos) << whole::Slurp(dir_ / "out.txt");
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> bgr = whole::Pixels(dir_ / "pics" / "PIC_0001.png", &w, &h);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 496u);
    ASSERT_EQ(bgr.size(), std::size_t{3} * w * h);
    const auto px = [&](int x, int y, int c) { return static_cast<int>(bgr[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)]); };
    EXPECT_GT(px(8, 2, 0), 160);  // blue
    EXPECT_LT(px(8, 2, 2), 90);   // no red
    // The bars' brightness (the receiver's colour differences are its own matter).
    for (int y : {120, 300, 480})
        for (int bar = 0; bar < 4; ++bar) {
            const int x = static_cast<int>((40 + 80 * bar) * 640.0 / 319.0);
            const int grey = (px(x, y, 0) + px(x, y, 1) + px(x, y, 2)) / 3;
            EXPECT_NEAR(grey, 85 * bar, 24) << "row " << y << " bar " << bar;
        }
}

TEST_F(PdStation, EscapeStopsAPdTransmissionAndReleasesPtt) {
    const whole::Result r = Run(whole::kStation,
                                "--headless --ptt=cat --rig-model=1 --rig-port=record:rig.rec --tx-picture=bars.bmp"
                                " '--keys=M PgDn Enter T wait:2s Esc wait-tx-end/30s Alt-X Enter'",
                                120);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("transmission stopped after "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" of 128 lines"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(dir_ / "rig.rec"), (std::vector<std::string>{"PTT 1", "PTT 0"}));
}

}  // namespace
