// Separable triangle-filter resampling with weights precomputed once per row and column.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "driver/png_fast.hpp"
#include "driver/screenshot.hpp"

namespace orvel::screenshot {
namespace {

// For each output index: the first source index and the normalised weights that follow it.
struct Taps {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> count;
    std::vector<float> weight;  // `stride` slots per output index
    std::size_t stride = 0;
};

Taps make_taps(std::uint32_t src, std::uint32_t dst) {
    Taps t;
    const double scale = double(src) / double(dst);
    // Widening the kernel by the reduction ratio lets every source pixel contribute.
    const double support = std::max(scale, 1.0);
    t.stride = std::size_t(std::ceil(2 * support)) + 2;
    t.start.resize(dst);
    t.count.resize(dst);
    t.weight.assign(std::size_t(dst) * t.stride, 0.0f);
    std::vector<double> w(t.stride);
    for (std::uint32_t i = 0; i < dst; ++i) {
        const double centre = (i + 0.5) * scale;
        const auto lo = std::int64_t(std::max(0.0, std::floor(centre - support)));
        const auto hi = std::int64_t(std::min(double(src), std::ceil(centre + support)));
        std::int64_t first = -1, last = -1;
        double sum = 0;
        for (std::int64_t j = lo; j < hi; ++j) {
            const double d = std::abs((double(j) + 0.5 - centre) / support);
            const double k = d < 1 ? 1 - d : 0;
            w[std::size_t(j - lo)] = k;
            if (k > 0) {
                if (first < 0) first = j;
                last = j;
                sum += k;
            }
        }
        // Taps beyond the border are left out; normalising gives the rest their weight.
        if (first < 0) {  // unreachable for sane sizes; keep the nearest pixel
            first = last = std::min<std::int64_t>(std::int64_t(centre), src - 1);
            w[std::size_t(first - lo)] = sum = 1;
        }
        t.start[i] = std::uint32_t(first);
        t.count[i] = std::uint32_t(last - first + 1);
        float* out = &t.weight[std::size_t(i) * t.stride];
        for (std::int64_t j = first; j <= last; ++j) out[j - first] = float(w[std::size_t(j - lo)] / sum);
    }
    return t;
}

template <class T>
inline T to_sample(float v, float maxval) {
    v += 0.5f;
    v = v < 0 ? 0 : (v > maxval ? maxval : v);
    return T(v);
}

// a[i] (+)= w * r[i]. Blocks of a fixed length let -O2 vectorise the inner loop.
template <bool ADD, class T>
inline void accumulate(float* __restrict a, const T* __restrict r, float w, std::size_t n) {
    constexpr std::size_t B = 16;
    std::size_t i = 0;
    for (; i + B <= n; i += B) {
        float* __restrict ab = a + i;
        const T* __restrict rb = r + i;
        for (std::size_t j = 0; j < B; ++j) ab[j] = (ADD ? ab[j] : 0.0f) + w * float(rb[j]);
    }
    for (; i < n; ++i) a[i] = (ADD ? a[i] : 0.0f) + w * float(r[i]);
}

// Vertical pass first into one float row (no rounding between passes), then horizontal.
// Output rows first, first + step, ...: `made(n)` after each, n being the next of them (or
// the height), so that every one of them above n is done.
template <class T, int CH>
void resample(const T* src, std::uint32_t sw, std::uint32_t sh, T* dst, std::uint32_t dw, std::uint32_t dh,
              const RowsWait& wait, const RowsWait& made, std::uint32_t first, std::uint32_t step) {
    const Taps hx = make_taps(sw, dw);
    const Taps vy = make_taps(sh, dh);
    const float maxval = float((1u << (8 * sizeof(T))) - 1);
    const std::size_t row = std::size_t(sw) * CH;
    std::vector<float> acc(row);
    float* a = acc.data();
    for (std::uint32_t y = first; y < dh; y += step) {
        if (wait) wait(vy.start[y] + vy.count[y]);
        const float* wv = &vy.weight[std::size_t(y) * vy.stride];
        const T* r = src + std::size_t(vy.start[y]) * row;
        accumulate<false>(a, r, wv[0], row);
        for (std::uint32_t k = 1; k < vy.count[y]; ++k) accumulate<true>(a, r + std::size_t(k) * row, wv[k], row);
        T* out = dst + std::size_t(y) * dw * CH;
        for (std::uint32_t x = 0; x < dw; ++x) {
            const float* wh = &hx.weight[std::size_t(x) * hx.stride];
            const float* p = a + std::size_t(hx.start[x]) * CH;
            float s[CH] = {};
            for (std::uint32_t k = 0; k < hx.count[x]; ++k) {
                const float wk = wh[k];
                for (int c = 0; c < CH; ++c) s[c] += wk * p[std::size_t(k) * CH + c];
            }
            for (int c = 0; c < CH; ++c) out[std::size_t(x) * CH + c] = to_sample<T>(s[c], maxval);
        }
        if (made) made(std::min(y + step, dh));
    }
}

template <class T>
void resample_any(int channels, const T* src, std::uint32_t sw, std::uint32_t sh, T* dst,
                  std::uint32_t dw, std::uint32_t dh, const RowsWait& wait, const RowsWait& made = {},
                  std::uint32_t first = 0, std::uint32_t step = 1) {
    switch (channels) {
        case 1: return resample<T, 1>(src, sw, sh, dst, dw, dh, wait, made, first, step);
        case 2: return resample<T, 2>(src, sw, sh, dst, dw, dh, wait, made, first, step);
        case 3: return resample<T, 3>(src, sw, sh, dst, dw, dh, wait, made, first, step);
        default: return resample<T, 4>(src, sw, sh, dst, dw, dh, wait, made, first, step);
    }
}

}  // namespace

Image resize_target8(std::uint32_t width, std::uint32_t height, int channels) {
    Image out;
    out.width = width;
    out.height = height;
    out.channels = channels;
    out.depth = 8;
    // Every byte is written by the resize.
    out.s8 = take_buffer(std::size_t(width) * height * std::size_t(channels));
    return out;
}

void resize_triangle8_into(const std::uint8_t* src, std::uint32_t src_width, std::uint32_t src_height, Image& out,
                           const RowsWait& wait, const RowsWait& made, std::uint32_t first, std::uint32_t step) {
    if (src_width == 0 || src_height == 0) {
        // Nothing to draw from; one sharer clears the picture.
        if (first == 0) std::fill(out.s8.begin(), out.s8.end(), std::uint8_t(0));
        return;
    }
    if (out.width == 0 || out.height == 0) return;
    resample_any(out.channels, src, src_width, src_height, out.s8.data(), out.width, out.height, wait, made, first,
                 std::max(step, 1u));
}

Image resize_triangle8(const std::uint8_t* src, std::uint32_t src_width, std::uint32_t src_height, int channels,
                       std::uint32_t width, std::uint32_t height, const RowsWait& wait) {
    Image out = resize_target8(width, height, channels);
    resize_triangle8_into(src, src_width, src_height, out, wait, {});
    return out;
}

Image resize_triangle(const Image& src, std::uint32_t width, std::uint32_t height, const RowsWait& wait) {
    Image out;
    out.width = width;
    out.height = height;
    out.channels = src.channels;
    out.depth = src.depth;
    if (width == 0 || height == 0 || src.width == 0 || src.height == 0) return out;
    const std::size_t n = std::size_t(width) * height * std::size_t(src.channels);
    if (src.depth == 16) {
        out.s16.resize(n);
        resample_any(src.channels, src.s16.data(), src.width, src.height, out.s16.data(), width, height, wait);
    } else {
        out.s8.resize(n);
        resample_any(src.channels, src.s8.data(), src.width, src.height, out.s8.data(), width, height, wait);
    }
    return out;
}

}  // namespace orvel::screenshot
