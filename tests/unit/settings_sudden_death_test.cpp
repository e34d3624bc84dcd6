// settings.json when the application is killed in the middle of saving it.
#include <gtest/gtest.h>

#include <chrono>

#include "settings_test_util.hpp"
#include "../tools/settings_sudden_death.hpp"

namespace orvel {
namespace {

TEST(SettingsSuddenDeath, EveryKillLeavesAWholeFileAndNothingOpenToOthers) {
    settings_test::TempDir dir;
    const auto seed = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const sudden_death::Outcome out = sudden_death::run(SETTINGS_SAVER, dir.path(), 12, seed);
    EXPECT_TRUE(out.passed()) << out.first_failure << " (seed " << seed << ")";
    EXPECT_EQ(out.kills, 12u);
}

}  // namespace
}  // namespace orvel
