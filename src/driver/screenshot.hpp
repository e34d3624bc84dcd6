#pragma once
// Re-encoding of the driver's screenshots before they go to the brain: decode, fit, encode.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace orvel {

struct EncodedScreenshot {
    std::vector<std::uint8_t> bytes;
    std::uint32_t sent_width = 0, sent_height = 0;
    std::uint32_t decoded_width = 0, decoded_height = 0;
};

// Blocking; run it on the blocking pool. `bytes` is the picture file (PNG or JPEG, told
// apart by signature); `max` bounds the larger side (0: no bound, beyond 32 bits
// saturates); `jpeg` false gives PNG. Never throws: every failure is an error text.
Result<EncodedScreenshot> encode_screenshot(std::vector<std::uint8_t> bytes, std::uint64_t max,
                                            bool jpeg, int quality);

namespace screenshot {

// Pictures beyond these are refused before any pixel memory is taken.
inline constexpr std::uint32_t MAX_SIDE = 16384;
inline constexpr std::uint64_t MAX_PIXELS = 100'000'000;

// Interleaved samples, rows packed; 8-bit samples in `s8`, 16-bit ones in `s16`.
struct Image {
    std::uint32_t width = 0, height = 0;
    int channels = 0;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    int depth = 8;     // 8 or 16
    std::vector<std::uint8_t> s8;
    std::vector<std::uint16_t> s16;
};

Result<Image> decode(std::span<const std::uint8_t> bytes);
// The general PNG decoder on its own (decode takes the fast road first where it can).
Result<Image> decode_png_libspng(std::span<const std::uint8_t> bytes);

// The size that fits (w, h) into a max x max square; (w, h) itself when it already fits.
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t w, std::uint32_t h,
                                                 std::uint32_t max);

// Called with n before source rows below n are read, so that a resize can follow a decode
// still under way.
using RowsWait = std::function<void(std::uint32_t rows)>;

// Separable triangle filter, widened by the reduction ratio when shrinking.
Image resize_triangle(const Image& src, std::uint32_t width, std::uint32_t height, const RowsWait& wait = {});

Result<std::vector<std::uint8_t>> encode_jpeg(const Image& img, int quality);
// Lossless, its rows in bands compressed side by side (as many as there are cores, for
// large pictures).
Result<std::vector<std::uint8_t>> encode_png(const Image& img);
// The same with a given number of bands (at most one a row; 0: as for encode_png), laid
// out as for rows that come one after another when `following`.
Result<std::vector<std::uint8_t>> encode_png_in_bands(const Image& img, unsigned bands, bool following = false);

}  // namespace screenshot
}  // namespace orvel
