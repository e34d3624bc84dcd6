// Decoding (PNG, JPEG by signature), fitting and encoding of the driver's screenshots.
#include "driver/screenshot.hpp"

#include "driver/png_bands.hpp"
#include "driver/png_fast.hpp"

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>

namespace orvel {
namespace screenshot {
namespace {

const std::string UNREADABLE = "unreadable screenshot: ";

Err unreadable(const std::string& why) { return Err{UNREADABLE + why}; }

struct SpngFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngFree>;

struct TjFree {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjFree>;

// One handle per pool thread, reused across jobs. A call that fails may leave the handle
// failing every later call (a damaged JPEG header does), so it is dropped after a failure
// and the next job makes a new one.
class ThreadHandle {
public:
    explicit ThreadHandle(tjhandle (*init)()) : init_(init) {}
    tjhandle get() {
        if (!handle_) handle_.reset(init_());
        return handle_.get();
    }
    void drop() { handle_.reset(); }

private:
    tjhandle (*init_)();
    TjHandle handle_;
};

ThreadHandle& compressor() {
    thread_local ThreadHandle h(tjInitCompress);
    return h;
}
ThreadHandle& turbo_decompressor() {
    thread_local ThreadHandle h(tjInitDecompress);
    return h;
}

std::string tj_error(tjhandle h) {
    const char* s = h ? tjGetErrorStr2(h) : tjGetErrorStr2(nullptr);
    return s ? s : "unknown TurboJPEG error";
}

bool starts_with(std::span<const std::uint8_t> b, std::initializer_list<std::uint8_t> sig) {
    return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
}

// Checked before any pixel memory is taken: sizes come from untrusted headers.
std::optional<Err> check_size(std::uint64_t w, std::uint64_t h) {
    if (w == 0 || h == 0) return unreadable("image has no pixels");
    if (w > MAX_SIDE || h > MAX_SIDE || w * h > MAX_PIXELS)
        return unreadable("image of " + std::to_string(w) + "x" + std::to_string(h) +
                          " pixels is larger than allowed (" + std::to_string(MAX_SIDE) +
                          " per side, " + std::to_string(MAX_PIXELS) + " pixels)");
    return std::nullopt;
}

// A libspng decoder on the file, with its limits; 0 or libspng's error code.
int open_png(SpngCtx& ctx, std::span<const std::uint8_t> bytes) {
    ctx.reset(spng_ctx_new(0));
    if (!ctx) return SPNG_EMEM;
    // Ancillary chunks are not used; bound what the decoder may keep of them (IDAT is not affected).
    if (int rc = spng_set_chunk_limits(ctx.get(), 16u << 20, 32u << 20)) return rc;
    return spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
}

}  // namespace

Result<Image> decode_png_libspng(std::span<const std::uint8_t> bytes) {
    SpngCtx ctx;
    auto fail = [](int rc) { return unreadable(spng_strerror(rc)); };
    const int opened = open_png(ctx, bytes);
    if (!ctx) return unreadable("out of memory");
    if (opened) return fail(opened);
    spng_ihdr ihdr{};
    if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return fail(rc);
    if (auto e = check_size(ihdr.width, ihdr.height)) return *e;

    Image img;
    img.width = ihdr.width;
    img.height = ihdr.height;
    int fmt = SPNG_FMT_PNG;
    int flags = 0;
    img.depth = ihdr.bit_depth == 16 ? 16 : 8;
    switch (ihdr.color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
            img.channels = 1;
            if (ihdr.bit_depth < 8) fmt = SPNG_FMT_G8;
            break;
        case SPNG_COLOR_TYPE_TRUECOLOR: img.channels = 3; break;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: img.channels = 2; break;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: img.channels = 4; break;
        case SPNG_COLOR_TYPE_INDEXED: {
            // A palette becomes RGB, or RGBA when it carries transparency.
            spng_trns trns{};
            const bool has_trns = spng_get_trns(ctx.get(), &trns) == 0;
            img.channels = has_trns ? 4 : 3;
            fmt = has_trns ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
            flags = has_trns ? SPNG_DECODE_TRNS : 0;
            img.depth = 8;
            break;
        }
        default: return unreadable("unsupported PNG colour type");
    }
    std::size_t len = 0;
    if (int rc = spng_decoded_image_size(ctx.get(), fmt, &len)) return fail(rc);
    const std::size_t bytes_per_sample = img.depth / 8;
    const std::size_t expect =
        std::size_t(img.width) * img.height * std::size_t(img.channels) * bytes_per_sample;
    if (len != expect) return unreadable("unexpected decoded image size");
    void* out;
    if (img.depth == 16) {
        img.s16.resize(expect / 2);
        out = img.s16.data();
    } else {
        img.s8.resize(expect);
        out = img.s8.data();
    }
    if (int rc = spng_decode_image(ctx.get(), out, len, fmt, flags)) return fail(rc);
    return img;
}

bool png_head_accepted(std::span<const std::uint8_t> bytes) {
    SpngCtx ctx;
    spng_ihdr ihdr{};
    return open_png(ctx, bytes) == 0 && spng_get_ihdr(ctx.get(), &ihdr) == 0 &&
           !check_size(ihdr.width, ihdr.height) && spng_decode_chunks(ctx.get()) == 0;
}

namespace {

Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes) {
    ThreadHandle& handle = turbo_decompressor();
    tjhandle h = handle.get();
    if (!h) return unreadable(tj_error(nullptr));
    auto failed = [&] {
        Err e = unreadable(tj_error(h));
        handle.drop();
        return e;
    };
    int w = 0, ht = 0, subsamp = 0, cs = 0;
    if (tjDecompressHeader3(h, bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &ht, &subsamp,
                            &cs) != 0)
        return failed();
    if (w <= 0 || ht <= 0) return unreadable("image has no pixels");
    if (auto e = check_size(std::uint64_t(w), std::uint64_t(ht))) return *e;
    Image img;
    img.width = std::uint32_t(w);
    img.height = std::uint32_t(ht);
    img.depth = 8;
    img.channels = cs == TJCS_GRAY ? 1 : 3;
    img.s8.resize(std::size_t(w) * std::size_t(ht) * std::size_t(img.channels));
    // Warnings (a truncated or corrupt stream) count as failures too: the file is damaged.
    if (tjDecompress2(h, bytes.data(), static_cast<unsigned long>(bytes.size()), img.s8.data(), w, 0, ht,
                      img.channels == 1 ? TJPF_GRAY : TJPF_RGB, TJFLAG_LIMITSCANS) != 0)
        return failed();
    return img;
}

inline std::uint8_t to8(std::uint16_t v) { return std::uint8_t((std::uint32_t(v) * 255u + 32767u) / 65535u); }

// 8-bit RGB for the JPEG encoder: alpha dropped unblended, grey copied, 16 bits reduced.
template <class T, class F>
void to_rgb(const T* s, std::size_t pixels, int ch, std::uint8_t* d, F conv) {
    switch (ch) {
        case 1:
        case 2:
            for (std::size_t i = 0; i < pixels; ++i, s += ch, d += 3) d[0] = d[1] = d[2] = conv(s[0]);
            break;
        default:
            for (std::size_t i = 0; i < pixels; ++i, s += ch, d += 3) {
                d[0] = conv(s[0]);
                d[1] = conv(s[1]);
                d[2] = conv(s[2]);
            }
    }
}

}  // namespace

Result<Image> decode(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) {
        if (auto img = decode_png_fast(bytes)) return std::move(*img);
        return decode_png_libspng(bytes);
    }
    if (starts_with(bytes, {0xff, 0xd8, 0xff})) return decode_jpeg(bytes);
    return unreadable("the picture is neither PNG nor JPEG");
}

std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t w, std::uint32_t h, std::uint32_t max) {
    if (max == 0 || w == 0 || h == 0 || std::max(w, h) <= max) return {w, h};
    const double ratio = std::min(double(max) / double(w), double(max) / double(h));
    // std::round rounds halves away from zero; the result never exceeds max.
    const auto side = [&](std::uint32_t v) {
        return std::max<std::uint32_t>(1, std::uint32_t(std::round(double(v) * ratio)));
    };
    return {side(w), side(h)};
}

Result<std::vector<std::uint8_t>> encode_jpeg(const Image& img, int quality) {
    ThreadHandle& handle = compressor();
    tjhandle h = handle.get();
    if (!h) return Err{tj_error(nullptr)};
    const std::size_t pixels = std::size_t(img.width) * img.height;
    const std::uint8_t* src = nullptr;
    int pf = TJPF_RGB;
    std::vector<std::uint8_t> rgb;
    if (img.depth == 8 && img.channels == 3) {
        src = img.s8.data();
    } else if (img.depth == 8 && img.channels == 4) {
        src = img.s8.data();
        pf = TJPF_RGBX;  // the encoder skips the fourth byte itself
    } else {
        rgb.resize(pixels * 3);
        if (img.depth == 16)
            to_rgb(img.s16.data(), pixels, img.channels, rgb.data(), to8);
        else
            to_rgb(img.s8.data(), pixels, img.channels, rgb.data(), [](std::uint8_t v) { return v; });
        src = rgb.data();
    }
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    quality = std::clamp(quality, 1, 100);
    const int rc = tjCompress2(h, src, int(img.width), 0, int(img.height), pf, &buf, &size, TJSAMP_444,
                               quality, 0);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(buf, [](unsigned char* p) { tjFree(p); });
    if (rc != 0) {
        Err e{tj_error(h)};
        handle.drop();
        return e;
    }
    return std::vector<std::uint8_t>(buf, buf + size);
}

}  // namespace screenshot

Result<EncodedScreenshot> encode_screenshot(std::vector<std::uint8_t> bytes, std::uint64_t max, bool jpeg,
                                            int quality) {
    using namespace screenshot;
    try {
        const auto bound = std::uint32_t(std::min<std::uint64_t>(max, std::numeric_limits<std::uint32_t>::max()));
        EncodedScreenshot out;
        Image img;
        // The picture's memory is kept for the next screenshot once nothing reads it.
        struct KeepPixels {
            Image& img;
            ~KeepPixels() { keep_buffer(std::move(img.s8)); }
        } keep_pixels{img};
        // PNG out: the encoding follows the resize of a fast-road file. Declared after the
        // picture, so that it stops before the picture's memory goes.
        PngBands png_out;
        if (auto fitted = fit_png_overlapped(bytes, bound, jpeg ? nullptr : &png_out)) {
            img = std::move(fitted->image);
            out.decoded_width = fitted->decoded_width;
            out.decoded_height = fitted->decoded_height;
        } else {
            auto decoded = decode(bytes);
            if (!decoded) return Err{decoded.error()};
            img = std::move(*decoded);
            out.decoded_width = img.width;
            out.decoded_height = img.height;
            const auto [w, h] = fit_size(img.width, img.height, bound);
            if (w != img.width || h != img.height) img = resize_triangle(img, w, h);
        }
        bytes = {};  // the file is no longer needed; give its memory back early
        out.sent_width = img.width;
        out.sent_height = img.height;
        auto encoded = jpeg ? encode_jpeg(img, quality) : png_out.started() ? png_out.finish() : encode_png(img);
        if (!encoded) return Err{encoded.error()};
        out.bytes = std::move(*encoded);
        return out;
    } catch (const std::bad_alloc&) {
        return Err{"screenshot re-encoding ran out of memory"};
    } catch (const std::exception& e) {
        return Err{std::string("screenshot re-encoding failed: ") + e.what()};
    } catch (...) {
        return Err{"screenshot re-encoding failed"};
    }
}

}  // namespace orvel
