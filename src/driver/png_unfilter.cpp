// PNG row filters removed for 3 and 4 bytes a pixel. Up is a plain loop the compiler
// vectorises; Sub, Average and Paeth depend on the pixel to the left, so they go a pixel
// at a time with the pixel's bytes side by side in one SSE2 register.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "driver/png_fast.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvel::screenshot {
namespace {

void up(const std::uint8_t* __restrict raw, std::uint8_t* __restrict out, const std::uint8_t* __restrict prev,
        std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) out[i] = std::uint8_t(raw[i] + prev[i]);
}

#if defined(__SSE2__)

// Four bytes even for a 3-byte pixel: a 3-byte load would go through memory and stall
// every pixel. Rows are readable one byte past their end.
template <int BPP>
inline __m128i load_px(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(int(v));
}

// Four bytes too: the fourth lands on the next pixel, written next, or one byte past the
// row, which the caller allows.
template <int BPP>
inline void store_px(std::uint8_t* p, __m128i x) {
    const auto v = std::uint32_t(_mm_cvtsi128_si32(x));
    std::memcpy(p, &v, 4);
}

template <int BPP>
void sub(const std::uint8_t* raw, std::uint8_t* out, std::size_t len) {
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < len; i += BPP) {
        a = _mm_add_epi8(load_px<BPP>(raw + i), a);
        store_px<BPP>(out + i, a);
    }
}

template <int BPP>
void average(const std::uint8_t* raw, std::uint8_t* out, const std::uint8_t* prev, std::size_t len) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < len; i += BPP) {
        const __m128i b = load_px<BPP>(prev + i);
        // The rounding-up average less the carried half: floor((a + b) / 2).
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(load_px<BPP>(raw + i), avg);
        store_px<BPP>(out + i, a);
    }
}

inline __m128i abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <int BPP>
void paeth(const std::uint8_t* raw, std::uint8_t* out, const std::uint8_t* prev, std::size_t len) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;  // 16-bit lanes
    for (std::size_t i = 0; i < len; i += BPP) {
        const __m128i b = _mm_unpacklo_epi8(load_px<BPP>(prev + i), zero);
        // With p = a + b - c: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |(b - c) + (a - c)|.
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
        const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
        const __m128i pred =
            select(_mm_cmpeq_epi16(pa, least), a, select(_mm_cmpeq_epi16(pb, least), b, c));
        const __m128i x = _mm_add_epi8(load_px<BPP>(raw + i), _mm_packus_epi16(pred, pred));
        store_px<BPP>(out + i, x);
        a = _mm_unpacklo_epi8(x, zero);
        c = b;
    }
}

// Two Paeth rows at once, the lower one a pixel behind: its pixel x - 1 needs only the
// upper row's pixels up to x - 1, so the two dependency chains share one register (upper
// row in the low half, lower row in the high half) and run side by side. `pair_start` does
// the upper row's first pixel, `pair_step` at i (1 to n) its pixel i and the lower row's
// i - 1. `a` and `c` carry the left and upper-left pixels of both rows.
template <int BPP>
[[gnu::always_inline]] inline void pair_start(const std::uint8_t* raw0, const std::uint8_t* prev, std::uint8_t* out0,
                                              __m128i& a, __m128i& c) {
    const __m128i zero = _mm_setzero_si128();
    // Left and upper left are 0, so the prediction is the upper neighbour.
    const __m128i x = _mm_add_epi8(load_px<BPP>(raw0), load_px<BPP>(prev));
    const auto v0 = std::uint32_t(_mm_cvtsi128_si32(x));
    std::memcpy(out0, &v0, BPP);
    a = _mm_unpacklo_epi8(x, zero);  // high half: the lower row's left, 0
    c = _mm_unpacklo_epi64(_mm_unpacklo_epi8(load_px<BPP>(prev), zero), zero);
}

// UPPER: the upper row still has pixel i (i < n). The stores are 4 bytes, the fourth landing
// on the pixel written next, except at a row's last pixel (EXACT_UPPER, EXACT_LOWER): a
// byte more would land on the next row's first, which a pair below may have written.
template <int BPP, bool UPPER, bool EXACT_UPPER, bool EXACT_LOWER>
[[gnu::always_inline]] inline void pair_step(const std::uint8_t* raw0, const std::uint8_t* raw1,
                                             const std::uint8_t* prev, std::uint8_t* out0, std::uint8_t* out1,
                                             std::size_t i, __m128i& a, __m128i& c) {
    const __m128i zero = _mm_setzero_si128();
    // Upper row: its upper neighbour from `prev`. Lower row: the upper row's pixel i - 1.
    const __m128i b_up = UPPER ? _mm_unpacklo_epi8(load_px<BPP>(prev + i * BPP), zero) : zero;
    const __m128i b = _mm_unpacklo_epi64(b_up, a);
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
    const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
    const __m128i pred = select(_mm_cmpeq_epi16(pa, least), a, select(_mm_cmpeq_epi16(pb, least), b, c));
    const __m128i raw =
        _mm_unpacklo_epi32(UPPER ? load_px<BPP>(raw0 + i * BPP) : zero, load_px<BPP>(raw1 + (i - 1) * BPP));
    const __m128i x = _mm_add_epi8(raw, _mm_packus_epi16(pred, pred));
    if (UPPER) {
        const auto v = std::uint32_t(_mm_cvtsi128_si32(x));
        std::memcpy(out0 + i * BPP, &v, EXACT_UPPER ? BPP : 4);
    }
    const auto v1 = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
    std::memcpy(out1 + (i - 1) * BPP, &v1, EXACT_LOWER ? BPP : 4);
    a = _mm_unpacklo_epi8(x, zero);
    c = b;
}

// Steps 1 to n of a pair.
template <int BPP>
struct PairRows {
    const std::uint8_t *raw0, *raw1, *prev;
    std::uint8_t *out0, *out1;
    std::size_t n;

    // Step i, the last two told apart.
    [[gnu::always_inline]] void step(std::size_t i, __m128i& a, __m128i& c) const {
        if (i + 1 < n)
            pair_step<BPP, true, false, false>(raw0, raw1, prev, out0, out1, i, a, c);
        else if (i + 1 == n)
            pair_step<BPP, true, true, false>(raw0, raw1, prev, out0, out1, i, a, c);
        else
            pair_step<BPP, false, false, true>(raw0, raw1, prev, out0, out1, i, a, c);
    }
};

template <int BPP>
void paeth_pair(const std::uint8_t* raw, std::uint8_t* out, const std::uint8_t* prev, std::size_t len) {
    const std::size_t n = len / BPP;
    const PairRows<BPP> p{raw, raw + len + 1, prev, out, out + len, n};
    __m128i a, c;
    pair_start<BPP>(p.raw0, prev, p.out0, a, c);
    for (std::size_t i = 1; i <= n; ++i) p.step(i, a, c);
}

// Four Paeth rows: a second pair a step behind the first, whose lower row is its upper
// neighbour. Four dependency chains in flight instead of two.
template <int BPP>
void paeth_quad(const std::uint8_t* raw, std::uint8_t* out, const std::uint8_t* prev, std::size_t len) {
    const std::size_t n = len / BPP;
    const PairRows<BPP> p{raw, raw + len + 1, prev, out, out + len, n};
    const PairRows<BPP> q{raw + 2 * (len + 1), raw + 3 * (len + 1), out + len, out + 2 * len, out + 3 * len, n};
    __m128i a, c, a2, c2;
    pair_start<BPP>(p.raw0, prev, p.out0, a, c);
    p.step(1, a, c);
    pair_start<BPP>(q.raw0, q.prev, q.out0, a2, c2);  // needs the row above's pixel 0, made by step 1
    // Each step of the second pair needs the pixels up to i - 1 of the row above, made by
    // the first pair's step just before.
    for (std::size_t i = 2; i <= n; ++i) {
        p.step(i, a, c);
        q.step(i - 1, a2, c2);
    }
    q.step(n, a2, c2);
}

#else

template <int BPP>
void sub(const std::uint8_t* raw, std::uint8_t* out, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) out[i] = std::uint8_t(raw[i] + (i >= BPP ? out[i - BPP] : 0));
}

template <int BPP>
void average(const std::uint8_t* raw, std::uint8_t* out, const std::uint8_t* prev, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) {
        const unsigned a = i >= BPP ? out[i - BPP] : 0;
        out[i] = std::uint8_t(raw[i] + ((a + prev[i]) >> 1));
    }
}

template <int BPP>
void paeth(const std::uint8_t* raw, std::uint8_t* out, const std::uint8_t* prev, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) {
        const int a = i >= BPP ? out[i - BPP] : 0, b = prev[i], c = i >= BPP ? prev[i - BPP] : 0;
        const int pa = b > c ? b - c : c - b, pb = a > c ? a - c : c - a;
        const int pc = (b - c + a - c) < 0 ? -(b - c + a - c) : (b - c + a - c);
        const int pred = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
        out[i] = std::uint8_t(raw[i] + pred);
    }
}

#endif

template <int BPP>
bool unfilter(std::uint8_t filter, const std::uint8_t* raw, std::uint8_t* out, const std::uint8_t* prev,
              std::size_t len) {
    switch (filter) {
        case 0: std::memcpy(out, raw, len); return true;
        case 1: sub<BPP>(raw, out, len); return true;
        case 2: up(raw, out, prev, len); return true;
        case 3: average<BPP>(raw, out, prev, len); return true;
        case 4: paeth<BPP>(raw, out, prev, len); return true;
        default: return false;
    }
}

}  // namespace

bool unfilter_rows(int count, const std::uint8_t* filters, const std::uint8_t* raw, std::uint8_t* out,
                   const std::uint8_t* prev, std::size_t len, int bpp) {
#if defined(__SSE2__)
    const bool paeth = std::all_of(filters, filters + count, [](std::uint8_t f) { return f == 4; });
    if (paeth && (count == 2 || count == 4)) {
        if (count == 4)
            bpp == 4 ? paeth_quad<4>(raw, out, prev, len) : paeth_quad<3>(raw, out, prev, len);
        else
            bpp == 4 ? paeth_pair<4>(raw, out, prev, len) : paeth_pair<3>(raw, out, prev, len);
        return true;
    }
#endif
    for (int k = 0; k < count; ++k) {
        if (!unfilter_row(filters[k], raw + std::size_t(k) * (len + 1), out + std::size_t(k) * len,
                          k ? out + std::size_t(k - 1) * len : prev, len, bpp))
            return false;
    }
    return true;
}

bool unfilter_row(std::uint8_t filter, const std::uint8_t* raw, std::uint8_t* out, const std::uint8_t* prev,
                  std::size_t len, int bpp) {
    return bpp == 4 ? unfilter<4>(filter, raw, out, prev, len) : unfilter<3>(filter, raw, out, prev, len);
}

}  // namespace orvel::screenshot
