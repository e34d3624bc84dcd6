// The fast PNG road: a chunk walk that checks every CRC, the image data inflated by
// libdeflate in one call into a buffer of the size the header gives, then the filters
// removed in place, row by row.
#include "driver/png_fast.hpp"

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <vector>

namespace orvel::screenshot {
namespace {

constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool is(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One per pool thread: it holds no state between calls.
libdeflate_decompressor* decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    return d.get();
}

struct Header {
    std::uint32_t width = 0, height = 0;
    int channels = 0;
};

// The header this road takes: 8-bit RGB or RGBA, standard methods, not interlaced, within
// the size limits (the general decoder words the refusal of a larger one).
std::optional<Header> fast_header(const std::uint8_t* d) {
    Header h{be32(d), be32(d + 4), 0};
    const std::uint8_t depth = d[8], colour = d[9], compression = d[10], filter = d[11], interlace = d[12];
    if (depth != 8 || (colour != 2 && colour != 6) || compression || filter || interlace) return std::nullopt;
    if (h.width == 0 || h.height == 0 || h.width > MAX_SIDE || h.height > MAX_SIDE ||
        std::uint64_t(h.width) * h.height > MAX_PIXELS)
        return std::nullopt;
    h.channels = colour == 2 ? 3 : 4;
    return h;
}

}  // namespace

std::optional<FastPng> FastPng::open(std::span<const std::uint8_t> file, bool whole) {
    const std::uint8_t* f = file.data();
    const std::size_t size = file.size();
    if (size < 8 || std::memcmp(f, SIGNATURE, 8) != 0) return std::nullopt;

    // The walk: IHDR first, ancillary chunks, one run of IDAT, IEND, nothing after it.
    std::optional<Header> header;
    std::vector<std::pair<const std::uint8_t*, std::size_t>> idat;
    std::size_t idat_bytes = 0;
    bool after_idat = false, end = false;
    std::size_t at = 8;
    while (!end) {
        if (size - at < 12) return std::nullopt;
        const std::uint32_t len = be32(f + at);
        if (len > 0x7fffffffu || len > size - at - 12) return std::nullopt;
        const std::uint8_t* type = f + at + 4;
        const std::uint8_t* data = type + 4;
        if (libdeflate_crc32(0, type, std::size_t(len) + 4) != be32(data + len)) return std::nullopt;
        if (at == 8) {
            if (!is(type, "IHDR") || len != 13 || !(header = fast_header(data))) return std::nullopt;
        } else if (is(type, "IDAT")) {
            if (after_idat) return std::nullopt;
            idat.emplace_back(data, len);
            idat_bytes += len;
        } else if (!idat.empty() && !after_idat) {
            after_idat = true;
            if (!is(type, "IEND") || len != 0) return std::nullopt;
            end = true;
        } else if ((type[0] & 0x20) == 0) {
            return std::nullopt;  // any other critical chunk, IEND before the image data too
        }
        at += 12 + std::size_t(len);
    }
    if (at != size || !header) return std::nullopt;
    // Everything before the image data passes the general decoder's own checks.
    if (!png_head_accepted(file)) return std::nullopt;

    const std::uint8_t* z = idat.front().first;
    std::vector<std::uint8_t> joined;
    if (idat.size() > 1) {
        joined.reserve(idat_bytes);
        for (const auto& [p, n] : idat) joined.insert(joined.end(), p, p + n);
        z = joined.data();
    }
    // A zlib stream of the standard 32 KiB window only; libdeflate checks the rest of the header.
    if (idat_bytes < 2 || z[0] != 0x78) return std::nullopt;

    const int bpp = header->channels;
    const std::size_t stride = std::size_t(header->width) * std::size_t(bpp);
    const std::size_t filtered = (stride + 1) * header->height;
    FastPng png;
    png.width_ = header->width;
    png.height_ = header->height;
    png.channels_ = bpp;
    png.rows_ = KeptBuffer(filtered);
    png.whole_ = whole;
    png.data_ = png.rows_.bytes.data();
    std::size_t in_used = 0, out_used = 0;
    libdeflate_decompressor* d = decompressor();
    if (!d) return std::nullopt;
    const auto rc = libdeflate_zlib_decompress_ex(d, z, idat_bytes, png.data_, filtered, &in_used, &out_used);
    if (rc != LIBDEFLATE_SUCCESS || in_used != idat_bytes || out_used != filtered) return std::nullopt;
    return png;
}

bool FastPng::unfilter(const std::function<void(std::uint32_t rows)>& done) {
    const std::size_t stride = std::size_t(width_) * std::size_t(channels_);
    // Row y's filtered bytes start at y * (stride + 1); its pixels go to y * stride, so
    // they and the byte after them only ever cover filtered bytes already copied out. The
    // previous row is always followed by the current one, so it is readable a byte past
    // its end, as the copies are.
    // Runs of Paeth rows go four or two at a time, all copied out before any is written.
    constexpr std::uint32_t MOST = 4;
    std::vector<std::uint8_t> rows(MOST * (stride + 1)), zeros(stride + 1, 0);
    std::uint8_t* base = data_;
    std::uint32_t told = 0;
    for (std::uint32_t y = 0; y < height_;) {
        const auto filter_of = [&](std::uint32_t row) { return base[std::size_t(row) * (stride + 1)]; };
        std::uint32_t paeth = 0;
        while (paeth < MOST && y + paeth < height_ && filter_of(y + paeth) == 4) ++paeth;
        const std::uint32_t count = paeth >= 4 ? 4 : paeth >= 2 ? 2 : 1;
        std::uint8_t filters[MOST];
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint8_t* src = base + std::size_t(y + k) * (stride + 1);
            filters[k] = src[0];
            std::memcpy(rows.data() + k * (stride + 1), src + 1, stride);
        }
        std::uint8_t* out = base + std::size_t(y) * stride;
        const std::uint8_t* prev = y ? out - stride : zeros.data();
        if (!unfilter_rows(int(count), filters, rows.data(), out, prev, stride, channels_)) return false;
        y += count;
        // Every 16 rows or so: each telling may wake the threads that follow.
        if (done && (y - told >= 16 || y == height_)) done(told = y);
    }
    return true;
}

Image FastPng::take() && {
    Image img;
    img.width = width_;
    img.height = height_;
    img.channels = channels_;
    img.depth = 8;
    const std::size_t size = std::size_t(width_) * std::size_t(channels_) * height_;
    if (whole_) {
        rows_.bytes.resize(size);
        img.s8 = std::move(rows_.bytes);
    } else {
        img.s8.assign(data_, data_ + size);
    }
    data_ = nullptr;
    return img;
}

std::optional<Image> decode_png_fast(std::span<const std::uint8_t> file) {
    auto png = FastPng::open(file, true);
    if (!png || !png->unfilter({})) return std::nullopt;
    return std::move(*png).take();
}

}  // namespace orvel::screenshot
