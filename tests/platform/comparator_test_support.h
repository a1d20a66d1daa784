// What the comparator's tests share: a seeded noise generator, a log of
// every event, and a 16-bit PCM WAV writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/comparator.h"

namespace comparator_test {

inline constexpr double kPi = 3.14159265358979323846;

// Our own seeded generator, so the noise repeats everywhere.
struct Lcg {
    uint64_t s;
    double Uniform() {  // -1..1
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0;
    }
};

// Every edge and tick, in order, as one list (ticks as -1).
struct EventLog {
    std::vector<int32_t> events;
    static void Edge(void* p, uint16_t count) { static_cast<EventLog*>(p)->events.push_back(count); }
    static void Tick(void* p) { static_cast<EventLog*>(p)->events.push_back(-1); }
    platform::ComparatorSink Sink() { return {&Edge, &Tick, this}; }
};

// A 16-bit PCM WAV file written byte by byte (samples interleaved).
inline void WriteWav16(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples) {
    auto u32 = [](std::string& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [](std::string& b, uint32_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>((v >> 8) & 0xFF);
    };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    const uint32_t ch = static_cast<uint32_t>(channels);
    const uint32_t hz = static_cast<uint32_t>(rate);
    std::string b = "RIFF";
    u32(b, 36 + bytes);
    b += "WAVEfmt ";
    u32(b, 16);
    u16(b, 1);
    u16(b, ch);
    u32(b, hz);
    u32(b, hz * 2 * ch);
    u16(b, 2 * ch);
    u16(b, 16);
    b += "data";
    u32(b, bytes);
    for (int16_t v : samples) u16(b, static_cast<uint16_t>(v));
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

}  // namespace comparator_test
