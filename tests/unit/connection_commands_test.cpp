#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app_fixture.hpp"
#include "common/json.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_app::AppFixture;

using testing_app::wait_until;

class ConnectionCommandsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        make_app();
        ASSERT_TRUE(run_setup());
        settle();
    }

    // Measure only once start-up's own refreshes are out.
    void settle() { ASSERT_TRUE(settle_start_up()); }
    std::size_t refreshes() {
        std::size_t n = 0;
        for (const auto& e : shell->events()) n += e.event == "voice:status";
        return n;
    }

    // The counters that move when the link and the events task restart.
    struct Generations {
        std::uint64_t events, link;
    };
    Generations generations() { return {app->EVENTS_GENERATION.load(), app->state().relay->generation.load()}; }
    void expect_restarted(const Generations& before) {
        EXPECT_EQ(app->EVENTS_GENERATION.load(), before.events + 1);
        EXPECT_GT(app->state().relay->generation.load(), before.link);
    }
    void expect_not_restarted(const Generations& before) {
        EXPECT_EQ(app->EVENTS_GENERATION.load(), before.events);
        EXPECT_EQ(app->state().relay->generation.load(), before.link);
    }

    std::string call_text(const std::string& command, const json& args) {
        Result<ordered_json> answer = shell->call(command, args);
        if (!answer) return "rejected: " + answer.error();
        return to_text(*answer);
    }
    std::string save(const json& profile) {
        Result<ordered_json> answer = shell->call("connection_save", {{"profile", profile}});
        EXPECT_TRUE(answer) << answer.error();
        return answer ? (*answer)["id"].get<std::string>() : "";
    }
    void add_profiles(std::vector<Profile> profiles, std::optional<std::string> active) {
        app->state().store->update([&](Settings& s) {
            s.profiles = profiles;
            s.activeProfile = active;
        });
        save_settings(*app->state().store);
        settle();
    }
    std::optional<std::string> active_id() { return settings_snapshot(*app->state().store).activeProfile; }
};

TEST_F(ConnectionCommandsTest, GetAndListWriteRecordsInTheirDeclaredKeyOrder) {
    EXPECT_EQ(call_text("connection_get", json::object()), "null");
    EXPECT_EQ(call_text("connection_list", json::object()), "[]");

    add_profiles({{"a1", "Home", "http://192.168.1.5:8080", "s3cret"}, {"b2", "Work", "https://brain.example", ""}},
                 "b2");
    EXPECT_EQ(call_text("connection_get", json::object()),
              R"({"id":"b2","name":"Work","url":"https://brain.example","token":""})");
    EXPECT_EQ(call_text("connection_list", json::object()),
              R"([{"id":"a1","name":"Home","url":"http://192.168.1.5:8080","active":false},)"
              R"({"id":"b2","name":"Work","url":"https://brain.example","active":true}])");

    // The access code is part of the answer.
    add_profiles({{"a1", "Home", "http://192.168.1.5:8080", "s3cret"}}, "a1");
    EXPECT_EQ(call_text("connection_get", json::object()),
              R"({"id":"a1","name":"Home","url":"http://192.168.1.5:8080","token":"s3cret"})");

    // An active id that matches no profile counts as none.
    add_profiles({{"a1", "Home", "http://192.168.1.5:8080", "s3cret"}}, "gone");
    EXPECT_EQ(call_text("connection_get", json::object()), "null");
}

TEST_F(ConnectionCommandsTest, SavingRestartsOnlyForTheActiveBrainAndAlwaysRefreshes) {
    // The first brain becomes the active one, so the link and the events task restart.
    Generations g = generations();
    std::size_t n = refreshes();
    std::string home = save({{"name", "Home"}, {"url", "192.168.1.5:8080"}, {"token", "t1"}});
    EXPECT_EQ(active_id(), home);
    expect_restarted(g);
    EXPECT_TRUE(shell->wait_for_events("voice:status", n + 1, 20s));
    EXPECT_EQ(call_text("connection_get", json::object()),
              R"({"id":")" + home + R"(","name":"Home","url":"http://192.168.1.5:8080","token":"t1"})");

    // A second brain doesn't, but the status is still refreshed.
    settle();
    g = generations();
    n = refreshes();
    Result<ordered_json> answer = shell->call("connection_save", {{"profile", {{"url", "brain.example"}}}});
    ASSERT_TRUE(answer) << answer.error();
    std::string work = (*answer)["id"];
    EXPECT_EQ(to_text(*answer), R"({"id":")" + work + R"("})");
    EXPECT_NE(work, home);
    EXPECT_EQ(active_id(), home);
    expect_not_restarted(g);
    EXPECT_TRUE(shell->wait_for_events("voice:status", n + 1, 20s));

    // Saving the active brain again restarts; saving the other one by id does not.
    settle();
    g = generations();
    EXPECT_EQ(save({{"id", home}, {"name", "Home 2"}, {"url", "192.168.1.5:8080"}}), home);
    expect_restarted(g);
    g = generations();
    EXPECT_EQ(save({{"id", work}, {"name", "Work 2"}, {"url", "brain.example"}}), work);
    expect_not_restarted(g);
}

TEST_F(ConnectionCommandsTest, AnInvalidAddressChangesNothingAndRefreshesNothing) {
    const std::string settings = settings_text();
    Generations g = generations();
    std::size_t n = refreshes();
    for (const std::string url : {"", "   ", "https://:8080", "http://user@:80/x"}) {
        EXPECT_EQ(call_text("connection_save", {{"profile", {{"name", "X"}, {"url", url}}}}),
                  "rejected: That isn't a valid address")
            << '"' << url << '"';
    }
    EXPECT_FALSE(app->STATUS_REFRESH_PENDING.load());
    std::this_thread::sleep_for(250ms);  // past the refresh delay: nothing follows
    EXPECT_EQ(refreshes(), n);
    expect_not_restarted(g);
    EXPECT_EQ(settings_text(), settings);
}

TEST_F(ConnectionCommandsTest, UpdatingByAddressKeepsTheTokenWhenNoneIsGiven) {
    std::string id = save({{"name", "Work"}, {"url", "https://brain.example"}, {"token", "secret"}});
    // The same origin written differently, no token (absent, null or empty).
    for (const json& profile : {json{{"url", "brain.example/"}, {"name", "Renamed"}},
                                json{{"url", "https://brain.example:443"}, {"token", nullptr}},
                                json{{"url", " https://brain.example/// "}, {"token", ""}}}) {
        EXPECT_EQ(save(profile), id) << profile.dump();
    }
    EXPECT_EQ(call_text("connection_get", json::object()),
              R"({"id":")" + id + R"(","name":"Renamed","url":"https://brain.example","token":"secret"})");
    EXPECT_EQ(settings_snapshot(*app->state().store).profiles.size(), 1u);
}

TEST_F(ConnectionCommandsTest, UsingABrainSavesItRestartsAndReloadsTheMainPage) {
    add_profiles({{"a1", "Home", "http://192.168.1.5:8080", "t"}, {"b2", "Work", "https://brain.example", "u"}}, "a1");
    const std::string settings = settings_text();
    Generations g = generations();
    std::size_t evals = shell->window("main")->evals.size();

    for (const std::string id : {"zz", "A1", ""})
        EXPECT_EQ(call_text("connection_use", {{"id", id}}), "rejected: No such brain") << id;
    EXPECT_EQ(active_id(), "a1");
    EXPECT_EQ(settings_text(), settings);
    expect_not_restarted(g);
    EXPECT_EQ(shell->window("main")->evals.size(), evals);

    std::size_t n = refreshes();
    EXPECT_EQ(call_text("connection_use", {{"id", "b2"}}), "null");
    EXPECT_EQ(active_id(), "b2");
    EXPECT_NE(settings_text().find("\"activeProfile\": \"b2\""), std::string::npos);
    expect_restarted(g);
    ASSERT_EQ(shell->window("main")->evals.size(), evals + 1);
    EXPECT_EQ(shell->window("main")->evals.back(), "location.reload()");
    EXPECT_TRUE(shell->wait_for_events("voice:status", n + 1, 20s));

    // Without a main window there is nothing to reload, and none is opened for it.
    shell->destroy("main");
    EXPECT_EQ(call_text("connection_use", {{"id", "a1"}}), "null");
    EXPECT_EQ(active_id(), "a1");
    EXPECT_FALSE(shell->has_window("main"));
}

TEST_F(ConnectionCommandsTest, RemovingAlwaysRestartsAndMovesTheActiveBrainToTheFirstLeft) {
    add_profiles({{"a1", "Home", "http://192.168.1.5:8080", "t"},
                  {"b2", "Work", "https://brain.example", "u"},
                  {"c3", "Lab", "https://lab.example", "v"}},
                 "b2");
    const std::string settings = settings_text();

    // An id that no profile has still restarts the link and the events task.
    Generations g = generations();
    std::size_t n = refreshes();
    EXPECT_EQ(call_text("connection_remove", {{"id", "zz"}}), "null");
    expect_restarted(g);
    EXPECT_EQ(settings_text(), settings);
    EXPECT_TRUE(shell->wait_for_events("voice:status", n + 1, 20s));

    // The active one: the first remaining profile takes its place, not the next one.
    g = generations();
    EXPECT_EQ(call_text("connection_remove", {{"id", "b2"}}), "null");
    expect_restarted(g);
    EXPECT_EQ(active_id(), "a1");
    EXPECT_EQ(call_text("connection_list", json::object()),
              R"([{"id":"a1","name":"Home","url":"http://192.168.1.5:8080","active":true},)"
              R"({"id":"c3","name":"Lab","url":"https://lab.example","active":false}])");

    // An inactive one leaves the active brain as it is.
    EXPECT_EQ(call_text("connection_remove", {{"id", "c3"}}), "null");
    EXPECT_EQ(active_id(), "a1");
    EXPECT_EQ(call_text("connection_remove", {{"id", "a1"}}), "null");
    EXPECT_EQ(active_id(), std::nullopt);
    EXPECT_EQ(call_text("connection_get", json::object()), "null");
    EXPECT_NE(settings_text().find("\"activeProfile\": null"), std::string::npos);
}

TEST_F(ConnectionCommandsTest, TestReadsBothArgumentsAndAnswersAnAddressErrorInItsResult) {
    const std::string settings = settings_text();
    Result<ordered_json> missing = shell->call("connection_test", {{"url", "http://127.0.0.1:9"}});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("`token`"), std::string::npos) << missing.error();
    EXPECT_NE(missing.error().find("connection_test"), std::string::npos) << missing.error();

    Result<ordered_json> wrong_type = shell->call("connection_test", {{"url", 5}, {"token", "t"}});
    ASSERT_FALSE(wrong_type);
    EXPECT_NE(wrong_type.error().find("`url`"), std::string::npos) << wrong_type.error();

    // A bad address resolves: the probe's failures are answers, not rejections.
    for (const std::string url : {"", "   ", "https://:8080"})
        EXPECT_EQ(call_text("connection_test", {{"url", url}, {"token", ""}}),
                  R"({"error":"That isn't a valid address","ok":false})")
            << '"' << url << '"';
    EXPECT_EQ(settings_text(), settings);
}

}  // namespace
}  // namespace orvel
