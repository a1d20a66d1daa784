// Shared set-up for the transmitter tests: a known station state (default
// configuration, a 24-bit screen, fresh encoder and output stage), element
// capture through the encoder's hook, and zero-crossing analysis of audio.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/config.h"
#include "core/state.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "platform/tone_synth.h"
#include "tx/encoder.h"
#include "tx/output_stage.h"
#include "tx/tone_pipeline.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace txtest {

struct Element {
    uint16_t tone = 0;
    uint32_t dur = 0;
};

inline std::vector<Element>* g_capture = nullptr;
inline void Capture(uint16_t tone, uint32_t dur) { g_capture->push_back({tone, dur}); }

// Station state every test starts from: default image, mode `mode`, the
// given option flags, no callsign, a grey TX-window.
inline void ResetStation(int mode, uint16_t flags = 0, uint16_t video_mode = 274, uint8_t bpp = 4) {
    core::ResetConfigState();
    core::g_config.block = core::DefaultImage();
    core::TakeLiveCopies();
    core::g_config.live.CurrentMode = static_cast<uint16_t>(mode);
    core::g_config.live.OptionFlags = flags;
    core::ResetProgramState();
    ui::UseVideoMode(video_mode, bpp);
    ui::FillRect(0, 0, 639, 479, 0, 0, 0);
    tx::ResetEncoder();
    tx::ResetOutputState();
    tx::ResetPipeline();
    platform::BreakFlag = 0;
    // Never a real port in a test.
    platform::ResetSerial();
    for (int i = 0; i < 8; ++i) platform::SetSerialPath(i, "record:/dev/null");
}

// Every element of one transmission of the current mode, without audio.
inline std::vector<Element> ElementStream() {
    std::vector<Element> out;
    g_capture = &out;
    tx::g_enc.element_hook = Capture;
    tx::g_enc.keys = false;
    tx::Transmit();
    tx::g_enc.element_hook = nullptr;
    g_capture = nullptr;
    return out;
}

inline constexpr std::size_t kVisElements = 650 + 25 + 650 + 10 * 65;

// Start indices of every run of at least min_len consecutive elements with
// tone `tone`, from element `from` on.
inline std::vector<std::size_t> RunStarts(const std::vector<Element>& s, uint16_t tone,
                                          std::size_t min_len, std::size_t from) {
    std::vector<std::size_t> starts;
    std::size_t i = from;
    while (i < s.size()) {
        if (s[i].tone != tone) { ++i; continue; }
        std::size_t j = i;
        while (j < s.size() && s[j].tone == tone) ++j;
        if (j - i >= min_len) starts.push_back(i);
        i = j;
    }
    return starts;
}

// Time (clock units) at the start of every element.
inline std::vector<uint64_t> ElementTimes(const std::vector<Element>& s) {
    std::vector<uint64_t> t(s.size() + 1, 0);
    for (std::size_t i = 0; i < s.size(); ++i) t[i + 1] = t[i] + s[i].dur;
    return t;
}

// Zero crossings of a rendered sine (clock units): a cubic through the four
// samples around each change of sign, solved by Newton steps from the linear
// guess. Changes between samples under a hundredth of the amplitude (the
// quiet end of the stream) are no crossing.
inline std::vector<double> SineCrossings(const std::vector<int16_t>& s, int rate_hz, double amplitude) {
    std::vector<double> edges;
    const double scale = static_cast<double>(platform::kClockUnitsPerSecond) / rate_hz;
    for (std::size_t k = 2; k + 1 < s.size(); ++k) {
        const double p1 = s[k - 1], p2 = s[k];
        if ((p1 < 0) == (p2 < 0) || std::max(std::fabs(p1), std::fabs(p2)) < amplitude / 100) continue;
        const double p0 = s[k - 2], p3 = s[k + 1];
        // Lagrange cubic on the points -1, 0, 1, 2 (p0 .. p3).
        const auto f = [&](double t) {
            return -p0 * t * (t - 1) * (t - 2) / 6 + p1 * (t + 1) * (t - 1) * (t - 2) / 2 -
                   p2 * (t + 1) * t * (t - 2) / 2 + p3 * (t + 1) * t * (t - 1) / 6;
        };
        double t = p1 / (p1 - p2);
        for (int i = 0; i < 4; ++i) {
            const double d = (f(t + 1e-4) - f(t - 1e-4)) / 2e-4;
            if (d == 0) break;
            t -= f(t) / d;
        }
        // Sample k stands for the middle of its interval (its mean).
        edges.push_back((static_cast<double>(k - 1) + t + 0.5) * scale);
    }
    return edges;
}

// Edge times of a rendered wave (clock units). The square wave's box-
// filtered samples: an intermediate sample value places its edge exactly. The
// sine: its zero crossings.
inline std::vector<double> EdgeTimes(const std::vector<int16_t>& s, int rate_hz, double amplitude) {
    if (platform::ToneSynthWave() == platform::ToneWave::Sine) return SineCrossings(s, rate_hz, amplitude);
    std::vector<double> edges;
    int level = 0;  // sign of the last full sample
    bool had_edge = false;
    const double scale = static_cast<double>(platform::kClockUnitsPerSecond) / rate_hz;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const double v = s[k] / amplitude;
        const bool full = std::fabs(std::fabs(v) - 1.0) < 1e-3;
        if (full) {
            const int sign = v > 0 ? 1 : -1;
            if (level != 0 && sign != level && !had_edge) edges.push_back(static_cast<double>(k) * scale);
            level = sign;
            had_edge = false;
        } else if (level != 0 && !had_edge) {
            // Falling from +A: v = A (2e - 1); rising from -A: v = A (1 - 2e).
            const double e = level > 0 ? (v + 1.0) / 2.0 : (1.0 - v) / 2.0;
            edges.push_back((static_cast<double>(k) + e) * scale);
            had_edge = true;
        }
    }
    return edges;
}

// Least-squares slope of y over its index.
inline double Slope(const std::vector<double>& y) {
    const double n = static_cast<double>(y.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double x = static_cast<double>(i);
        sx += x; sy += y[i]; sxx += x * x; sxy += x * y[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// Seeded noise of our own (xorshift32).
struct Noise {
    uint32_t state = 2463534242u;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

inline void FillWindowNoise(uint32_t seed) {
    Noise n{seed};
    for (int y = 182; y <= 437; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t v = n.Next();
            ui::PutPixel(x, y, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16));
        }
}

}  // namespace txtest

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace txtest {

// The samples of a 16-bit mono WAV file (chunk walk, no library); false when
// the file is missing or malformed.
inline bool ReadWav(const std::string& path, std::vector<int16_t>* samples, int* rate = nullptr) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return false;
    auto u32 = [&](std::size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
    std::size_t at = 12;
    bool fmt_ok = false;
    while (at + 8 <= b.size()) {
        const uint32_t len = u32(at + 4);
        const std::size_t body = at + 8;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && body + 16 <= b.size()) {
            fmt_ok = (b[body] | b[body + 1] << 8) == 1 && (b[body + 2] | b[body + 3] << 8) == 1 &&
                     (b[body + 14] | b[body + 15] << 8) == 16;
            if (rate) *rate = static_cast<int>(u32(body + 4));
        }
        if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (!fmt_ok || body + len > b.size()) return false;
            samples->resize(len / 2);
            std::memcpy(samples->data(), b.data() + body, samples->size() * 2);
            return true;
        }
        at = body + len + (len & 1);
    }
    return false;
}

inline std::string TempPath(const std::string& name) {
    return std::string(ZUMIR_BINARY_DIR) + "/tx_test_" + name;
}

inline std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
}

}  // namespace txtest
