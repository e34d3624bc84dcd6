#pragma once
// The fast road for the PNGs a driver sends: 8-bit RGB or RGBA, not interlaced. Inflates
// the whole image data in one call and removes the filters itself. Everything else, and
// anything it does not like, is left to the general decoder, which then decides (and words
// the refusal): this road never refuses a picture itself.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "driver/kept_buffers.hpp"
#include "driver/screenshot.hpp"

namespace orvel::screenshot {

std::optional<Image> decode_png_fast(std::span<const std::uint8_t> file);

// The same in two steps, so that a resize can follow the rows as they come: `open` walks
// and inflates; `unfilter` removes the filters top to bottom, calling `done` with the
// number of final rows now and then. The image's rows below that number may be read
// meanwhile. False from `unfilter` (a filter type beyond 4) leaves the file to the general
// decoder.
class FastPng {
public:
    // `whole`: the picture is wanted as an Image (no resize follows), so the rows are
    // inflated into its own buffer, not copied into one afterwards.
    static std::optional<FastPng> open(std::span<const std::uint8_t> file, bool whole);
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    int channels() const { return channels_; }
    const std::uint8_t* pixels() const { return data_; }  // rows packed once unfiltered
    bool unfilter(const std::function<void(std::uint32_t rows)>& done);
    Image take() &&;  // the unfiltered picture; a copy unless opened `whole`

private:
    std::uint32_t width_ = 0, height_ = 0;
    int channels_ = 0;
    // The inflated rows, each behind its filter type byte, until unfilter; a kept buffer,
    // as the inflate writes every byte. For a whole picture it becomes the Image's own.
    KeptBuffer rows_;
    bool whole_ = false;
    std::uint8_t* data_ = nullptr;
};

// resize_triangle on 8-bit rows packed in memory.
Image resize_triangle8(const std::uint8_t* src, std::uint32_t src_width, std::uint32_t src_height, int channels,
                       std::uint32_t width, std::uint32_t height, const RowsWait& wait);
// The same in two steps: the picture to fill, then its rows `first`, `first + step`, ...
// top to bottom (several callers can share the rows out), `made(n)` told after each row
// that every one of these rows above n is done.
Image resize_target8(std::uint32_t width, std::uint32_t height, int channels);
void resize_triangle8_into(const std::uint8_t* src, std::uint32_t src_width, std::uint32_t src_height, Image& out,
                           const RowsWait& wait, const RowsWait& made, std::uint32_t first = 0,
                           std::uint32_t step = 1);

struct Fitted {
    Image image;
    std::uint32_t decoded_width = 0, decoded_height = 0;
};

// Decodes a fast-road file and fits it into bound x bound (0: no bound), the resize on a
// second thread following the decode. nullopt: not for the fast road; decode it as usual.
// With `png`, a resized picture's PNG encoding follows the resize in turn (started here,
// finished by the caller); when nullopt is returned, it was abandoned.
class PngBands;
std::optional<Fitted> fit_png_overlapped(std::span<const std::uint8_t> file, std::uint32_t bound,
                                         PngBands* png = nullptr);

// The general decoder's verdict on the header and every chunk before the image data
// (defined beside that decoder, with its settings).
bool png_head_accepted(std::span<const std::uint8_t> file);

// Removes the filter of one row of `len` bytes: `raw` holds it filtered, `out` receives it,
// `prev` is the previous row as removed (zeros for the first row). `bpp` is 3 or 4; the
// three do not overlap; `raw` and `prev` are readable and `out` writable one byte past the
// row. False for a filter type beyond 4.
bool unfilter_row(std::uint8_t filter, const std::uint8_t* raw, std::uint8_t* out, const std::uint8_t* prev,
                  std::size_t len, int bpp);

// `count` rows (1 to 4) one below the other: row k's filtered bytes at raw + k * (len + 1),
// its pixels to out + k * len, row 0's upper neighbour `prev`. Two or four Paeth rows are
// done side by side, anything else row by row.
bool unfilter_rows(int count, const std::uint8_t* filters, const std::uint8_t* raw, std::uint8_t* out,
                   const std::uint8_t* prev, std::size_t len, int bpp);

}  // namespace orvel::screenshot
