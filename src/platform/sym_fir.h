// The symmetric FIR kernel the comparator's filters and the tone
// synthesiser's output low-pass share: vectors of four (every x86-64 has
// them) and of eight where the machine has them, the same sums in the same
// order either way, so every machine gives the same samples.
#pragma once

#include <cstddef>
#include <cstring>

namespace platform {

typedef float V4 __attribute__((vector_size(16)));
typedef float V8 __attribute__((vector_size(32)));

#if defined(__x86_64__) || defined(__i386__)
#define ZUMIR_WIDE_VECTORS 1
#define ZUMIR_WIDE __attribute__((target("avx2")))
#else
#define ZUMIR_WIDE_VECTORS 0
#define ZUMIR_WIDE
#endif

// Output of a symmetric FIR of odd length n over the samples x[0..n) (either
// order): half holds taps 0..n/2. Each pair of samples that share a tap is
// added first, so the multiplies are halved. Pairs i..i+7 go to eight lanes
// (two vectors of four, or one of eight: the same sums in the same order).
template <typename V>
[[gnu::always_inline]] inline float SymDotT(const float* x, const float* half, std::size_t n) {
    const std::size_t mid = n / 2;
    V4 v = {0, 0, 0, 0};
    std::size_t i = 0;
    if constexpr (sizeof(V) == 32) {
        V s = {};
        for (; i + 8 <= mid; i += 8) {
            V a, b, h;
            std::memcpy(&a, x + i, sizeof a);
            std::memcpy(&b, x + n - 8 - i, sizeof b);
            std::memcpy(&h, half + i, sizeof h);
            b = __builtin_shufflevector(b, b, 7, 6, 5, 4, 3, 2, 1, 0);
            s += h * (a + b);
        }
        v = __builtin_shufflevector(s, s, 0, 1, 2, 3) + __builtin_shufflevector(s, s, 4, 5, 6, 7);
    } else {
        V4 s0 = {0, 0, 0, 0}, s1 = s0;
        for (; i + 8 <= mid; i += 8) {
            V4 a0, a1, b0, b1, h0, h1;
            std::memcpy(&a0, x + i, sizeof a0);
            std::memcpy(&a1, x + i + 4, sizeof a1);
            std::memcpy(&b0, x + n - 4 - i, sizeof b0);
            std::memcpy(&b1, x + n - 8 - i, sizeof b1);
            std::memcpy(&h0, half + i, sizeof h0);
            std::memcpy(&h1, half + i + 4, sizeof h1);
            b0 = __builtin_shufflevector(b0, b0, 3, 2, 1, 0);
            b1 = __builtin_shufflevector(b1, b1, 3, 2, 1, 0);
            s0 += h0 * (a0 + b0);
            s1 += h1 * (a1 + b1);
        }
        v = s0 + s1;
    }
    float sum = (v[0] + v[1]) + (v[2] + v[3]);
    for (; i < mid; ++i) sum += half[i] * (x[i] + x[n - 1 - i]);
    return sum + half[mid] * x[mid];
}

// The same filter with two chains of sums, for a short filter whose single
// chain is its latency: pairs i..i+7 and i+8..i+15 to separate sums (either
// width: the same sums in the same order); fastest with n / 2 a multiple of 16.
template <typename V>
[[gnu::always_inline]] inline float SymDot2T(const float* x, const float* half, std::size_t n) {
    const std::size_t mid = n / 2;
    V4 v = {0, 0, 0, 0};
    if constexpr (sizeof(V) == 32) {
        V s0 = {}, s1 = {};
        for (std::size_t i = 0; i + 16 <= mid; i += 16) {
            V a0, a1, b0, b1, h0, h1;
            std::memcpy(&a0, x + i, sizeof a0);
            std::memcpy(&a1, x + i + 8, sizeof a1);
            std::memcpy(&b0, x + n - 8 - i, sizeof b0);
            std::memcpy(&b1, x + n - 16 - i, sizeof b1);
            std::memcpy(&h0, half + i, sizeof h0);
            std::memcpy(&h1, half + i + 8, sizeof h1);
            b0 = __builtin_shufflevector(b0, b0, 7, 6, 5, 4, 3, 2, 1, 0);
            b1 = __builtin_shufflevector(b1, b1, 7, 6, 5, 4, 3, 2, 1, 0);
            s0 += h0 * (a0 + b0);
            s1 += h1 * (a1 + b1);
        }
        const V s = s0 + s1;
        v = __builtin_shufflevector(s, s, 0, 1, 2, 3) + __builtin_shufflevector(s, s, 4, 5, 6, 7);
    } else {
        V4 s[4] = {};
        for (std::size_t i = 0; i + 16 <= mid; i += 16)
            for (std::size_t k = 0; k < 4; ++k) {
                V4 a, b, h;
                std::memcpy(&a, x + i + 4 * k, sizeof a);
                std::memcpy(&b, x + n - 4 - 4 * k - i, sizeof b);
                std::memcpy(&h, half + i + 4 * k, sizeof h);
                b = __builtin_shufflevector(b, b, 3, 2, 1, 0);
                s[k] += h * (a + b);
            }
        // Lanes as the wide form adds them: (s0 + s2) low, (s1 + s3) high.
        v = (s[0] + s[2]) + (s[1] + s[3]);
    }
    float sum = (v[0] + v[1]) + (v[2] + v[3]);
    for (std::size_t i = mid / 16 * 16; i < mid; ++i) sum += half[i] * (x[i] + x[n - 1 - i]);
    return sum + half[mid] * x[mid];
}

// The eight-wide forms may run here (checked once).
bool WideVectors();

}  // namespace platform
