// Round trips to Cua Driver (the fake one, over stdio) and the cost of reading a
// screenshot-sized reply line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "common/runtime.hpp"
#include "driver/driver_state.hpp"
#include "mcp/session.hpp"

namespace orvel {
namespace {

template <class T>
boost::asio::awaitable<std::optional<T>> wrapped(boost::asio::awaitable<T> task) {
    co_return co_await std::move(task);
}

template <class T>
T block(Runtime& rt, boost::asio::awaitable<T> task) {
    return *boost::asio::co_spawn(rt.io(), wrapped(std::move(task)), boost::asio::use_future).get();
}

void BM_McpRoundTrip(benchmark::State& state) {
    Runtime rt;
    auto scenario = std::filesystem::temp_directory_path() / "orvel-mcp-bench.json";
    std::ofstream(scenario) << R"({"mcp": {"cursor": {"x": 10, "y": 20}}})";
    auto driver = std::make_shared<DriverState>(rt.executor(), ORVEL_SOURCE_DIR "/tests/fakes/cua-driver");
    driver->child_env["CUA_FAKE_SCENARIO"] = scenario.string();
    if (Status started = block(rt, start_session(driver)); !started) {
        state.SkipWithError(started.error().c_str());
        return;
    }
    auto session = rt.block_on([](std::shared_ptr<DriverState> d) -> boost::asio::awaitable<std::shared_ptr<McpSession>> {
        auto guard = co_await d->session_lock.lock();
        co_return d->session;
    }(driver));

    std::vector<double> micros;
    micros.reserve(2000);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Result<json> reply =
            block(rt, tools_call(session, "get_cursor_position", json::object(), std::chrono::seconds(5)));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (!reply) {
            state.SkipWithError(reply.error().c_str());
            break;
        }
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    rt.block_on(end_session(std::move(session)));
    driver.reset();
    rt.stop();
}
BENCHMARK(BM_McpRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A reply line as large as a big screenshot: 6 MB of base64 in one JSON value.
void BM_ParseScreenshotLine(benchmark::State& state) {
    std::string data(6 << 20, 'A');
    for (std::size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 26);
    json reply{{"id", 7},
               {"jsonrpc", "2.0"},
               {"result", {{"content", json::array({{{"type", "image"}, {"mimeType", "image/png"}, {"data", data}}})}}}};
    std::string line = to_text(reply);
    for (auto _ : state) {
        json parsed = parse_json(line);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ParseScreenshotLine)->Unit(benchmark::kMillisecond);

// All the output reader does with such a line, on real base64: the UTF-8 check and the
// reply rule.
void BM_ReadScreenshotReply(benchmark::State& state) {
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(state.range(0)));
    std::uint32_t x = 1;
    for (auto& b : picture) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    json reply{{"id", 7},
               {"jsonrpc", "2.0"},
               {"result",
                {{"content", json::array({{{"type", "text"}, {"text", R"({"screenshot_original_width":3024})"}},
                                          {{"type", "image"}, {"mimeType", "image/png"}, {"data", base64_encode(picture)}}})}}}};
    std::string line = to_text(reply);
    for (auto _ : state) {
        bool valid = is_valid_utf8(line);
        auto parsed = parse_reply(line);
        benchmark::DoNotOptimize(valid);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ReadScreenshotReply)->Arg(1'240'000)->Arg(4'500'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel
