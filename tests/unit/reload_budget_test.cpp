#include <gtest/gtest.h>

#include "shell/reload_budget.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

TEST(ReloadBudget, ReloadsThreeTimesAMinuteThenGivesUpOnceThenWaits) {
    struct Case {
        std::chrono::seconds at;  // when the page's process ended, from the start
        PageRecovery expected;
    };
    const std::vector<Case> cases = {
        {0s, PageRecovery::Reload},
        {10s, PageRecovery::Reload},
        {20s, PageRecovery::Reload},
        {21s, PageRecovery::GiveUp},  // the fourth within a minute
        {22s, PageRecovery::Leave},   // the stopped page's own process ended: no loop
        {59s, PageRecovery::Leave},
        {60s, PageRecovery::GiveUp},  // the first reload left the minute: three remain
        {61s, PageRecovery::Leave},
        {81s, PageRecovery::Reload},  // only the give-up at 60 s is within the minute
        {82s, PageRecovery::Reload},
        {83s, PageRecovery::GiveUp},
    };
    ReloadBudget budget;
    const auto start = ReloadBudget::Clock::time_point{} + 1000s;
    for (const auto& c : cases)
        EXPECT_EQ(budget.on_process_ended(start + c.at), c.expected) << "at " << c.at.count() << " s";
}

TEST(ReloadBudget, TheUsersReloadStartsTheCountOver) {
    ReloadBudget budget;
    const auto start = ReloadBudget::Clock::time_point{} + 1000s;
    for (auto expected : {PageRecovery::Reload, PageRecovery::Reload, PageRecovery::Reload, PageRecovery::GiveUp})
        EXPECT_EQ(budget.on_process_ended(start), expected);
    budget.reset();
    for (auto expected : {PageRecovery::Reload, PageRecovery::Reload, PageRecovery::Reload, PageRecovery::GiveUp,
                          PageRecovery::Leave})
        EXPECT_EQ(budget.on_process_ended(start + 1s), expected);
}

TEST(ReloadBudget, EveryRecoveryHasItsLine) {
    EXPECT_STREQ(recovery_text(PageRecovery::Reload, false), "reloading");
    EXPECT_STREQ(recovery_text(PageRecovery::GiveUp, false), "showing that the window stopped working");
    EXPECT_STREQ(recovery_text(PageRecovery::GiveUp, true), "closing the window");
    EXPECT_STREQ(recovery_text(PageRecovery::Leave, false), "too many in a minute; left as it is");
}

}  // namespace
}  // namespace orvel
