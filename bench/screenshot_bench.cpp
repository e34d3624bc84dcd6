// Screenshot re-encoding on screen-like pictures, on a real capture (the PNG named by
// SCREENSHOT_BENCH_CAPTURE, made by bench/capture/make_capture.sh; `make bench` makes it)
// and on every PNG in the folder named by SCREENSHOT_BENCH_INPUTS. The made inputs and the
// capture are also written to /tmp/orvel-screenshot-bench/ so that bench/sharp/run.mjs can
// time the same jobs.
#include <benchmark/benchmark.h>
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/screenshot.hpp"

namespace {

using orvel::screenshot::Image;

std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A desktop: gradient wallpaper, a flat menu bar, windows with title bars and lines of
// glyph-like marks, and a photo-like gradient panel. Deterministic.
Image screen(std::uint32_t w, std::uint32_t h, int channels) {
    Image img;
    img.width = w;
    img.height = h;
    img.channels = channels;
    img.s8.resize(std::size_t(w) * h * std::size_t(channels));
    auto put = [&](std::uint32_t x, std::uint32_t y, int r, int g, int b) {
        std::uint8_t* p = &img.s8[(std::size_t(y) * w + x) * std::size_t(channels)];
        p[0] = std::uint8_t(r);
        p[1] = std::uint8_t(g);
        p[2] = std::uint8_t(b);
        if (channels == 4) p[3] = 255;
    };
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) put(x, y, 30 + 60 * y / h, 60 + 90 * x / w, 140 + 60 * (x + y) / (w + h));
    for (std::uint32_t y = 0; y < h / 40; ++y)
        for (std::uint32_t x = 0; x < w; ++x) put(x, y, 236, 236, 236);
    struct Win {
        std::uint32_t x0, y0, x1, y1;
    };
    const Win wins[] = {{w / 20, h / 10, w / 2, h * 8 / 10}, {w * 45 / 100, h / 5, w * 95 / 100, h * 9 / 10}};
    std::uint64_t seed = 1;
    for (const Win& win : wins) {
        for (std::uint32_t y = win.y0; y < win.y1; ++y)
            for (std::uint32_t x = win.x0; x < win.x1; ++x) {
                if (y < win.y0 + 56)
                    put(x, y, 220, 220, 224);
                else
                    put(x, y, 255, 255, 255);
            }
        // Lines of text: 7x11 glyphs on a 9-pixel pitch, words separated by gaps.
        for (std::uint32_t line = win.y0 + 80; line + 14 < win.y1 * 7 / 10; line += 26) {
            for (std::uint32_t gx = win.x0 + 24; gx + 9 < win.x1 - 24; gx += 9) {
                const std::uint64_t g = mix(++seed);
                if (g % 7 == 0) continue;  // a space
                for (std::uint32_t dy = 0; dy < 11; ++dy)
                    for (std::uint32_t dx = 0; dx < 7; ++dx)
                        if (mix(g + dy * 7 + dx) % 3 == 0) put(gx + dx, line + dy, 30, 30, 36);
            }
        }
        // A photo-like panel at the bottom.
        for (std::uint32_t y = win.y1 * 7 / 10 + 10; y < win.y1 - 10; ++y)
            for (std::uint32_t x = win.x0 + 20; x < win.x1 - 20; ++x)
                put(x, y, int((x * 3 + y) % 256), int((x + y * 2) % 256), int(128 + 100 * ((x / 40 + y / 40) % 2)));
    }
    return img;
}

struct Input {
    const char* name;
    std::uint32_t w, h;
    int channels;
};

const Input INPUTS[] = {{"rgba_2880x1800", 2880, 1800, 4}, {"rgb_3024x1964", 3024, 1964, 3}};
constexpr int CAPTURE = 2;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

// A PNG as common encoders write it (libspng's defaults: adaptive filters, zlib level 6).
std::vector<std::uint8_t> typical_png(const Image& img) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = img.width;
    ihdr.height = img.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = img.channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    int rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (!rc) rc = spng_encode_image(ctx.get(), img.s8.data(), img.s8.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (rc) die(spng_strerror(rc));
    std::size_t n = 0;
    std::unique_ptr<void, void (*)(void*)> buf(spng_get_png_buffer(ctx.get(), &n, &rc), std::free);
    if (!buf) die(spng_strerror(rc));
    const auto* p = static_cast<const std::uint8_t*>(buf.get());
    return {p, p + n};
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_for_sharp(const std::string& name, const std::vector<std::uint8_t>& png) {
    const std::filesystem::path dir = "/tmp/orvel-screenshot-bench";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream(dir / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// PNG files of the inputs, made (or read) once and also written to /tmp for sharp.
const std::vector<std::uint8_t>& png_file(int which) {
    static std::map<int, std::vector<std::uint8_t>> files;
    auto it = files.find(which);
    if (it != files.end()) return it->second;
    std::vector<std::uint8_t> png;
    if (which == CAPTURE) {
        const char* path = std::getenv("SCREENSHOT_BENCH_CAPTURE");
        png = read_file(path ? path : "");
        write_for_sharp("capture_3024x1964", png);
    } else {
        const Input& in = INPUTS[which];
        png = typical_png(screen(in.w, in.h, in.channels));
        write_for_sharp(in.name, png);
    }
    return files.emplace(which, std::move(png)).first->second;
}

void encode_file(benchmark::State& state, const std::vector<std::uint8_t>& file, std::uint64_t max, bool jpeg) {
    std::size_t out = 0;
    for (auto _ : state) {
        auto r = orvel::encode_screenshot(file, max, jpeg, 70);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        out = r->bytes.size();
        benchmark::DoNotOptimize(r->bytes.data());
    }
    state.counters["out_kB"] = double(out) / 1000;
}

void encode(benchmark::State& state, int which, std::uint64_t max, bool jpeg) {
    encode_file(state, png_file(which), max, jpeg);
}

// The phases of the first job on their own.
void phase_decode(benchmark::State& state, int which) {
    const auto& file = png_file(which);
    for (auto _ : state) benchmark::DoNotOptimize(orvel::screenshot::decode(file));
}
void phase_resize(benchmark::State& state, int which) {
    const Image img = *orvel::screenshot::decode(png_file(which));
    auto [w, h] = orvel::screenshot::fit_size(img.width, img.height, 1280);
    for (auto _ : state) benchmark::DoNotOptimize(orvel::screenshot::resize_triangle(img, w, h));
}
void phase_jpeg(benchmark::State& state, int which) {
    const Image decoded = *orvel::screenshot::decode(png_file(which));
    auto [w, h] = orvel::screenshot::fit_size(decoded.width, decoded.height, 1280);
    const Image img = orvel::screenshot::resize_triangle(decoded, w, h);
    for (auto _ : state) benchmark::DoNotOptimize(orvel::screenshot::encode_jpeg(img, 70));
}
void phase_png(benchmark::State& state, int which) {
    const Image decoded = *orvel::screenshot::decode(png_file(which));
    auto [w, h] = orvel::screenshot::fit_size(decoded.width, decoded.height, 1280);
    const Image img = orvel::screenshot::resize_triangle(decoded, w, h);
    for (auto _ : state) benchmark::DoNotOptimize(orvel::screenshot::encode_png(img));
}

BENCHMARK_CAPTURE(encode, rgba_2880x1800_jpeg_max1280, 0, 1280, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, rgb_3024x1964_jpeg_max1280, 1, 1280, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, rgba_2880x1800_jpeg_max0, 0, 0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, rgba_2880x1800_png_max1280, 0, 1280, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(phase_decode, rgba_2880x1800, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(phase_decode, rgb_3024x1964, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(phase_resize, rgba_2880x1800, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(phase_resize, rgb_3024x1964, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(phase_jpeg, rgba_2880x1800, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(phase_jpeg, rgb_3024x1964, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(phase_png, rgba_2880x1800, 0)->Unit(benchmark::kMillisecond);

// The real capture, when there is one.
const bool CAPTURE_REGISTERED = [] {
    const char* path = std::getenv("SCREENSHOT_BENCH_CAPTURE");
    if (!path || !*path) return false;
    const auto add = [](const char* name, std::uint64_t max, bool jpeg) {
        benchmark::RegisterBenchmark(name, [max, jpeg](benchmark::State& state) {
            encode(state, CAPTURE, max, jpeg);
        })->Unit(benchmark::kMillisecond);
    };
    add("encode/capture_3024x1964_jpeg_max1280", 1280, true);
    add("encode/capture_3024x1964_jpeg_max0", 0, true);
    add("encode/capture_3024x1964_png_max1280", 1280, false);
    benchmark::RegisterBenchmark("phase_decode/capture_3024x1964", [](benchmark::State& state) {
        phase_decode(state, CAPTURE);
    })->Unit(benchmark::kMillisecond);
    return true;
}();

// Every PNG in SCREENSHOT_BENCH_INPUTS, max 1280 and 0, JPEG and PNG: "file/<name>_<format>_max<n>".
const bool FOLDER_REGISTERED = [] {
    const char* dir = std::getenv("SCREENSHOT_BENCH_INPUTS");
    if (!dir || !*dir) return false;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".png") files.push_back(e.path());
    if (ec) die(std::string("SCREENSHOT_BENCH_INPUTS: ") + ec.message());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(read_file(path));
        for (bool jpeg : {true, false})
            for (std::uint64_t max : {1280u, 0u}) {
                const std::string name = "file/" + path.stem().string() + (jpeg ? "_jpeg" : "_png") + "_max" +
                                         std::to_string(max);
                benchmark::RegisterBenchmark(name.c_str(), [bytes, max, jpeg](benchmark::State& state) {
                    encode_file(state, *bytes, max, jpeg);
                })->Unit(benchmark::kMillisecond);
            }
    }
    return true;
}();

}  // namespace
