#include "driver/screenshot.hpp"

#include <gtest/gtest.h>
#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orvel {
namespace {

using screenshot::Image;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view UNREADABLE = "unreadable screenshot: ";

// --- picture fixtures -------------------------------------------------------

int png_colour_type(int channels) {
    switch (channels) {
        case 1: return SPNG_COLOR_TYPE_GRAYSCALE;
        case 2: return SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
        case 3: return SPNG_COLOR_TYPE_TRUECOLOR;
        default: return SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    }
}

// A PNG written with libspng directly, so the code under test does not make its own inputs.
Bytes make_png(std::uint32_t w, std::uint32_t h, int colour_type, int depth, const void* data, std::size_t len,
               const spng_plte* plte = nullptr, const spng_trns* trns = nullptr) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_ihdr ihdr{};
    ihdr.width = w;
    ihdr.height = h;
    ihdr.bit_depth = std::uint8_t(depth);
    ihdr.color_type = std::uint8_t(colour_type);
    EXPECT_EQ(spng_set_ihdr(ctx.get(), &ihdr), 0);
    if (plte) {
        EXPECT_EQ(spng_set_plte(ctx.get(), const_cast<spng_plte*>(plte)), 0);
    }
    if (trns) {
        EXPECT_EQ(spng_set_trns(ctx.get(), const_cast<spng_trns*>(trns)), 0);
    }
    EXPECT_EQ(spng_encode_image(ctx.get(), data, len, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    std::size_t n = 0;
    int err = 0;
    std::unique_ptr<void, void (*)(void*)> buf(spng_get_png_buffer(ctx.get(), &n, &err), std::free);
    EXPECT_TRUE(buf) << spng_strerror(err);
    const auto* p = static_cast<const std::uint8_t*>(buf.get());
    return Bytes(p, p + n);
}

Bytes flat_png(std::uint32_t w, std::uint32_t h, int channels = 3) {
    Bytes px(std::size_t(w) * h * std::size_t(channels), 0x80);
    return make_png(w, h, png_colour_type(channels), 8, px.data(), px.size());
}

Bytes make_jpeg(std::uint32_t w, std::uint32_t h, int pf, const Bytes& px) {
    std::unique_ptr<void, int (*)(void*)> tj(tjInitCompress(), tjDestroy);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    const int samp = pf == TJPF_GRAY ? TJSAMP_GRAY : TJSAMP_420;
    EXPECT_EQ(tjCompress2(tj.get(), px.data(), int(w), 0, int(h), pf, &buf, &size, samp, 90, 0), 0);
    Bytes out(buf, buf + size);
    tjFree(buf);
    return out;
}

struct Decoded {
    int width = 0, height = 0;
    Bytes rgb;
};

Decoded decode_jpeg_rgb(const Bytes& jpeg) {
    std::unique_ptr<void, int (*)(void*)> tj(tjInitDecompress(), tjDestroy);
    Decoded d;
    int subsamp = 0, cs = 0;
    EXPECT_EQ(tjDecompressHeader3(tj.get(), jpeg.data(), jpeg.size(), &d.width, &d.height, &subsamp, &cs), 0);
    d.rgb.resize(std::size_t(d.width) * std::size_t(d.height) * 3);
    EXPECT_EQ(tjDecompress2(tj.get(), jpeg.data(), jpeg.size(), d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0),
              0);
    return d;
}

// The segments of a JPEG file up to the start of scan: marker and payload.
struct Segment {
    std::uint8_t marker;
    Bytes body;
};

std::vector<Segment> jpeg_segments(const Bytes& b) {
    std::vector<Segment> out;
    if (b.size() < 4 || b[0] != 0xff || b[1] != 0xd8) return out;
    std::size_t i = 2;
    while (i + 4 <= b.size() && b[i] == 0xff) {
        const std::uint8_t m = b[i + 1];
        const std::size_t len = std::size_t(b[i + 2]) << 8 | b[i + 3];
        if (len < 2 || i + 2 + len > b.size()) break;
        out.push_back({m, Bytes(b.begin() + std::ptrdiff_t(i + 4), b.begin() + std::ptrdiff_t(i + 2 + len))});
        if (m == 0xda) break;
        i += 2 + len;
    }
    return out;
}

constexpr std::array<int, 64> ZIGZAG = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ITU-T T.81 Annex K, natural order.
constexpr std::array<int, 64> K1_LUMA = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35,  55,  64,
    81, 104, 113, 92, 49, 64,  78,  87,  103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> K2_CHROMA = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The table as it appears in a DQT segment (zigzag order) for a quality.
Bytes scaled_table(const std::array<int, 64>& natural, int quality) {
    const int s = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    Bytes out(64);
    for (std::size_t k = 0; k < 64; ++k) {
        const int t = natural[std::size_t(ZIGZAG[k])];
        out[k] = std::uint8_t(std::clamp((t * s + 50) / 100, 1, 255));
    }
    return out;
}

EncodedScreenshot encode_ok(Bytes bytes, std::uint64_t max, bool jpeg = true, int quality = 70) {
    auto r = encode_screenshot(std::move(bytes), max, jpeg, quality);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? std::move(*r) : EncodedScreenshot{};
}

// --- JPEG output ------------------------------------------------------------

TEST(ScreenshotJpeg, IsBaselineJfifFullResolutionWithStandardTablesAtTheQuality) {
    Bytes rgba(64 * 48 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = std::uint8_t(i * 37 % 251);
    const Bytes png = make_png(64, 48, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, rgba.data(), rgba.size());
    for (int quality : {20, 49, 50, 70, 95}) {
        SCOPED_TRACE(quality);
        const auto out = encode_ok(png, 0, true, quality);
        const auto segs = jpeg_segments(out.bytes);
        ASSERT_FALSE(segs.empty());
        // JFIF APP0 right after SOI.
        EXPECT_EQ(segs[0].marker, 0xe0);
        ASSERT_GE(segs[0].body.size(), 5u);
        EXPECT_EQ(std::memcmp(segs[0].body.data(), "JFIF\0", 5), 0);

        int sof0 = 0;
        std::map<int, Bytes> tables;
        for (const auto& s : segs) {
            // Only baseline frames; no progressive or extended ones.
            if (s.marker >= 0xc1 && s.marker <= 0xcf && s.marker != 0xc4 && s.marker != 0xc8 && s.marker != 0xcc)
                ADD_FAILURE() << "frame marker " << std::hex << int(s.marker);
            if (s.marker == 0xc0) {
                ++sof0;
                ASSERT_EQ(s.body.size(), 6u + 3 * 3);
                EXPECT_EQ(s.body[0], 8);                       // precision
                EXPECT_EQ((s.body[1] << 8 | s.body[2]), 48);  // height
                EXPECT_EQ((s.body[3] << 8 | s.body[4]), 64);  // width
                EXPECT_EQ(s.body[5], 3);
                for (int c = 0; c < 3; ++c) EXPECT_EQ(s.body[6 + 3 * c + 1], 0x11) << "component " << c;
            }
            if (s.marker == 0xdb)
                for (std::size_t i = 0; i + 65 <= s.body.size(); i += 65) {
                    EXPECT_EQ(s.body[i] >> 4, 0) << "8-bit table";
                    tables[s.body[i] & 0x0f] = Bytes(s.body.begin() + std::ptrdiff_t(i + 1),
                                                     s.body.begin() + std::ptrdiff_t(i + 65));
                }
        }
        EXPECT_EQ(sof0, 1);
        EXPECT_EQ(tables[0], scaled_table(K1_LUMA, quality));
        EXPECT_EQ(tables[1], scaled_table(K2_CHROMA, quality));
    }
}

// Every layout and depth comes out as a three-component picture of the right colour.
TEST(ScreenshotJpeg, EveryInputLayoutBecomesRgb) {
    struct Case {
        const char* name;
        Bytes file;
        std::array<int, 3> rgb;
    };
    const std::uint8_t grey[] = {200, 200, 200, 200};
    const std::uint8_t grey_alpha[] = {200, 0, 200, 0, 200, 0, 200, 0};
    const std::uint8_t rgb[] = {200, 100, 50, 200, 100, 50, 200, 100, 50, 200, 100, 50};
    // Alpha 0 must not darken the colour: it is dropped, not blended.
    const std::uint8_t rgba[] = {200, 100, 50, 0, 200, 100, 50, 0, 200, 100, 50, 0, 200, 100, 50, 0};
    const std::uint16_t rgba16[] = {51400, 25700, 12850, 0, 51400, 25700, 12850, 0,
                                    51400, 25700, 12850, 0, 51400, 25700, 12850, 0};
    const std::uint16_t grey16[] = {0xc8c8, 0xc8c8, 0xc8c8, 0xc8c8};
    const std::vector<Case> cases = {
        {"grey", make_png(2, 2, SPNG_COLOR_TYPE_GRAYSCALE, 8, grey, sizeof grey), {200, 200, 200}},
        {"grey+alpha", make_png(2, 2, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, grey_alpha, sizeof grey_alpha),
         {200, 200, 200}},
        {"rgb", make_png(2, 2, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb, sizeof rgb), {200, 100, 50}},
        {"rgba", make_png(2, 2, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, rgba, sizeof rgba), {200, 100, 50}},
        {"rgba16", make_png(2, 2, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, rgba16, sizeof rgba16), {200, 100, 50}},
        {"grey16", make_png(2, 2, SPNG_COLOR_TYPE_GRAYSCALE, 16, grey16, sizeof grey16), {200, 200, 200}},
        {"grey jpeg", make_jpeg(2, 2, TJPF_GRAY, Bytes(grey, grey + 4)), {200, 200, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = encode_ok(c.file, 0);
        int components = 0;
        for (const auto& s : jpeg_segments(out.bytes))
            if (s.marker == 0xc0) components = s.body.at(5);
        EXPECT_EQ(components, 3);
        const auto d = decode_jpeg_rgb(out.bytes);
        ASSERT_EQ(d.rgb.size(), 2u * 2 * 3);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(d.rgb[std::size_t(k)], c.rgb[std::size_t(k)], 3) << "channel " << k;
    }
}

// --- PNG output -------------------------------------------------------------

TEST(ScreenshotPng, IsLosslessInTheInputsLayoutAndDepth) {
    struct Case {
        int channels, depth;
    };
    for (const Case c : {Case{1, 8}, Case{2, 8}, Case{3, 8}, Case{4, 8}, Case{3, 16}, Case{4, 16}}) {
        SCOPED_TRACE(std::to_string(c.channels) + "x" + std::to_string(c.depth));
        const std::uint32_t w = 7, h = 5;
        const std::size_t n = std::size_t(w) * h * std::size_t(c.channels);
        Bytes raw(n * std::size_t(c.depth / 8));
        if (c.depth == 16) {
            std::vector<std::uint16_t> s(n);
            for (std::size_t i = 0; i < n; ++i) s[i] = std::uint16_t(i * 4099 + 1);  // differing bytes
            std::memcpy(raw.data(), s.data(), raw.size());
        } else {
            for (std::size_t i = 0; i < n; ++i) raw[i] = std::uint8_t(i * 29 + 3);
        }
        const auto out = encode_ok(make_png(w, h, png_colour_type(c.channels), c.depth, raw.data(), raw.size()), 0,
                                   false);
        std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
        spng_set_png_buffer(ctx.get(), out.bytes.data(), out.bytes.size());
        spng_ihdr ihdr{};
        ASSERT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
        EXPECT_EQ(ihdr.color_type, png_colour_type(c.channels));
        EXPECT_EQ(ihdr.bit_depth, c.depth);
        EXPECT_EQ(ihdr.width, w);
        EXPECT_EQ(ihdr.height, h);
        Bytes back(raw.size());
        ASSERT_EQ(spng_decode_image(ctx.get(), back.data(), back.size(), SPNG_FMT_PNG, 0), 0);
        EXPECT_EQ(back, raw);
    }
}

TEST(ScreenshotPng, PaletteBecomesRgbOrRgbaWithItsTransparency) {
    spng_plte plte{};
    plte.n_entries = 2;
    plte.entries[0] = {10, 20, 30, 255};
    plte.entries[1] = {40, 50, 60, 255};
    spng_trns trns{};
    trns.n_type3_entries = 2;
    trns.type3_alpha[0] = 0;
    trns.type3_alpha[1] = 255;
    const std::uint8_t idx[] = {0, 1};
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent);
        const auto out = encode_ok(
            make_png(2, 1, SPNG_COLOR_TYPE_INDEXED, 8, idx, 2, &plte, transparent ? &trns : nullptr), 0, false);
        std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
        spng_set_png_buffer(ctx.get(), out.bytes.data(), out.bytes.size());
        spng_ihdr ihdr{};
        ASSERT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
        Bytes px(transparent ? 8 : 6);
        ASSERT_EQ(spng_decode_image(ctx.get(), px.data(), px.size(), SPNG_FMT_PNG, 0), 0);
        if (transparent) {
            EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
            EXPECT_EQ(px, (Bytes{10, 20, 30, 0, 40, 50, 60, 255}));
        } else {
            EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR);
            EXPECT_EQ(px, (Bytes{10, 20, 30, 40, 50, 60}));
        }
    }
}

// --- sizes ------------------------------------------------------------------

TEST(ScreenshotSize, FitsTheLargerSideIntoMax) {
    struct Case {
        std::uint32_t w, h;
        std::uint64_t max;
        std::uint32_t sent_w, sent_h;
    };
    const Case cases[] = {
        {1280, 800, 1280, 1280, 800},  // larger side equal to max: untouched
        {1280, 800, 0, 1280, 800},
        {3024, 1964, 1280, 1280, 831},
        {1964, 3024, 1280, 831, 1280},
        {3000, 10, 1, 1, 1},  // the height would round to 0
        {5, 2, 2, 2, 1},      // 2 * 0.4 = 0.8 rounds up
        {10, 5, 4, 4, 2},
        {7, 3, 2, 2, 1},      // 3 * 2/7 = 0.857
        {16, 6, 4, 4, 2},     // 6 * 0.25 = 1.5 rounds away from zero
        {100, 50, std::uint64_t(1) << 40, 100, 50},
        {100, 50, (std::uint64_t(1) << 32) + 10, 100, 50},  // saturates, never wraps to 10
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " max " + std::to_string(c.max));
        const auto out = encode_ok(flat_png(c.w, c.h), c.max);
        EXPECT_EQ(out.decoded_width, c.w);
        EXPECT_EQ(out.decoded_height, c.h);
        EXPECT_EQ(out.sent_width, c.sent_w);
        EXPECT_EQ(out.sent_height, c.sent_h);
        const auto d = decode_jpeg_rgb(out.bytes);
        EXPECT_EQ(d.width, int(c.sent_w));
        EXPECT_EQ(d.height, int(c.sent_h));
    }
}

TEST(ScreenshotSize, LargeRgbaKeepsItsSizeWhenMaxAllows) {
    const Bytes png = flat_png(2880, 1800, 4);
    for (std::uint64_t max : {0u, 2880u, 4000u}) {
        for (bool jpeg : {true, false}) {
            const auto out = encode_ok(png, max, jpeg);
            EXPECT_EQ(out.sent_width, 2880u);
            EXPECT_EQ(out.sent_height, 1800u);
            EXPECT_EQ(out.bytes[0], jpeg ? 0xff : 0x89);
        }
    }
}

TEST(ScreenshotSize, JpegInputIsFittedToo) {
    const auto out = encode_ok(make_jpeg(300, 200, TJPF_RGB, Bytes(300 * 200 * 3, 90)), 150, false);
    EXPECT_EQ(out.decoded_width, 300u);
    EXPECT_EQ(out.sent_width, 150u);
    EXPECT_EQ(out.sent_height, 100u);
}

// --- refusals ---------------------------------------------------------------

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A valid small PNG whose header claims another size, as a hostile driver could send.
Bytes with_claimed_size(Bytes png, std::uint32_t w, std::uint32_t h) {
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) png[at + std::size_t(k)] = std::uint8_t(v >> (24 - 8 * k));
    };
    put(16, w);
    put(20, h);
    put(29, crc32(png.data() + 12, 17));
    return png;
}

TEST(ScreenshotRefusal, UnreadableBytesGiveTheDecodersText) {
    const Bytes png = flat_png(8, 8);
    const Bytes jpeg = make_jpeg(8, 8, TJPF_RGB, Bytes(8 * 8 * 3, 7));
    const std::string gif = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00"
                            "\x01\x00\x00\x02\x02\x44\x01\x00;";
    const std::string text = "this is not a picture\n";
    Bytes bad_crc = png;
    bad_crc[30] ^= 0xff;  // inside the IHDR CRC
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"gif", Bytes(gif.begin(), gif.end())},
        {"text", Bytes(text.begin(), text.end())},
        {"empty", {}},
        {"png signature only", Bytes(png.begin(), png.begin() + 8)},
        {"truncated png", Bytes(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2))},
        {"png with a bad checksum", bad_crc},
        {"jpeg start only", Bytes{0xff, 0xd8, 0xff}},
        {"truncated jpeg", Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() - 40))},
        {"png refusing size 0", with_claimed_size(png, 0, 8)},
    };
    for (const auto& [name, bytes] : cases) {
        for (bool as_jpeg : {true, false}) {
            SCOPED_TRACE(name);
            auto r = encode_screenshot(bytes, 0, as_jpeg, 70);
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().rfind(UNREADABLE, 0), 0u) << r.error();
            EXPECT_GT(r.error().size(), UNREADABLE.size()) << "the cause is named";
        }
    }
}

TEST(ScreenshotRefusal, ADamagedJpegLeavesLaterOnesReadable) {
    const Bytes good = make_jpeg(8, 8, TJPF_RGB, Bytes(8 * 8 * 3, 7));
    // The frame header renamed into an application segment: the scan comes before any frame.
    Bytes no_frame = good;
    for (std::size_t i = 2; i + 4 <= no_frame.size() && no_frame[i] == 0xff;) {
        if (no_frame[i + 1] == 0xc0) {
            no_frame[i + 1] = 0xe1;
            break;
        }
        i += 2 + (std::size_t(no_frame[i + 2]) << 8 | no_frame[i + 3]);
    }
    const std::vector<std::pair<const char*, Bytes>> damaged = {
        {"no frame", no_frame},
        {"jpeg start only", Bytes{0xff, 0xd8, 0xff}},
        {"truncated", Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() - 40))},
    };
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(encode_screenshot(bytes, 0, true, 70).ok());
        // The same thread, as on the blocking pool: its decoder must not stay broken.
        for (bool as_jpeg : {true, false}) (void)encode_ok(good, 0, as_jpeg);
    }
}

TEST(ScreenshotRefusal, OversizePicturesAreRefusedBeforeDecoding) {
    const Bytes small = flat_png(4, 4, 1);
    struct Case {
        const char* name;
        Bytes file;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"png 16385 wide", with_claimed_size(small, 16385, 1), true},
        {"png 16385 high", with_claimed_size(small, 1, 16385), true},
        {"png 10001x10000 (over 100 MP)", with_claimed_size(small, 10001, 10000), true},
        {"png 2^31-1 square", with_claimed_size(small, 0x7fffffff, 0x7fffffff), true},
        {"jpeg 16385 wide", make_jpeg(16385, 8, TJPF_GRAY, Bytes(16385 * 8, 1)), true},
        {"png 16384 wide", flat_png(16384, 1, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = encode_screenshot(c.file, 0, true, 70);
        if (!c.refused) {
            EXPECT_TRUE(r.ok()) << r.error();
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind(UNREADABLE, 0), 0u) << r.error();
        EXPECT_NE(r.error().find("larger than allowed"), std::string::npos) << r.error();
    }
}

// --- the filter -------------------------------------------------------------

Image grey_image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> s, int channels = 1) {
    Image img;
    img.width = w;
    img.height = h;
    img.channels = channels;
    img.depth = 8;
    img.s8 = std::move(s);
    return img;
}

// Expected values worked out by hand: taps at source centres j + 0.5 around (i + 0.5) * scale,
// kernel 1 - |d| / max(scale, 1), taps beyond the border left out and the rest normalised.
TEST(ScreenshotFilter, MatchesHandComputedValues) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        int channels;
        std::vector<std::uint8_t> in;
        std::uint32_t ow, oh;
        std::vector<std::uint8_t> out;
    };
    const std::vector<Case> cases = {
        // weights 3/7 3/7 1/7 and 1/7 3/7 3/7 (the outer tap falls off the border)
        {"row 4 to 2", 4, 1, 1, {0, 70, 140, 210}, 2, 1, {50, 160}},
        {"column 4 to 2", 1, 4, 1, {0, 70, 140, 210}, 1, 2, {50, 160}},
        // scale 2.5: weights .7 .9 .5 .1 / 2.2
        {"row 5 to 2", 5, 1, 1, {110, 0, 0, 220, 0}, 2, 1, {45, 90}},
        // scale 3: weights 2/7 3/7 2/7
        {"row 3 to 1", 3, 1, 1, {70, 0, 0}, 1, 1, {20}},
        // upscale keeps the narrow kernel: .75/.25 blends, edges copied
        {"row 2 to 4", 2, 1, 1, {0, 100}, 4, 1, {0, 25, 75, 100}},
        {"rgba channels apart", 2, 1, 4, {10, 20, 30, 40, 30, 60, 90, 120}, 1, 1, {20, 40, 60, 80}},
        // separable: f(x, y) = a[x] + a[y] with a = 0 35 70 105 filters to 25 80 on each axis
        {"4x4 to 2x2",
         4,
         4,
         1,
         {0, 35, 70, 105, 35, 70, 105, 140, 70, 105, 140, 175, 105, 140, 175, 210},
         2,
         2,
         {50, 105, 105, 160}},
        {"same size is identity", 3, 1, 1, {9, 200, 31}, 3, 1, {9, 200, 31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image out = screenshot::resize_triangle(grey_image(c.w, c.h, c.in, c.channels), c.ow, c.oh);
        EXPECT_EQ(out.width, c.ow);
        EXPECT_EQ(out.height, c.oh);
        EXPECT_EQ(out.s8, c.out);
    }
}

TEST(ScreenshotFilter, SixteenBitSamplesKeepTheirRange) {
    Image img;
    img.width = 4;
    img.height = 1;
    img.channels = 1;
    img.depth = 16;
    img.s16 = {0, 7000, 14000, 65535};
    const Image out = screenshot::resize_triangle(img, 2, 1);
    ASSERT_EQ(out.s16.size(), 2u);
    EXPECT_EQ(out.s16[0], 5000);                        // (0*3 + 7000*3 + 14000) / 7
    EXPECT_EQ(out.s16[1], 35086);  // (7000 + 14000*3 + 65535*3) / 7: no clipping to 8 bits
}

TEST(ScreenshotFilter, ShrinkingAveragesAwayFineDetail) {
    // One-pixel stripes must not alias into bands when shrinking by a non-integer ratio.
    std::vector<std::uint8_t> stripes(300);
    for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = i % 2 ? 200 : 0;
    const Image out = screenshot::resize_triangle(grey_image(300, 1, stripes), 70, 1);
    for (std::size_t i = 1; i + 1 < out.s8.size(); ++i) EXPECT_NEAR(out.s8[i], 100, 8) << i;
}

}  // namespace
}  // namespace orvel
