// The re-encoding alone of the picture file named by REENCODE_PICTURE (max REENCODE_MAX,
// default 1280; JPEG at quality 70), for the link benchmark to set the whole screenshot
// operation against. Registered only when the variable is set.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/screenshot.hpp"

namespace orvel {
namespace {

void BM_ReencodeFile(benchmark::State& state, std::string path, std::uint64_t max) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (auto _ : state) {
        auto encoded = encode_screenshot(file, max, true, 70);
        if (!encoded) {
            state.SkipWithError(encoded.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(encoded);
    }
}

const bool registered = [] {
    const char* path = std::getenv("REENCODE_PICTURE");
    if (!path || !*path) return false;
    const char* max = std::getenv("REENCODE_MAX");
    benchmark::RegisterBenchmark("BM_ReencodeFile", BM_ReencodeFile, std::string(path),
                                 max ? std::strtoull(max, nullptr, 10) : 1280)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

}  // namespace
}  // namespace orvel
