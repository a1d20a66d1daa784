// The noise table: the station's own transmissions of four pictures (a smooth
// photograph-like field, a test card of colour bars and steps, a textured
// field of fine detail, a portrait-like picture of soft shapes) in the modes
// named below, white Gaussian noise at each SNR in 2500 Hz (seeded), received
// from another start mode with VIS detection, through the zero-crossing front
// end and the frequency front end side by side. Prints, per mode and SNR, the
// mean PSNR of the received pictures against the sent ones (where the receive
// algorithm puts rows and columns) and in how many of them the picture's own
// VIS header switched the mode (looked at where its transmission ends, before
// the second header that follows it).
// Run by hand: build/noise_table [RATE [MODE ...]] [snr=A,B,...] [pictures=N]
// [frequency] [detail] (pictures past the four repeat them with other noise;
// "frequency" leaves the zero-crossing front end out; "detail" says per
// picture where the frequency front end's error comes from, and with
// NOISE_TABLE_DUMP=DIR set writes each picture sent and received as a PPM).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/rx/round_trip_harness.h"

namespace {

void Paint(int picture) {
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 320; ++x) {
            int r = 0, g = 0, b = 0;
            switch (picture) {
                case 0:  // the harness's smooth field
                    break;
                case 1: {  // test card: eight colour bars over a grey step wedge
                    static const int bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                                   {255, 0, 255}, {255, 0, 0},     {0, 0, 255},   {0, 0, 0}};
                    if (y < 170) {
                        const int* c = bars[x * 8 / 320];
                        r = c[0], g = c[1], b = c[2];
                    } else {
                        r = g = b = (x * 10 / 320) * 255 / 9;
                    }
                    break;
                }
                case 2: {  // texture: fine detail, like foliage
                    const double v = std::sin(x * 0.7) * std::sin(y * 0.45) + std::sin((x + 2 * y) * 0.13);
                    r = static_cast<int>(110 + 60 * v);
                    g = static_cast<int>(140 + 55 * std::sin(x * 0.21 + y * 0.05));
                    b = static_cast<int>(90 + 50 * std::cos(y * 0.31 - x * 0.02));
                    break;
                }
                default: {  // portrait-like: a soft disc on a graded background
                    const double dx = x - 160.0, dy = y - 120.0;
                    const double d = std::sqrt(dx * dx + 1.4 * dy * dy);
                    const double face = d < 80 ? 1.0 : d < 95 ? (95 - d) / 15 : 0.0;
                    r = static_cast<int>(60 + y / 3 + face * 150);
                    g = static_cast<int>(70 + x / 5 + face * 100);
                    b = static_cast<int>(120 - y / 4 + face * 70);
                    break;
                }
            }
            if (picture == 0) continue;
            const auto clip = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            ui::PutPixel(x, 182 + y, clip(r), clip(g), clip(b));
        }
}

// Where the error of a received picture comes from: the squared error in
// bands of |error| (a few huge errors from slips against a broad spread),
// rows much worse than the picture's median row (rows misplaced), and the
// error with the whole picture moved by a column either way (column lag);
// and where each row lands: the column shift (to a fraction, by a parabola
// through the best whole shift's error and its neighbours') that suits the
// row best, its mean and spread over the rows (a line's placement jitter,
// measured on the test card and the texture; a smooth picture hardly shows
// it), and the PSNR were each row moved to its best whole shift.
void RowPlacement(int shift, int dx0, bool half, bool dbl, bool bw, const std::array<uint8_t, 256>& curve) {
    constexpr int kMost = 3;  // columns either way
    const int unit = half ? 2 : 1;
    std::vector<double> best;
    double sq_fixed = 0, sq_best = 0, count = 0;
    for (int k = 0; k < 256; ++k) {
        if (dbl && (k & 1)) continue;
        const int sent = shift + k;
        if (sent < 20 || sent > 254) continue;
        double err[2 * kMost + 1] = {};
        double n = 0;
        // The same columns for every shift: those that every shift keeps inside.
        for (int x = 0; x < 318; x += unit) {
            const int lo = x + dx0 - kMost * unit, hi = x + dx0 + kMost * unit;
            if (lo < 0 || hi + 1 > 318) continue;
            const uint32_t a = ui::GetPixel(x, 182 + sent);
            const int y = (3 * rt::Channel(a, 0) + 6 * rt::Channel(a, 1) + rt::Channel(a, 2)) / 10;
            for (int move = -kMost; move <= kMost; ++move)
                for (int c = 0; c < 3; ++c) {
                    const int want = curve[static_cast<std::size_t>(bw ? y : rt::Channel(a, c))];
                    const int d = want - rt::Channel(rt::WindowAtEnd(k, x + dx0 + move * unit), c);
                    err[move + kMost] += d * d;
                }
            n += 3;
        }
        if (n == 0) continue;
        int b = kMost;
        for (int i = 1; i < 2 * kMost; ++i)
            if (err[i] < err[b]) b = i;
        const double curve2 = err[b - 1] - 2 * err[b] + err[b + 1];
        const double frac = curve2 > 0 ? std::clamp(0.5 * (err[b - 1] - err[b + 1]) / curve2, -0.5, 0.5) : 0.0;
        best.push_back((b - kMost + frac) * unit);  // in columns (a half-width mode's shift by pairs)
        sq_fixed += err[kMost];
        sq_best += err[b];
        count += n;
    }
    if (best.empty() || sq_fixed <= 0 || sq_best <= 0) return;
    double mean = 0, var = 0;
    for (double v : best) mean += v / static_cast<double>(best.size());
    for (double v : best) var += (v - mean) * (v - mean) / static_cast<double>(best.size());
    std::printf("    rows: best shift mean %+.2f, spread %.2f columns; PSNR %5.2f, each row at its best shift %5.2f\n", mean,
                std::sqrt(var), 10 * std::log10(255.0 * 255.0 * count / sq_fixed),
                10 * std::log10(255.0 * 255.0 * count / sq_best));
}

void Detail(int mode, int pic) {
    if (const char* dir = std::getenv("NOISE_TABLE_DUMP")) {
        // Sent (left) and received (right) windows as a PPM, by hand.
        const std::string name = std::string(dir) + "/m" + std::to_string(mode) + "_p" + std::to_string(pic) + ".ppm";
        if (FILE* f = std::fopen(name.c_str(), "wb")) {
            std::fprintf(f, "P6 638 256 255\n");
            for (int k = 0; k < 256; ++k)
                for (int x = 0; x < 638; ++x) {
                    const uint32_t v = x < 319 ? ui::GetPixel(x, 182 + k) : rt::WindowAtEnd(k, x - 319);
                    const unsigned char px[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
                    std::fwrite(px, 1, 3, f);
                }
            std::fclose(f);
        }
    }
    const core::ModeRecord& m = core::g_config.block.ModeTable[mode];
    const bool half = m.HalfWidth != 0, dbl = m.LineCount < 200, bw = m.ModeType == 1;
    const int shift = rt::RowShift(mode), dx0 = rt::ColumnShift(mode);
    std::array<uint8_t, 256> curve{};
    if (m.ModeType == 6 || m.ModeType == 7)
        for (std::size_t v = 0; v < 256; ++v) curve[v] = static_cast<uint8_t>(v);
    else
        curve = rt::LevelCurve(mode);
    RowPlacement(shift, dx0, half, dbl, bw, curve);
    constexpr int kBands = 6;
    static const int edges[kBands] = {8, 16, 32, 64, 128, 256};
    for (int move = -2; move <= 2; ++move) {
        double band_sq[kBands] = {}, band_n[kBands] = {}, total = 0, n = 0;
        std::vector<double> rows;
        for (int k = 0; k < 256; ++k) {
            if (dbl && (k & 1)) continue;
            const int sent = shift + k;
            if (sent < 20 || sent > 254) continue;
            double row = 0, rn = 0;
            const int dx = dx0 + move * (half ? 2 : 1);
            for (int x = 0; x < 318; x += half ? 2 : 1) {
                if (x + dx < 0 || x + dx + 1 > 318) continue;
                const uint32_t a = ui::GetPixel(x, 182 + sent);
                const int y = (3 * rt::Channel(a, 0) + 6 * rt::Channel(a, 1) + rt::Channel(a, 2)) / 10;
                for (int c = 0; c < 3; ++c) {
                    const int want = curve[static_cast<std::size_t>(bw ? y : rt::Channel(a, c))];
                    const int d = want - rt::Channel(rt::WindowAtEnd(k, x + dx), c);
                    const int ad = std::abs(d);
                    int b = 0;
                    while (b < kBands - 1 && ad >= edges[b]) ++b;
                    band_sq[b] += d * d;
                    band_n[b] += 1;
                    total += d * d;
                    n += 1;
                    row += d * d;
                    rn += 1;
                }
            }
            if (rn > 0) rows.push_back(row / rn);
        }
        if (n == 0) continue;
        std::vector<double> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
        double bad_sq = 0;
        int bad = 0;
        for (double r : rows)
            if (r > 3 * median) ++bad, bad_sq += r;
        std::printf("    move %+d: PSNR %5.2f; |err| <8 <16 <32 <64 <128 >=128: share of samples", move,
                    10 * std::log10(255.0 * 255.0 * n / total));
        for (int b = 0; b < kBands; ++b) std::printf(" %4.1f%%", 100 * band_n[b] / n);
        std::printf("; of squared error");
        for (int b = 0; b < kBands; ++b) std::printf(" %4.1f%%", 100 * band_sq[b] / total);
        std::printf("; rows over 3x median %d of %zu (%.1f%% of error)\n", bad, rows.size(),
                    100 * bad_sq * static_cast<double>(n) / static_cast<double>(rows.size()) / total * (rows.empty() ? 0 : 1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rate = argc > 1 ? std::atoi(argv[1]) : 48000;
    // Modes to measure: the rest of the arguments, else the table's eight.
    std::vector<int> modes;
    std::vector<double> snrs = {100.0, 20.0, 10.0, 5.0, 0.0, -3.0};
    int kPictures = 4;
    int first_front = 0;
    bool detail = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("snr=", 0) == 0) {
            snrs.clear();
            for (std::size_t at = 4; at <= arg.size();) {
                const std::size_t comma = std::min(arg.find(',', at), arg.size());
                snrs.push_back(std::atof(arg.substr(at, comma - at).c_str()));
                at = comma + 1;
            }
        } else if (arg == "detail") {
            detail = true;
        } else if (arg == "frequency") {
            first_front = 1;
        } else if (arg.rfind("pictures=", 0) == 0) {
            kPictures = std::max(1, std::atoi(arg.c_str() + 9));
        } else {
            modes.push_back(std::atoi(argv[i]));
        }
    }
    if (modes.empty()) modes = {0, 1, 11, 12, 15, 10, 22, 16};
    std::printf("mode            SNR  | edges: PSNR  VIS | frequency: PSNR  VIS\n");
    for (int mode : modes) {
        for (double snr : snrs) {
            double psnr[2] = {0, 0};
            int vis[2] = {0, 0};
            for (int pic = 0; pic < kPictures; ++pic) {
                rt::FreshStation();
                rt::PaintTestPicture();
                Paint(pic % 4);
                std::vector<float> audio = rt::Send(mode, rate);
                if (snr < 99) rt::AddNoise(audio, rate, snr, 0x5eed0000u + static_cast<uint64_t>(mode * 1000 + pic * 100) + static_cast<uint64_t>(snr + 10) + (pic >= 4 ? 0x10000u * static_cast<uint64_t>(pic / 4) : 0u));
                for (int front = first_front; front < 2; ++front) {
                    rx::StopReceiver();
                    rt::FreshStation();
                    rt::PaintTestPicture();
                    Paint(pic % 4);
                    if (rt::ReceiveOwnVis(audio, rate, mode, mode == 11 ? 0 : 11, front == 1)) ++vis[front];
                    if (rt::Snapshot().empty()) rt::TakeSnapshot(rx::PictureEnd::Stop, 255);
                    psnr[front] += rt::CompareWindow(mode).Psnr() / kPictures;
                    if (detail && front == 1) {
                        std::printf("  %s %g dB picture %d\n", core::ModeName(mode), snr, pic);
                        Detail(mode, pic);
                    }
                    rx::StopReceiver();
                }
            }
            std::printf("%s %5s |        %5.2f  %d/%d |            %5.2f  %d/%d\n", core::ModeName(mode),
                        snr > 99 ? "clean" : std::to_string(static_cast<int>(snr)).c_str(), psnr[0], vis[0],
                        kPictures, psnr[1], vis[1], kPictures);
            std::fflush(stdout);
        }
    }
    return 0;
}
