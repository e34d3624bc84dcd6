// settings.json under sudden death, a thousand times: a process saving settings again and
// again is killed at random moments, and each time the file must be one whole save with
// nothing left open to others. Reports the kills, how many left a whole file, and how many
// cut a save short (a settings.json.tmp-* was left).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../tests/tools/settings_sudden_death.hpp"

namespace orvel {
namespace {

void BM_SettingsSuddenDeath(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "orvel-sudden-death-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const auto seed = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    sudden_death::Outcome out;
    for (auto _ : state) out = sudden_death::run(SETTINGS_SAVER, folder, static_cast<unsigned>(state.range(0)), seed);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    state.counters["kills"] = out.kills;
    state.counters["whole"] = out.whole;
    state.counters["cut_short"] = out.temp_left;
    state.SetLabel(out.passed() ? "passed (seed " + std::to_string(seed) + ")"
                                : "FAILED: " + out.first_failure + " (seed " + std::to_string(seed) + ")");
    if (!out.passed()) state.SkipWithError(out.first_failure.c_str());
}
BENCHMARK(BM_SettingsSuddenDeath)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace orvel
