// The fast PNG road against the general decoder: every fixture, every picture kept in the
// fuzz corpora, and damaged files of the kinds a driver could send.
#include "driver/png_fast.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/kept_buffers.hpp"
#include "png_roads.hpp"

namespace orvel {
namespace {

using png_roads::Bytes;

Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Runs of equal bytes and noise, so every filter is worth choosing somewhere.
        out[i] = (i / 97) % 3 == 0 ? std::uint8_t(i / 97) : std::uint8_t(seed >> 24);
    }
    return out;
}

Bytes spng_file(std::uint32_t w, std::uint32_t h, int colour, int depth, const Bytes& px, int filters,
                int interlace = 0) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, filters);
    spng_ihdr ihdr{};
    ihdr.width = w;
    ihdr.height = h;
    ihdr.bit_depth = std::uint8_t(depth);
    ihdr.color_type = std::uint8_t(colour);
    ihdr.interlace_method = std::uint8_t(interlace);
    EXPECT_EQ(spng_set_ihdr(ctx.get(), &ihdr), 0);
    if (colour == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        plte.n_entries = 256;
        for (int i = 0; i < 256; ++i) plte.entries[i] = {std::uint8_t(i), std::uint8_t(255 - i), 7, 255};
        EXPECT_EQ(spng_set_plte(ctx.get(), &plte), 0);
    }
    EXPECT_EQ(spng_encode_image(ctx.get(), px.data(), px.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    std::size_t n = 0;
    int err = 0;
    std::unique_ptr<void, void (*)(void*)> buf(spng_get_png_buffer(ctx.get(), &n, &err), std::free);
    const auto* p = static_cast<const std::uint8_t*>(buf.get());
    return Bytes(p, p + n);
}

// --- a file put together chunk by chunk --------------------------------------

void put32(Bytes& b, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(std::uint8_t(v >> (24 - 8 * k)));
}

struct Chunk {
    std::string type;
    Bytes data;
};

Bytes file_of(const std::vector<Chunk>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const auto& c : chunks) {
        put32(out, std::uint32_t(c.data.size()));
        const std::size_t start = out.size();
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
        put32(out, libdeflate_crc32(0, &out[start], c.data.size() + 4));
    }
    return out;
}

Chunk ihdr(std::uint32_t w, std::uint32_t h, int colour) {
    Chunk c{"IHDR", {}};
    put32(c.data, w);
    put32(c.data, h);
    c.data.insert(c.data.end(), {8, std::uint8_t(colour), 0, 0, 0});
    return c;
}

Bytes zlib(const Bytes& raw) {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(libdeflate_alloc_compressor(6),
                                                                              libdeflate_free_compressor);
    Bytes out(libdeflate_zlib_compress_bound(c.get(), raw.size()));
    out.resize(libdeflate_zlib_compress(c.get(), raw.data(), raw.size(), out.data(), out.size()));
    return out;
}

// Filtered rows of an RGB picture w x h: each row's filter byte then its noise.
Bytes rows(std::uint32_t w, std::uint32_t h, std::uint8_t filter = 1) {
    Bytes raw;
    const Bytes px = noise(std::size_t(w) * h * 3, 5);
    for (std::uint32_t y = 0; y < h; ++y) {
        raw.push_back(filter);
        raw.insert(raw.end(), px.begin() + std::ptrdiff_t(y * w * 3), px.begin() + std::ptrdiff_t((y + 1) * w * 3));
    }
    return raw;
}

std::vector<Chunk> picture(const Bytes& stream, std::uint32_t w = 16, std::uint32_t h = 8) {
    return {ihdr(w, h, 2), {"IDAT", stream}, {"IEND", {}}};
}

Bytes read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- the tests ---------------------------------------------------------------

// Every filter for 3 and 4 bytes a pixel, at widths that leave partial vectors.
TEST(PngFastRoad, EveryFilterGivesTheGeneralDecodersPixels) {
    const std::pair<const char*, int> filters[] = {
        {"none", SPNG_FILTER_CHOICE_NONE}, {"sub", SPNG_FILTER_CHOICE_SUB},     {"up", SPNG_FILTER_CHOICE_UP},
        {"average", SPNG_FILTER_CHOICE_AVG}, {"paeth", SPNG_FILTER_CHOICE_PAETH}, {"adaptive", SPNG_FILTER_CHOICE_ALL}};
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 6}, {7, 3}, {33, 17}, {300, 5}};
    for (int channels : {3, 4})
        for (const auto& [name, choice] : filters)
            for (const auto& [w, h] : sizes) {
                SCOPED_TRACE(std::string(name) + " " + std::to_string(channels) + "ch " + std::to_string(w) + "x" +
                             std::to_string(h));
                const Bytes file = spng_file(w, h, channels == 3 ? 2 : 6, 8, noise(std::size_t(w) * h * channels, w * h),
                                             choice);
                const auto v = png_roads::compare(file);
                EXPECT_EQ(v.disagreement, "");
                EXPECT_TRUE(v.fast) << "an ordinary RGB or RGBA file takes the fast road";
            }
}

// Runs of Paeth rows go four, two or one at a time: runs of every length up to nine,
// starting at odd and even rows, between rows of the other filters.
TEST(PngFastRoad, PaethRunsOfEveryLengthGiveTheGeneralDecodersPixels) {
    const std::string pattern = "4 1 44 2 444 0 4444 3 44444 2 444444 1 4444444 2 44444444 4 0 444444444 1 4";
    std::vector<std::uint8_t> filters;
    for (char f : pattern)
        if (f != ' ') filters.push_back(std::uint8_t(f - '0'));
    const auto h = std::uint32_t(filters.size());
    for (int channels : {3, 4})
        for (std::uint32_t w : {1u, 2u, 5u, 33u}) {
            SCOPED_TRACE(std::to_string(channels) + "ch, " + std::to_string(w) + " wide");
            const std::size_t stride = std::size_t(w) * std::size_t(channels);
            const Bytes px = noise(stride * h, w * 31 + std::uint32_t(channels));
            Bytes raw;
            for (std::uint32_t y = 0; y < h; ++y) {
                raw.push_back(filters[y]);
                raw.insert(raw.end(), px.begin() + std::ptrdiff_t(y * stride), px.begin() + std::ptrdiff_t((y + 1) * stride));
            }
            const auto v = png_roads::compare(file_of({ihdr(w, h, channels == 3 ? 2 : 6), {"IDAT", zlib(raw)}, {"IEND", {}}}));
            EXPECT_EQ(v.disagreement, "");
            EXPECT_TRUE(v.fast);
        }
}

TEST(PngFastRoad, OtherLayoutsAreLeftToTheGeneralDecoder) {
    struct Case {
        const char* name;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"grey", spng_file(9, 4, 0, 8, noise(36, 1), SPNG_FILTER_CHOICE_ALL)},
        {"grey 1-bit", spng_file(9, 4, 0, 1, noise(8, 2), SPNG_FILTER_CHOICE_ALL)},
        {"grey+alpha", spng_file(9, 4, 4, 8, noise(72, 3), SPNG_FILTER_CHOICE_ALL)},
        {"palette", spng_file(9, 4, 3, 8, noise(36, 4), SPNG_FILTER_CHOICE_ALL)},
        {"rgb 16-bit", spng_file(9, 4, 2, 16, noise(216, 5), SPNG_FILTER_CHOICE_ALL)},
        {"rgba interlaced", spng_file(9, 4, 6, 8, noise(144, 6), SPNG_FILTER_CHOICE_ALL, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto v = png_roads::compare(c.file);
        EXPECT_EQ(v.disagreement, "");
        EXPECT_FALSE(v.fast);
        EXPECT_TRUE(screenshot::decode(c.file).ok());
    }
}

// Damaged or unusual files: the fast road takes the plain ones and declines the rest, and
// the whole decode reads or refuses each exactly as the general decoder does.
TEST(PngFastRoad, UnusualFilesGetTheGeneralDecodersAnswer) {
    const Bytes stream = zlib(rows(16, 8));
    Bytes bad_adler = stream;
    bad_adler.back() ^= 1;
    Bytes small_window = stream;  // the same stream claiming a 16 KiB window
    small_window[0] = 0x68;
    small_window[1] = std::uint8_t(31 - (0x68 * 256) % 31);
    Bytes extra_row = rows(16, 9);
    auto split = [&](std::size_t parts) {
        std::vector<Chunk> c = {ihdr(16, 8, 2)};
        for (std::size_t i = 0; i < parts; ++i)
            c.push_back({"IDAT", Bytes(stream.begin() + std::ptrdiff_t(stream.size() * i / parts),
                                       stream.begin() + std::ptrdiff_t(stream.size() * (i + 1) / parts))});
        c.push_back({"IEND", {}});
        return c;
    };
    auto with = [&](std::vector<Chunk> c, std::size_t at, Chunk extra) {
        c.insert(c.begin() + std::ptrdiff_t(at), std::move(extra));
        return c;
    };
    const Chunk text{"tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'}};
    Bytes bad_text_crc = file_of(with(picture(stream), 1, text));
    bad_text_crc[33 + 8 + 7] ^= 1;
    // The general decoder stops reading at the picture's last byte, before the last chunk's CRC.
    Bytes bad_last_idat_crc = file_of(picture(stream));
    bad_last_idat_crc[33 + 8 + stream.size()] ^= 1;
    Bytes bad_first_idat_crc = file_of(split(2));
    bad_first_idat_crc[33 + 8 + stream.size() / 2] ^= 1;
    Bytes after_iend = file_of(picture(stream));
    after_iend.push_back(0);
    Bytes no_iend = file_of(picture(stream));
    no_iend.resize(no_iend.size() - 12);

    struct Case {
        const char* name;
        Bytes file;
        bool fast, readable;
    };
    const std::vector<Case> cases = {
        {"plain", file_of(picture(stream)), true, true},
        {"image data in many chunks", file_of(split(7)), true, true},
        {"text before the image data", file_of(with(picture(stream), 1, text)), true, true},
        {"sRGB of the wrong length (ignored)", file_of(with(picture(stream), 1, {"sRGB", {0, 0}})), true, true},
        {"text with a bad CRC (dropped)", bad_text_crc, false, true},
        {"first image data chunk with a bad CRC", bad_first_idat_crc, false, false},
        {"last image data chunk with a bad CRC", bad_last_idat_crc, false, true},
        {"unknown critical chunk", file_of(with(picture(stream), 1, {"ABCD", {1}})), false, false},
        {"a chunk between image data chunks", file_of(with(split(2), 2, text)), false, false},
        {"no IEND", no_iend, false, true},
        {"bytes after IEND", after_iend, false, true},
        {"bad Adler-32", file_of(picture(bad_adler)), false, false},
        {"16 KiB window", file_of(picture(small_window)), false, true},
        {"stream longer than the picture", file_of(picture(zlib(extra_row))), false, true},
        {"stream a row short", file_of(picture(zlib(rows(16, 7)))), false, false},
        {"filter type 5", file_of(picture(zlib(rows(16, 8, 5)))), false, false},
        {"no image data", file_of({ihdr(16, 8, 2), {"IEND", {}}}), false, false},
        {"over the size limit", file_of(picture(stream, 16385, 8)), false, false},
        {"width 0", file_of(picture(stream, 0, 8)), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto v = png_roads::compare(c.file);
        EXPECT_EQ(v.disagreement, "");
        EXPECT_EQ(v.fast, c.fast);
        EXPECT_EQ(screenshot::decode(c.file).ok(), c.readable);
    }
}

// The image data of a PNG, its IDAT chunks joined.
Bytes image_data(const Bytes& file) {
    Bytes z;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t len = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 |
                                std::size_t(file[at + 2]) << 8 | file[at + 3];
        if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0)
            z.insert(z.end(), file.begin() + long(at + 8), file.begin() + long(at + 8 + len));
        at += 12 + len;
    }
    return z;
}

// What the app sends as PNG comes back as the same pixels through both roads, however many
// bands its rows were compressed in and however wide, and its image data is one zlib stream that zlib itself
// reads whole, checksum included.
TEST(PngOutput, BandsJoinIntoOnePictureThatReadsBackExactly) {
    struct Case {
        int channels, depth;
    };
    for (const Case c : {Case{3, 8}, Case{4, 8}, Case{1, 8}, Case{3, 16}}) {
        screenshot::Image img;
        img.width = 61;
        img.height = 40;
        img.channels = c.channels;
        img.depth = c.depth;
        const std::size_t samples = std::size_t(61) * 40 * std::size_t(c.channels);
        Bytes bytes = noise(samples * std::size_t(c.depth / 8), 9);
        for (std::size_t i = 0; i < bytes.size() / 2; ++i) bytes[i] = std::uint8_t(i % 3 ? 240 : 250);
        if (c.depth == 8) {
            img.s8 = bytes;
        } else {
            img.s16.resize(samples);
            std::memcpy(img.s16.data(), bytes.data(), bytes.size());
        }
        const std::size_t stride = std::size_t(61) * std::size_t(c.channels) * std::size_t(c.depth / 8);
        for (unsigned bands : {1u, 2u, 7u, 40u, 500u}) {
            for (bool following : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.depth << " bits, " << bands << " bands"
                                                << (following ? ", narrowing" : ""));
                const auto file = screenshot::encode_png_in_bands(img, bands, following);
                ASSERT_TRUE(file.ok()) << file.error();
                const auto v = png_roads::compare(*file);
                EXPECT_EQ(v.disagreement, "");
                const auto back = screenshot::decode(*file);
                ASSERT_TRUE(back.ok()) << back.error();
                EXPECT_TRUE(png_roads::same_picture(*back, img));

                const Bytes z = image_data(*file);
                Bytes raw((stride + 1) * 40 + 1);
                uLongf raw_len = raw.size();
                EXPECT_EQ(uncompress(raw.data(), &raw_len, z.data(), uLong(z.size())), Z_OK);
                EXPECT_EQ(raw_len, (stride + 1) * 40);
            }
        }
    }
}

// A shrunk fast-road picture sent as PNG: its encoding follows the resize band by band, and
// gives the picture that resizing the decoded file gives. A bad filter type halfway down
// stops that encoding, and the file gets the general decoder's answer as with JPEG output.
TEST(PngOutput, FollowingTheResizeGivesTheResizedPicture) {
    const std::uint32_t w = 1200, h = 800;
    const Bytes file = spng_file(w, h, 2, 8, noise(std::size_t(w) * h * 3, 3), SPNG_FILTER_CHOICE_ALL);
    const auto out = encode_screenshot(file, 1000, false, 70);
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out->sent_width, 1000u);
    const auto decoded = screenshot::decode(file);
    ASSERT_TRUE(decoded.ok());
    const auto expected = screenshot::resize_triangle(*decoded, 1000, 667);
    const auto back = screenshot::decode(out->bytes);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(png_roads::same_picture(*back, expected));

    Bytes raw = rows(w, h);
    raw[std::size_t(500) * (w * 3 + 1)] = 9;
    const Bytes bad = file_of(picture(zlib(raw), w, h));
    const auto general = screenshot::decode_png_libspng(bad);
    ASSERT_FALSE(general.ok());
    for (bool jpeg : {false, true}) {
        const auto refused = encode_screenshot(bad, 1000, jpeg, 70);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), general.error());
    }
}

// What the fuzzers kept: the PNG road's own corpus and the screenshot target's pictures.
TEST(PngFastRoad, FuzzCorporaAgree) {
    const std::filesystem::path root = std::filesystem::path(ORVEL_SOURCE_DIR) / "fuzz" / "corpus";
    std::size_t files = 0, fast = 0;
    for (const char* target : {"png", "screenshot"}) {
        for (const auto& e : std::filesystem::directory_iterator(root / target)) {
            const Bytes unit = read(e.path());
            // The screenshot target's units carry three control bytes before the file.
            const Bytes file = std::string(target) == "png"
                                   ? png_roads::fuzz_file(unit.data(), unit.size())
                                   : Bytes(unit.begin() + std::min<std::ptrdiff_t>(3, std::ptrdiff_t(unit.size())),
                                           unit.end());
            SCOPED_TRACE(e.path().string());
            const auto v = png_roads::compare(file);
            EXPECT_EQ(v.disagreement, "");
            files += png_roads::is_png(file);
            fast += v.fast;
        }
    }
    EXPECT_GT(files, 40u);  // PNG files among them
    EXPECT_GT(fast, 5u) << "the corpora reach the fast road";
}

// --- the buffers kept from one screenshot for the next --------------------------

using screenshot::keep_buffer;
using screenshot::take_buffer;

constexpr std::size_t MiB = std::size_t(1) << 20;

// Empties the keep whatever earlier tests left there.
void drain() {
    for (int i = 0; i < 4; ++i) take_buffer(1);
}

Bytes sized(std::size_t n, std::uint8_t fill) { return Bytes(n, fill); }

TEST(KeptBuffers, ComeBackForTheNextScreenshotWithinTheirBounds) {
    drain();
    {
        SCOPED_TRACE("a kept buffer comes back, with what it held, for any size it holds");
        Bytes b = sized(3 * MiB, 7);
        const auto* p = b.data();
        keep_buffer(std::move(b));
        Bytes again = take_buffer(2 * MiB);
        EXPECT_EQ(again.data(), p);
        EXPECT_EQ(again.size(), 2 * MiB);
        EXPECT_EQ(again[0], 7);
        Bytes none = take_buffer(2 * MiB);  // it was taken: a fresh one
        EXPECT_NE(none.data(), p);
    }
    {
        SCOPED_TRACE("too small or too large to keep");
        drain();
        keep_buffer(sized(MiB - 1, 1));
        keep_buffer(sized(64 * MiB + 1, 2));
        Bytes b = take_buffer(16);
        EXPECT_EQ(b.capacity(), 16u);
    }
    {
        SCOPED_TRACE("the smallest that fits is taken, and a bigger one than needed only when none smaller fits");
        drain();
        Bytes big = sized(8 * MiB, 0), small = sized(2 * MiB, 0);
        const auto *pb = big.data(), *ps = small.data();
        keep_buffer(std::move(big));
        keep_buffer(std::move(small));
        EXPECT_EQ(take_buffer(1 * MiB).data(), ps);
        EXPECT_EQ(take_buffer(1 * MiB).data(), pb);
    }
    {
        SCOPED_TRACE("two are kept; the smallest gives way to a bigger one");
        drain();
        Bytes a = sized(2 * MiB, 0), b = sized(4 * MiB, 0), c = sized(6 * MiB, 0), d = sized(1 * MiB, 0);
        const auto *pb = b.data(), *pc = c.data();
        keep_buffer(std::move(a));
        keep_buffer(std::move(b));
        keep_buffer(std::move(c));
        keep_buffer(std::move(d));  // smaller than both kept: freed
        EXPECT_EQ(take_buffer(1).data(), pb);
        EXPECT_EQ(take_buffer(1).data(), pc);
        EXPECT_EQ(take_buffer(1).capacity(), 1u);
    }
}

// Fills every kept buffer, to its capacity, with `mark`.
void poison_kept(std::uint8_t mark) {
    std::vector<Bytes> taken;
    for (int i = 0; i < 4; ++i) {
        Bytes b = take_buffer(1);
        if (b.capacity() < MiB) continue;
        b.resize(b.capacity());
        std::fill(b.begin(), b.end(), mark);
        taken.push_back(std::move(b));
    }
    for (auto& b : taken) keep_buffer(std::move(b));
}

// Buffers come back holding what the last picture left: whatever is in them must not show
// in the next picture.
TEST(KeptBuffers, LeftoversNeverReachTheNextPicture) {
    struct Case {
        const char* name;
        int channels;
        std::uint64_t max;
        bool jpeg;
    };
    const Case cases[] = {
        {"shrunk to JPEG", 3, 1000, true},  {"shrunk to PNG", 4, 1000, false},
        {"whole to JPEG", 3, 0, true},      {"whole to PNG", 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = spng_file(1200, 800, c.channels == 3 ? 2 : 6, 8, noise(std::size_t(1200) * 800 * c.channels, 1),
                                      SPNG_FILTER_CHOICE_ALL);
        auto encode = [&] {
            auto r = encode_screenshot(file, c.max, c.jpeg, 70);
            EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
            return r.ok() ? r->bytes : Bytes{};
        };
        encode();  // its buffers are kept
        poison_kept(0xa5);
        const Bytes first = encode();
        poison_kept(0x5a);
        EXPECT_EQ(encode(), first);
        EXPECT_FALSE(first.empty());
    }
}

}  // namespace
}  // namespace orvel
