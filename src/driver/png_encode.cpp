// PNG output for the brain, chosen for speed: each row either unfiltered or filtered with
// Up (one vectorised subtraction), whichever leaves the smaller sum of bytes taken as
// signed (flat screen areas stay runs of one byte, gradients turn into runs of small
// ones), and the image data deflated by libdeflate at a low level in one call.
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "driver/screenshot.hpp"

namespace orvel::screenshot {
namespace {

// Level 2 of libdeflate: measured on screen captures it is about as fast as level 1 and
// gives a smaller file.
constexpr int LEVEL = 2;
// Image data goes out in chunks of at most this many bytes.
constexpr std::size_t IDAT_MAX = 1u << 20;

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_compressor* compressor() {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(LEVEL));
    return c.get();
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t len) {
    put32(out, std::uint32_t(len));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (len) out.insert(out.end(), data, data + len);
    put32(out, libdeflate_crc32(0, out.data() + start, len + 4));
}

// The Up residuals into `out`; returns their sum and the row's own, bytes taken as signed.
std::pair<std::uint64_t, std::uint64_t> up(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict prev,
                                           std::uint8_t* __restrict out, std::size_t len) {
    std::uint32_t up_sum = 0, none_sum = 0;
    std::uint64_t up_total = 0, none_total = 0;
    constexpr std::size_t BLOCK = 4096;  // partial sums stay within 32 bits
    for (std::size_t start = 0; start < len; start += BLOCK) {
        const std::size_t end = std::min(len, start + BLOCK);
        up_sum = none_sum = 0;
        for (std::size_t i = start; i < end; ++i) {
            const auto d = std::int8_t(std::uint8_t(cur[i] - prev[i]));
            const auto v = std::int8_t(cur[i]);
            out[i] = std::uint8_t(d);
            up_sum += std::uint32_t(d < 0 ? -d : d);
            none_sum += std::uint32_t(v < 0 ? -v : v);
        }
        up_total += up_sum;
        none_total += none_sum;
    }
    return {up_total, none_total};
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const Image& img) {
    const std::size_t bytes_per_sample = std::size_t(img.depth) / 8;
    const std::size_t stride = std::size_t(img.width) * std::size_t(img.channels) * bytes_per_sample;
    const std::size_t rows = img.height;
    if (stride == 0 || rows == 0) return Err{"image has no pixels"};

    // Filtered rows, each behind its filter type byte.
    std::vector<std::uint8_t> filtered((stride + 1) * rows);
    std::vector<std::uint8_t> be_cur, be_prev;  // 16-bit rows in the file's byte order
    if (img.depth == 16) {
        be_cur.resize(stride);
        be_prev.resize(stride);
    }
    const std::uint8_t* prev = nullptr;
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* cur;
        if (img.depth == 16) {
            const std::uint16_t* s = img.s16.data() + y * (stride / 2);
            for (std::size_t i = 0; i < stride / 2; ++i) {
                be_cur[2 * i] = std::uint8_t(s[i] >> 8);
                be_cur[2 * i + 1] = std::uint8_t(s[i]);
            }
            cur = be_cur.data();
        } else {
            cur = img.s8.data() + y * stride;
        }
        std::uint8_t* dst = filtered.data() + y * (stride + 1);
        if (prev) {
            const auto [up_sum, none_sum] = up(cur, prev, dst + 1, stride);
            dst[0] = 2;
            if (none_sum <= up_sum) {
                dst[0] = 0;
                std::memcpy(dst + 1, cur, stride);
            }
        } else {
            dst[0] = 0;
            std::memcpy(dst + 1, cur, stride);
        }
        if (img.depth == 16) {
            std::swap(be_cur, be_prev);
            prev = be_prev.data();
        } else {
            prev = cur;
        }
    }

    libdeflate_compressor* c = compressor();
    if (!c) return Err{"out of memory"};
    std::vector<std::uint8_t> z(libdeflate_zlib_compress_bound(c, filtered.size()));
    const std::size_t zlen = libdeflate_zlib_compress(c, filtered.data(), filtered.size(), z.data(), z.size());
    if (zlen == 0) return Err{"PNG compression failed"};
    filtered = {};

    std::vector<std::uint8_t> out;
    out.reserve(8 + 25 + zlen + (zlen / IDAT_MAX + 1) * 12 + 12);
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), signature, signature + 8);
    std::uint8_t ihdr[13];
    for (int k = 0; k < 4; ++k) {
        ihdr[k] = std::uint8_t(img.width >> (24 - 8 * k));
        ihdr[4 + k] = std::uint8_t(img.height >> (24 - 8 * k));
    }
    ihdr[8] = std::uint8_t(img.depth);
    static constexpr std::uint8_t COLOUR[] = {0, 0, 4, 2, 6};  // by channel count
    ihdr[9] = COLOUR[img.channels >= 1 && img.channels <= 4 ? img.channels : 4];
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    chunk(out, "IHDR", ihdr, sizeof ihdr);
    for (std::size_t at = 0; at < zlen; at += IDAT_MAX) chunk(out, "IDAT", z.data() + at, std::min(IDAT_MAX, zlen - at));
    chunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace orvel::screenshot
