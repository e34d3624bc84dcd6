// Cost of answering a page's request: lookup plus a full decode, as on every request.
#include <benchmark/benchmark.h>
#include <brotli/encode.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "shell/asset_server.hpp"

namespace {

// About the size of the largest script bundle, with realistic repetition.
std::string script_like(std::size_t size) {
    std::string s;
    for (unsigned n = 0; s.size() < size; ++n) {
        s += "function handler" + std::to_string(n) + "(event, state) {\n";
        s += "  const next = { ...state, count: state.count + " + std::to_string(n * 2654435761u % 997) + " };\n";
        s += "  if (event.type === \"key" + std::to_string(n % 53) + "\") return render(next, \"#" +
             std::to_string(n * 40503u % 0xFFFFFF) + "\");\n  return next;\n}\n";
    }
    s.resize(size);
    return s;
}

std::string compress(const std::string& data) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    std::string out(size, '\0');
    BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
                          &size, reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

struct Fixture {
    std::map<std::string, std::string> stored;
    std::vector<orvel::AssetEntry> entries;
    Fixture() {
        stored["/assets/CodeView-abcdefgh.js"] = compress(script_like(300 * 1024));
        stored["/index.html"] = compress("<!doctype html><html><head><title>Orvel Agent</title></head><body></body></html>");
        for (const auto& [key, bytes] : stored)
            entries.push_back({key.c_str(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_GetLargeScript(benchmark::State& state) {
    orvel::AssetSet assets(fixture().entries);
    for (auto _ : state) benchmark::DoNotOptimize(assets.get("/assets/CodeView-abcdefgh.js"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 300 * 1024);
}
BENCHMARK(BM_GetLargeScript);

void BM_ServeLargeScript(benchmark::State& state) {
    orvel::AssetSet assets(fixture().entries);
    for (auto _ : state)
        benchmark::DoNotOptimize(orvel::serve_asset(assets, "/assets/CodeView-abcdefgh.js", "orvel://localhost"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 300 * 1024);
}
BENCHMARK(BM_ServeLargeScript);

// A route falls through three misses to the entry page.
void BM_ServeRouteFallback(benchmark::State& state) {
    orvel::AssetSet assets(fixture().entries);
    for (auto _ : state) benchmark::DoNotOptimize(orvel::serve_asset(assets, "/notes/some%20note", "orvel://localhost"));
}
BENCHMARK(BM_ServeRouteFallback);

}  // namespace
