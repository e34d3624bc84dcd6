// base64 both ways at screenshot sizes (the driver's picture in, the re-encoded one out),
// and the reply's JSON text around the picture going out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/base64.hpp"
#include "common/json.hpp"

namespace orvel {
namespace {

std::vector<std::uint8_t> noise(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t x = 1;
    for (auto& b : bytes) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    return bytes;
}

void BM_Base64Decode(benchmark::State& state) {
    const std::string text = base64_encode(noise(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto bytes = base64_decode(text);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Base64Decode)->Arg(1'240'000)->Arg(4'500'000)->Unit(benchmark::kMicrosecond);

void BM_Base64Encode(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = noise(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text = base64_encode(bytes);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Base64Encode)->Arg(300'000)->Arg(4'500'000)->Unit(benchmark::kMicrosecond);

void BM_WriteScreenshotReply(benchmark::State& state) {
    const json reply{{"image", base64_encode(noise(static_cast<std::size_t>(state.range(0))))},
                     {"mime", "image/jpeg"}, {"width", 1280}, {"height", 831},
                     {"full_width", 3024.0}, {"full_height", 1964.0}, {"id", "op-1"}, {"ok", true}};
    for (auto _ : state) {
        std::string text = to_text(reply);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(to_text(reply).size()));
}
BENCHMARK(BM_WriteScreenshotReply)->Arg(300'000)->Arg(4'500'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvel
