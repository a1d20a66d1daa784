// Transmit tones: the fixed tone divisors, the pixel tone table (one divisor
// per level 0..255) and Blend, the half period that carries the square wave
// from one divisor to the next without a phase jump.
#pragma once

#include <array>
#include <cstdint>

namespace tx {

// Interval-timer divisors; frequency = 1 193 182 / divisor.
inline constexpr uint16_t kTone1200 = 994;  // sync, VIS start/stop
inline constexpr uint16_t kTone1500 = 795;  // black, porch, separator
inline constexpr uint16_t kTone1900 = 627;  // VIS leader, Scottie porch
inline constexpr uint16_t kTone2300 = 519;  // white, start element
inline constexpr uint16_t kTone1100 = 1084; // VIS bit 1
inline constexpr uint16_t kTone1300 = 917;  // VIS bit 0

extern const std::array<uint16_t, 256> PixelToneTable;
extern const std::array<uint16_t, 101> RootTable;

// Blend(a, b, c): a when c >= a, when a == b, or when the square-root
// argument comes out below zero; otherwise (b + sqrt(b^2 - 4 (b - a) c)) / 2 from RootTable.
uint16_t Blend(uint16_t a, uint16_t b, int32_t c);

// The RootTable index Blend reads for (a, b, c) and the table branch it takes
// (-1 when it returns a without the table): lets a test prove every pair of
// tones stays inside the table.
int BlendRootIndex(uint16_t a, uint16_t b, int32_t c);

}  // namespace tx
