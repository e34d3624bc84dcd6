// Screenshot re-encoding on screen-like pictures. The inputs are also written to
// /tmp/orvel-screenshot-bench/ so that bench/sharp/run.mjs can time the same jobs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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

// PNG files of the inputs, made once and also written to /tmp for the sharp comparison.
const std::vector<std::uint8_t>& png_file(int which) {
    static std::map<int, std::vector<std::uint8_t>> files;
    auto it = files.find(which);
    if (it != files.end()) return it->second;
    const Input& in = INPUTS[which];
    auto png = orvel::screenshot::encode_png(screen(in.w, in.h, in.channels));
    if (!png) {
        std::fprintf(stderr, "%s\n", png.error().c_str());
        std::abort();
    }
    const std::filesystem::path dir = "/tmp/orvel-screenshot-bench";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream(dir / (std::string(in.name) + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    return files.emplace(which, std::move(*png)).first->second;
}

void encode(benchmark::State& state, int which, std::uint64_t max, bool jpeg) {
    const auto& file = png_file(which);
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

}  // namespace
