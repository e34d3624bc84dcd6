#include "app/app.hpp"
#include "lib/brain_probe.hpp"
#include "lib/command_bodies.hpp"
#include "lib/connection_ops.hpp"
#include "lib/status.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

std::optional<std::string> optional_text(const json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end()) return std::nullopt;
    return it->get<std::string>();
}

// Restarts what depends on the active brain.
void restart_link_and_events(App& app) {
    AppState& state = app.state();
    relay_stop(*state.relay, std::nullopt);
    relay_sync(state.relay);
    restart_events_task(app, state.store);
}

}  // namespace

Result<ordered_json> connection_get(App& app, const json&) {
    std::optional<Profile> profile = active_profile(*app.state().store);
    if (!profile) return ordered_json(nullptr);
    return profile_json(*profile);
}

Result<ordered_json> connection_list(App& app, const json&) {
    ordered_json rows = ordered_json::array();
    for (const auto& row : connection_summaries(*app.state().store))
        rows.push_back(ordered_json{{"id", row.id}, {"name", row.name}, {"url", row.url}, {"active", row.active}});
    return rows;
}

Result<ordered_json> connection_save(App& app, const json& args) {
    const json& profile = args["profile"];
    AppState& state = app.state();
    Result<std::string> id = save_profile(*state.store, optional_text(profile, "id"),
                                          optional_text(profile, "name").value_or(""), profile["url"],
                                          optional_text(profile, "token"));
    if (!id) return Err{id.error()};
    if (settings_snapshot(*state.store).activeProfile == *id) restart_link_and_events(app);
    request_status_refresh(app);
    return ordered_json{{"id", *id}};
}

Result<ordered_json> connection_use(App& app, const json& args) {
    Status used = use_connection(app, args["id"]);
    if (!used) return Err{used.error()};
    return ordered_json(nullptr);
}

Result<ordered_json> connection_remove(App& app, const json& args) {
    remove_profile(*app.state().store, args["id"]);
    restart_link_and_events(app);
    request_status_refresh(app);
    return ordered_json(nullptr);
}

boost::asio::awaitable<Result<ordered_json>> connection_test(App&, json args) {
    co_return ordered_json(co_await probe_brain(args["url"], args["token"]));
}

}  // namespace orvel
