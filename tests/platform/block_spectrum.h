// Power spectrum of a sound, as the tone tests measure splatter: the power of
// each bin summed over Hann-windowed blocks of kSpectrumBlock samples, half
// overlapping, through a plain radix-2 FFT.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace spectrum {

inline constexpr std::size_t kSpectrumBlock = 4096;

inline std::vector<double> BlockPower(const std::vector<int16_t>& s) {
    constexpr std::size_t n = kSpectrumBlock;
    std::vector<double> power(n / 2, 0.0);
    std::vector<std::complex<double>> a(n);
    for (std::size_t at = 0; at + n <= s.size(); at += n / 2) {
        for (std::size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / n);
            a[i] = w * s[at + i];
        }
        for (std::size_t i = 1, j = 0; i < n; ++i) {  // bit reversal
            std::size_t bit = n >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(a[i], a[j]);
        }
        for (std::size_t len = 2; len <= n; len <<= 1) {
            const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
            for (std::size_t i = 0; i < n; i += len) {
                std::complex<double> w = 1;
                for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                    const auto u = a[i + k], v = a[i + k + len / 2] * w;
                    a[i + k] = u + v;
                    a[i + k + len / 2] = u - v;
                }
            }
        }
        for (std::size_t k = 0; k < n / 2; ++k) power[k] += std::norm(a[k]);
    }
    return power;
}

}  // namespace spectrum
