#pragma once
// The application on the fake shell, linked to the brain double with short timings.
#include <chrono>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "brain_double.hpp"
#include "lib/connection_ops.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"

namespace orvel::testing_app {

using namespace std::chrono_literals;

class LinkTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        link_timings.connect_limit = 2s;
        link_timings.first_backoff = 100ms;
        link_timings.max_backoff = 800ms;
        link_timings.keepalive = 200ms;
        // Far above the pings' pace: a brain busy with other tests answers late, and a link
        // dropped for that would break the counts the tests make. The silence test sets its own.
        link_timings.silence_limit = 5s;
    }

    // Sharing kept on from the last run: start-up links the computer.
    // "Ask me first" is off unless a test turns it on: the brain's activity starts at once.
    // `extra` adds or replaces members of the settings file.
    void start(std::string token = "secret") { start_with(brain.origin(), std::move(token)); }
    void start_with(const std::string& url, std::string token = "secret", const json& extra = json::object()) {
        json profile{{"id", "p1"}, {"name", "Test brain"}, {"url", url}, {"token", token}};
        json settings{{"profiles", json::array({profile})},
                      {"activeProfile", "p1"},
                      {"sharing", true},
                      {"askFirst", ask_first},
                      {"computerId", "c1"},
                      {"computerName", "Test computer"}};
        settings.update(extra);
        write_settings(to_text(settings));
        make_app();
        ASSERT_TRUE(run_setup());
    }

    void use_brain(std::string token) {
        Profile profile{"p1", "Test brain", brain.origin(), std::move(token)};
        app->state().store->update([&](Settings& s) {
            s.profiles = {profile};
            s.activeProfile = "p1";
            s.sharing = true;
            s.askFirst = ask_first;
            s.computerId = "c1";
            s.computerName = "Test computer";
        });
        save_settings(*app->state().store);
        relay_sync(relay());
    }

    std::shared_ptr<RelayState>& relay() { return app->state().relay; }

    json link() { return brain.get("/__control/link/connections"); }
    json connections() { return link()["connections"]; }
    json attempts() { return link()["attempts"]; }
    bool linked() { return link_linked(*relay()); }
    std::optional<std::string> error() { return link_error(*relay()); }

    // The JSON text frames connection `n` (from 1) sent, in order.
    std::vector<json> texts(std::size_t n) {
        std::vector<json> out;
        json all = connections();
        if (all.size() < n) return out;
        for (const auto& f : all[n - 1]["frames"])
            if (f["kind"] == "text") out.push_back(f["json"]);
        return out;
    }
    bool has_type(std::size_t n, const std::string& type) {
        for (const auto& m : texts(n))
            if (m.is_object() && m.value("type", "") == type) return true;
        return false;
    }
    json close_of(std::size_t n) {
        json all = connections();
        return all.size() < n ? json(nullptr) : all[n - 1]["close"];
    }

    void wait_linked(std::size_t connections_seen = 1) {
        ASSERT_TRUE(wait_until([&] { return linked() && connections().size() >= connections_seen; }, 10s));
        ASSERT_TRUE(wait_until([&] { return has_type(connections_seen, "hello"); }, 10s)) << link().dump();
    }

    json call(const json& message) {
        json answer = brain.control("/__control/link/call", {{"message", message}, {"timeout_ms", 10000}});
        return answer["reply"];
    }
    void send(const json& message) { brain.control("/__control/link/send", {{"message", message}}); }
    void close_link(int code) { brain.control("/__control/link/close", {{"code", code}}); }

    bool block_on_set_sharing(bool on) {
        runtime->block_on(set_sharing(*app, on));
        return true;
    }

    bool sharing_saved() { return parse_json(settings_text())["sharing"].get<bool>(); }

public:
    test::BrainDouble brain;
    bool ask_first = false;
};

}  // namespace orvel::testing_app
