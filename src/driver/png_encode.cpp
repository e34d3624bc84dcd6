// PNG output for the brain, chosen for speed: each row either unfiltered or filtered with
// Up (one vectorised subtraction), whichever leaves the smaller sum of bytes taken as
// signed (flat screen areas stay runs of one byte, gradients turn into runs of small
// ones). The rows are split into bands that are filtered and deflated side by side, each
// band a deflate stream of its own at zlib's fastest level, ended by a sync flush (an
// empty stored block that ends on a byte boundary) so that the bands join into the one
// zlib stream a PNG holds. On screen captures zlib's level 1 is about as quick as
// libdeflate's low levels, and unlike libdeflate it can end a stream without finishing it.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "driver/png_bands.hpp"
#include "driver/screenshot.hpp"

namespace orvel::screenshot {

// One band: rows [first, end) filtered, then deflated into `z`, ended by a sync flush or,
// for the last band, finished. `adler` is the checksum of the band's filtered bytes.
struct PngBand {
    std::size_t first = 0, end = 0;
    bool last = false;
    bool on_thread = false;
    std::vector<std::uint8_t> z;
    std::uint32_t adler = 1;
    std::size_t filtered_size = 0;
    bool failed = false;
    std::exception_ptr error;  // what the band threw (out of memory), passed on by finish
};

namespace {

// Image data goes out in chunks of at most this many bytes.
constexpr std::size_t IDAT_MAX = 1u << 20;
// A band is worth a thread from about this much filtered data on.
constexpr std::size_t BAND_MIN_BYTES = 256 * 1024;
constexpr unsigned BANDS_MAX = 8;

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

struct RowSource {
    std::size_t stride;
    int depth;
    const std::uint8_t* s8;
    const std::uint16_t* s16;

    // Row y as the file holds it: 16-bit samples big-endian, written into `be`.
    const std::uint8_t* row(std::size_t y, std::vector<std::uint8_t>& be) const {
        if (depth != 16) return s8 + y * stride;
        const std::uint16_t* s = s16 + y * (stride / 2);
        for (std::size_t i = 0; i < stride / 2; ++i) {
            be[2 * i] = std::uint8_t(s[i] >> 8);
            be[2 * i + 1] = std::uint8_t(s[i]);
        }
        return be.data();
    }
};

void filter_and_deflate(const RowSource& src, PngBand& band) {
    const std::size_t stride = src.stride;
    // Filtered rows, each behind its filter type byte.
    std::vector<std::uint8_t> filtered((stride + 1) * (band.end - band.first));
    std::vector<std::uint8_t> be_cur, be_prev;
    if (src.depth == 16) {
        be_cur.resize(stride);
        be_prev.resize(stride);
    }
    const std::uint8_t* prev = band.first > 0 ? src.row(band.first - 1, be_prev) : nullptr;
    for (std::size_t y = band.first; y < band.end; ++y) {
        const std::uint8_t* cur = src.row(y, be_cur);
        std::uint8_t* dst = filtered.data() + (y - band.first) * (stride + 1);
        dst[0] = 0;
        if (prev) {
            const auto [up_sum, none_sum] = up(cur, prev, dst + 1, stride);
            if (up_sum < none_sum) dst[0] = 2;
        }
        if (dst[0] == 0) std::memcpy(dst + 1, cur, stride);
        if (src.depth == 16) {
            std::swap(be_cur, be_prev);
            prev = be_prev.data();
        } else {
            prev = cur;
        }
    }
    band.filtered_size = filtered.size();
    band.adler = libdeflate_adler32(1, filtered.data(), filtered.size());

    z_stream zs{};
    if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        band.failed = true;
        return;
    }
    // The bound covers a finished stream; a sync flush adds at most its empty stored block.
    band.z.resize(deflateBound(&zs, uLong(filtered.size())) + 16);
    zs.next_in = filtered.data();
    zs.avail_in = uInt(filtered.size());
    zs.next_out = band.z.data();
    zs.avail_out = uInt(band.z.size());
    const int rc = deflate(&zs, band.last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = band.last ? rc == Z_STREAM_END : rc == Z_OK && zs.avail_in == 0 && zs.avail_out > 0;
    band.z.resize(zs.total_out);
    deflateEnd(&zs);
    band.failed = !done;
}

}  // namespace

PngBands::PngBands(unsigned bands) : wanted_(bands) {}

PngBands::~PngBands() { abandon(); }

void PngBands::start(const Image& img, bool following) {
    width_ = img.width;
    height_ = img.height;
    channels_ = img.channels;
    depth_ = img.depth;
    s8_ = img.s8.data();
    s16_ = img.s16.data();
    stride_ = std::size_t(width_) * std::size_t(channels_) * (std::size_t(depth_) / 8);
    const std::size_t stride = stride_;
    // zlib counts its input in 32 bits: every band stays well below that.
    constexpr std::size_t BAND_MAX_BYTES = std::size_t(1) << 30;
    if (stride == 0 || height_ == 0 || stride + 1 > BAND_MAX_BYTES) return;
    std::size_t count = wanted_;
    if (count == 0) {
        const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, BANDS_MAX);
        count = std::min<std::size_t>(cores, std::max<std::size_t>(1, (stride + 1) * height_ / BAND_MIN_BYTES));
    }
    const std::size_t most_rows = BAND_MAX_BYTES / (stride + 1);
    count = std::clamp<std::size_t>(count, (height_ + most_rows - 1) / most_rows, height_);

    // Following: band b gets a share count - b of the rows (the last one share), where the
    // picture has a row for every share; else equal shares.
    const std::size_t shares = count * (count + 1) / 2;
    const bool narrowing = following && height_ >= shares;
    const auto boundary = [&](std::size_t b) {
        if (!narrowing) return height_ * b / count;
        return height_ * (b * count - b * (b - 1) / 2) / shares;
    };
    for (std::size_t b = 0; b < count; ++b) {
        auto band = std::make_unique<PngBand>();
        band->first = boundary(b);
        band->end = boundary(b + 1);
        band->last = b + 1 == count;
        bands_.push_back(std::move(band));
    }
    // Every band but the last on a thread of its own; the last, and any band that gets no
    // thread, runs in finish.
    for (std::size_t b = 0; b + 1 < count; ++b) {
        try {
            threads_.emplace_back([this, band = bands_[b].get()] { run(*band); });
            bands_[b]->on_thread = true;
        } catch (const std::system_error&) {
        }
    }
}

void PngBands::rows_ready(std::uint32_t rows) {
    ready_.store(rows, std::memory_order_release);
    // Waking the bands costs a system call: only when a band's last row has come.
    if (next_band_ < bands_.size() && rows >= bands_[next_band_]->end) {
        while (next_band_ < bands_.size() && rows >= bands_[next_band_]->end) ++next_band_;
        ready_.notify_all();
    }
}

void PngBands::run(PngBand& band) {
    for (std::uint32_t r; (r = ready_.load(std::memory_order_acquire)) < band.end;) {
        if (abandoned_.load()) return;
        ready_.wait(r, std::memory_order_acquire);
    }
    if (abandoned_.load()) return;
    try {
        filter_and_deflate(RowSource{stride_, depth_, s8_, s16_}, band);
    } catch (...) {
        band.error = std::current_exception();
    }
}

void PngBands::join() {
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void PngBands::abandon() {
    abandoned_.store(true);
    ready_.store(std::numeric_limits<std::uint32_t>::max(), std::memory_order_release);
    ready_.notify_all();
    join();
    bands_.clear();
}

Result<std::vector<std::uint8_t>> PngBands::finish() {
    if (!started()) {
        if (std::size_t(width_) * std::size_t(channels_) == 0 || height_ == 0) return Err{"image has no pixels"};
        return Err{"PNG compression failed"};
    }
    if (ready_.load() < height_) {
        abandon();
        return Err{"PNG compression failed"};
    }
    for (auto& band : bands_)
        if (!band->on_thread) run(*band);
    join();
    for (const auto& band : bands_)
        if (band->error) std::rethrow_exception(band->error);

    std::size_t zlen = 2 + 4;
    std::uint32_t adler = 1;
    for (const auto& band : bands_) {
        if (band->failed) return Err{"PNG compression failed"};
        zlen += band->z.size();
        adler = std::uint32_t(adler32_combine(adler, band->adler, z_off_t(band->filtered_size)));
    }
    // The zlib stream: its header (deflate, 32 KB window, fastest), the bands, the checksum.
    std::vector<std::uint8_t> z;
    z.reserve(zlen);
    z.push_back(0x78);
    z.push_back(0x01);
    for (auto& band : bands_) {
        z.insert(z.end(), band->z.begin(), band->z.end());
        band->z = {};
    }
    put32(z, adler);

    std::vector<std::uint8_t> out;
    out.reserve(8 + 25 + zlen + (zlen / IDAT_MAX + 1) * 12 + 12);
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), signature, signature + 8);
    std::uint8_t ihdr[13];
    for (int k = 0; k < 4; ++k) {
        ihdr[k] = std::uint8_t(width_ >> (24 - 8 * k));
        ihdr[4 + k] = std::uint8_t(height_ >> (24 - 8 * k));
    }
    ihdr[8] = std::uint8_t(depth_);
    static constexpr std::uint8_t COLOUR[] = {0, 0, 4, 2, 6};  // by channel count
    ihdr[9] = COLOUR[channels_ >= 1 && channels_ <= 4 ? channels_ : 4];
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    chunk(out, "IHDR", ihdr, sizeof ihdr);
    for (std::size_t at = 0; at < z.size(); at += IDAT_MAX)
        chunk(out, "IDAT", z.data() + at, std::min(IDAT_MAX, z.size() - at));
    chunk(out, "IEND", nullptr, 0);
    return out;
}

Result<std::vector<std::uint8_t>> encode_png_in_bands(const Image& img, unsigned bands, bool following) {
    PngBands png(bands);
    png.start(img, following);
    png.rows_ready(img.height);
    return png.finish();
}

Result<std::vector<std::uint8_t>> encode_png(const Image& img) { return encode_png_in_bands(img, 0); }

}  // namespace orvel::screenshot
