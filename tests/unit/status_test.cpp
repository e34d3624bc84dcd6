#include <gtest/gtest.h>

#include <thread>

#include "app_fixture.hpp"
#include "driver/driver_state.hpp"
#include "lib/status.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"
#include "voice/voice_state.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_app::AppFixture;

class StatusTest : public AppFixture {};

std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

std::size_t count(const std::vector<EmittedEvent>& events, const std::string& name) {
    return std::count_if(events.begin(), events.end(), [&](const EmittedEvent& e) { return e.event == name; });
}

TEST_F(StatusTest, BurstOfRequestsGivesOnePairOfEventsAfterTheDelay) {
    // A long window, so that a loaded machine still fits the whole burst inside it.
    const auto window = 400ms;
    make_app({}, std::chrono::duration_cast<std::chrono::milliseconds>(window));
    ASSERT_TRUE(run_setup());
    // Let start-up's own refresh go out first.
    ASSERT_TRUE(shell->wait_for_events("voice:status", 1, 20s));
    ASSERT_TRUE(testing_app::wait_until([&] { return !app->STATUS_REFRESH_PENDING.load(); }));
    std::size_t before = shell->events().size();

    auto first = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        request_status_refresh(*app);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(shell->wait_for_events("voice:status", 2, 20s));
    std::this_thread::sleep_for(window + 200ms);  // nothing else may follow
    auto events = shell->events();
    std::vector<EmittedEvent> fresh(events.begin() + static_cast<long>(before), events.end());
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0].event, "computer:status");
    EXPECT_EQ(fresh[1].event, "voice:status");
    EXPECT_GE(fresh[0].at - first, window - 5ms);

    // Once served, the next request is served again.
    request_status_refresh(*app);
    EXPECT_TRUE(shell->wait_for_events("computer:status", count(events, "computer:status") + 1, 20s));
}

TEST_F(StatusTest, ComputerStatusHasSortedKeysAndNullsWhereNothingIsKnown) {
    make_app();
    ASSERT_TRUE(run_setup());
    json status = computer_status_json(*app);
    EXPECT_EQ(keys_of(status),
              (std::vector<std::string>{"activity", "askFirst", "computerId", "driver", "linkError", "linked", "log",
                                        "name", "os", "permissions", "shareOnLaunch", "sharing", "stopHotkey"}));
    EXPECT_EQ(keys_of(status["driver"]),
              (std::vector<std::string>{"error", "installed", "installing", "path", "running", "version"}));
    EXPECT_EQ(status["activity"], nullptr);
    EXPECT_EQ(status["linkError"], nullptr);
    EXPECT_EQ(status["driver"]["version"], nullptr);
    EXPECT_EQ(status["driver"]["path"], nullptr);
    EXPECT_EQ(status["driver"]["error"], nullptr);
    EXPECT_EQ(status["permissions"], (json{{"accessibility", "unknown"}, {"screen", "unknown"}}));
    EXPECT_EQ(status["os"], "linux");
    EXPECT_EQ(status["stopHotkey"], "Ctrl+Shift+Esc");
    EXPECT_EQ(status["log"], json::array());
    // The text on the wire lists keys in byte order: "linkError" before "linked".
    std::string text = to_text(status);
    EXPECT_LT(text.find("\"linkError\""), text.find("\"linked\""));
    EXPECT_LT(text.find("\"shareOnLaunch\""), text.find("\"sharing\""));
}

TEST_F(StatusTest, ComputerStatusFollowsActivitySettingsAndTheDriverLog) {
    make_app();
    ASSERT_TRUE(run_setup());
    // Start-up's launch policy reads the settings too; let it finish first.
    ASSERT_TRUE(shell->wait_for_events("voice:status", 1, std::chrono::seconds(20)));
    AppState& state = app->state();
    {
        std::lock_guard lock(state.driver->inner_mutex);
        for (int i = 1; i <= 300; ++i) state.driver->inner.log.push_back("line " + std::to_string(i));
        state.driver->inner.status.version = "0.9.1";
    }
    state.store->update([](Settings& s) {
        s.computerName = "studio";
        s.sharing = true;
    });
    // A stop hotkey shows once the desktop has registered it.
    ASSERT_TRUE(shell->call("app_set_settings", {{"settings", {{"stopHotkey", "Control+Option+K"}}}}));
    ASSERT_TRUE(testing_app::wait_until([&] { return app->working_hotkeys().stop == "Control+Option+K"; }));
    set_activity(*state.relay, Activity{"agent", "Editing notes", 42});

    json status = computer_status_json(*app);
    ASSERT_EQ(status["log"].size(), 120u);
    EXPECT_EQ(status["log"].front(), "line 181");
    EXPECT_EQ(status["log"].back(), "line 300");
    EXPECT_EQ(status["activity"], (json{{"detail", "Editing notes"}, {"kind", "agent"}, {"since", 42}}));
    EXPECT_EQ(status["name"], "studio");
    EXPECT_EQ(status["sharing"], true);
    EXPECT_EQ(status["stopHotkey"], "Ctrl+Alt+K");
    EXPECT_EQ(status["driver"]["version"], "0.9.1");

    // Sharing on without a chosen brain: the link stays down with a reason.
    relay_sync(state.relay);
    EXPECT_EQ(computer_status_json(*app)["linkError"], "Choose a brain first");
    EXPECT_EQ(computer_status_json(*app)["activity"], nullptr);  // a stop clears the activity
}

TEST_F(StatusTest, VoiceStatusCarriesTheClientStatusAndTheTwoSettings) {
    voice_setup.lookup = VoiceLookupEnv{.qev_repo = std::nullopt, .home = (root / "home").string()};
    make_app();
    ASSERT_TRUE(run_setup());
    // Start-up applies the launch policy to the voice setting; change it only once that is done.
    ASSERT_TRUE(shell->wait_for_events("voice:status", 1, std::chrono::seconds(20)));
    ASSERT_TRUE(testing_app::wait_until([&] { return voice_client_status(*app->state().voice).state == "stopped"; }));
    app->state().store->update([](Settings& s) {
        s.voice = true;
        s.voiceOnLaunch = false;
    });
    json status = voice_status_json(*app);
    EXPECT_EQ(keys_of(status), (std::vector<std::string>{"available", "enabled", "error", "external", "log",
                                                         "onLaunch", "repo", "running", "state"}));
    EXPECT_EQ(status["enabled"], true);
    EXPECT_EQ(status["onLaunch"], false);
    EXPECT_EQ(status["repo"], nullptr);
    EXPECT_EQ(status["state"], "stopped");  // start-up's apply stops first, always
}

TEST_F(StatusTest, DriverAndVoiceChangesRequestARefreshThroughTheirCallbacks) {
    make_app();
    ASSERT_TRUE(run_setup());
    ASSERT_TRUE(shell->wait_for_events("computer:status", 1, 20s));
    std::this_thread::sleep_for(150ms);
    std::size_t seen = count(shell->events(), "computer:status");
    driver_changed(*app->state().driver);
    EXPECT_TRUE(shell->wait_for_events("computer:status", seen + 1, 20s));
}

}  // namespace
}  // namespace orvel
