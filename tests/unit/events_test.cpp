#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "app_fixture.hpp"
#include "brain_double.hpp"
#include "lib/connection_ops.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_app::AppFixture;
using testing_app::wait_until;

// The application started hidden on the fake shell, its events stream on the brain double.
class EventsTest : public AppFixture {
protected:
    void start(const std::string& token = "secret", bool notifications = true) {
        json profile{{"id", "p1"}, {"name", "Test brain"}, {"url", brain.origin()}, {"token", token}};
        write_settings(to_text(json{{"profiles", json::array({profile})},
                                    {"activeProfile", "p1"},
                                    {"notifications", notifications}}));
        events_retry = 300ms;
        make_app({"--hidden"});
        ASSERT_TRUE(run_setup());
    }

    json events() { return brain.get("/__control/events/connections"); }
    std::size_t open_streams() {
        std::size_t n = 0;
        const json all = events();
        for (const auto& c : all["connections"]) n += c["close"].is_null();
        return n;
    }
    void send(const json& event) { brain.control("/__control/events/send", {{"event", event}}); }
    std::vector<FakeShell::Notification> shown() { return shell->notifications(); }

    // Sends `event`, then a marker that is always shown: once the marker is in, the event was judged.
    std::vector<FakeShell::Notification> judge(const json& event) {
        const std::size_t before = shown().size();
        const std::string marker = "marker " + std::to_string(++markers);
        send(event);
        send({{"type", "notification"}, {"text", marker}});
        EXPECT_TRUE(wait_until([&] { return !shown().empty() && shown().back().body == marker; }));
        auto all = shown();
        if (all.size() <= before) return {};
        return std::vector<FakeShell::Notification>(all.begin() + before, all.end() - 1);
    }

    test::BrainDouble brain;
    int markers = 0;
};

TEST_F(EventsTest, EventsBecomeNotificationsByTheRules) {
    start();
    ASSERT_TRUE(wait_until([&] { return open_streams() == 1; })) << events().dump();
    EXPECT_EQ(events()["connections"][0]["params"]["token"], "secret");

    const std::string long_body(500, 'x');
    struct Case {
        json event;
        std::vector<FakeShell::Notification> shown;
    } cases[] = {
        {{{"type", "notification"}, {"text", "Hello"}}, {{"Qev", "Hello"}}},
        {{{"type", "notification"}}, {}},
        {{{"type", "notification"}, {"text", " \n\t "}}, {}},
        {{{"type", "notification"}, {"text", long_body}}, {{"Qev", std::string(240, 'x')}}},
        // Plain text to the shell, which escapes for its server.
        {{{"type", "notification"}, {"text", "<b>Tom & Jerry's</b>"}}, {{"Qev", "<b>Tom & Jerry's</b>"}}},
        {{{"type", "task"}, {"status", "done"}, {"summary", ""}, {"instruction", "Tidy up"}}, {{"Task done", "Tidy up"}}},
        {{{"type", "computer_run"}, {"status", "needs_input"}, {"question", "Which?"}}, {{"Qev has a question", "Which?"}}},
        {{{"type", "ping"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.dump());
        EXPECT_EQ(judge(c.event), c.shown);
    }
    // Junk and binary frames are ignored, and the stream stays up.
    brain.control("/__control/events/send", {{"text", "not json"}, {"base64", "AAEC"}});
    EXPECT_TRUE(judge({{"type", "notification"}}).empty());
    EXPECT_EQ(open_streams(), 1u);
}

TEST_F(EventsTest, DeeplyNestedEventsAreIgnored) {
    start();
    ASSERT_TRUE(wait_until([&] { return open_streams() == 1; }));
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    brain.control("/__control/events/send", {{"text", R"({"type":"notification","text":)" + deep + "}"}});
    brain.control("/__control/events/send", {{"text", deep}});
    EXPECT_TRUE(judge({{"type", "notification"}}).empty());
    EXPECT_EQ(open_streams(), 1u);
}

TEST_F(EventsTest, NothingWhileTheUserLooksOrNotificationsAreOff) {
    start();
    ASSERT_TRUE(wait_until([&] { return open_streams() == 1; }));
    const json event{{"type", "notification"}, {"text", "Hi"}};
    // Main window in front: nothing.
    ASSERT_TRUE(wait_until([&] { return shell->window("main").has_value(); }));
    shell->show("main");
    shell->focus("main");
    ASSERT_EQ(shell->is_focused("main"), true);
    auto focus_checks = [&] {
        auto calls = shell->calls();
        return std::count(calls.begin(), calls.end(), "is_focused main");
    };
    const auto checks = focus_checks();
    send(event);
    // Judged once the application has asked whether the window has the focus.
    ASSERT_TRUE(wait_until([&] { return focus_checks() > checks; }));
    // Visible but another application in front: shown.
    shell->set_focused("main", false);
    send({{"type", "notification"}, {"text", "behind"}});
    ASSERT_TRUE(wait_until([&] { return !shown().empty(); }));
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].body, "behind");

    app->state().store->update([](Settings& s) { s.notifications = false; });
    shell->hide("main");
    send(event);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_EQ(open_streams(), 1u);  // still connected
}

TEST_F(EventsTest, RefusedTokenEndsTheTaskAndClosesAreRetried) {
    brain.control("/__control/token", {{"token", "other"}});
    start();
    ASSERT_TRUE(wait_until([&] { return events()["attempts"].size() == 1; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(events()["attempts"].size(), 1u);
    EXPECT_EQ(events()["attempts"][0]["status"], 401);
    stop_app();

    brain.control("/__control/token", {{"token", "secret"}});
    start();
    ASSERT_TRUE(wait_until([&] { return open_streams() == 1; }));
    brain.control("/__control/events/close", {{"code", 1000}});
    ASSERT_TRUE(wait_until([&] { return open_streams() == 1 && events()["connections"].size() == 2; }, 30s));
    json conns = events()["connections"];
    // From the moment the brain sent its close: it notes the end itself late when busy.
    const double gap = conns[1]["opened"].get<double>() - conns[0]["close"]["sent"].get<double>();
    EXPECT_GE(gap, 300 * 0.9);
}

TEST_F(EventsTest, ARestartRetiresTheOldStream) {
    start();
    ASSERT_TRUE(wait_until([&] { return open_streams() == 1; }));
    restart_events_task(*app, app->state().store);
    ASSERT_TRUE(wait_until([&] { return events()["connections"].size() == 2; }));
    // Both streams hear the event; only the current task shows it.
    send({{"type", "notification"}, {"text", "once"}});
    ASSERT_TRUE(wait_until([&] { return !shown().empty(); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(shown().size(), 1u);
    // The old one dropped its connection on that message.
    ASSERT_TRUE(wait_until([&] { return open_streams() == 1; }));
}

TEST_F(EventsTest, ABrainThatFallsSilentIsDroppedAndTheStreamReconnects) {
    // Pings go out after half the limit with nothing read, and the pong must come within the
    // other half: a brain busy with other tests may take a good part of a second to answer.
    events_silence_limit = 3s;
    start();
    ASSERT_TRUE(wait_until([&] { return open_streams() == 1; }));
    auto pings = [&](const json& connection) {
        std::size_t n = 0;
        for (const auto& f : connection["frames"]) n += f["kind"] == "ping";
        return n;
    };
    // Protocol pings while idle, nothing else; a brain that answers them keeps the stream.
    ASSERT_TRUE(wait_until([&] { return pings(events()["connections"][0]) >= 3; }, 20s));
    json first = events()["connections"][0];
    EXPECT_EQ(first["frames"].size(), pings(first));
    EXPECT_TRUE(first["close"].is_null());

    brain.control("/__control/events/silent", {{"on", true}});
    ASSERT_TRUE(wait_until([&] { return !events()["connections"][0]["close"].is_null(); }, 20s));
    brain.control("/__control/events/silent", {{"on", false}});
    json closed = events()["connections"][0];
    // Cut by the client without a close frame.
    EXPECT_EQ(closed["close"]["code"], 1006);
    EXPECT_EQ(closed["close"]["by"], "drop");

    // The pause before the new stream is the one after a brain's close, checked there.
    ASSERT_TRUE(wait_until([&] { return open_streams() == 1 && events()["connections"].size() == 2; }, 30s));
    send({{"type", "notification"}, {"text", "back"}});
    ASSERT_TRUE(wait_until([&] { return !shown().empty() && shown().back().body == "back"; }));
}

}  // namespace
}  // namespace orvel
