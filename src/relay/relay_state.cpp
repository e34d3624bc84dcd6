#include "relay/relay_state.hpp"

#include <cmath>

#include "common/brain_ws.hpp"
#include "common/version.hpp"
#include "code/claude.hpp"
#include "driver/driver_state.hpp"
#include "app/app.hpp"
#include "store/settings.hpp"

namespace orvel {

json activity_json(const Activity& a) {
    return json{{"detail", a.detail}, {"kind", a.kind}, {"since", a.since}};
}

void relay_sync(const std::shared_ptr<RelayState>& relay) {
    if (relay->app.quitting()) return;
    Settings settings = settings_snapshot(*relay->store);
    std::optional<Profile> profile = active_profile(*relay->store);
    if (settings.sharing && profile && !profile->token.empty()) {
        std::uint64_t generation = 0;
        {
            // One step under the lock that a connection takes to install its sender: it
            // is either seen here, or it finds the generation moved and never begins.
            std::lock_guard lock(relay->link_mutex);
            if (relay->link.sender) return;
            generation = relay->generation.fetch_add(1) + 1;
        }
        start_link_task(relay, generation);
        return;
    }
    if (settings.sharing && !profile)
        relay_stop(*relay, "Choose a brain first");
    else
        relay_stop(*relay, std::nullopt);
}

std::uint64_t begin_connection_locked(LinkState& link, OutgoingSender sender) {
    link.sender = std::move(sender);
    link.linked = true;
    link.error.reset();
    link.grants.clear();
    // Whatever a brain started before this connection is over: control starts anew here.
    link.activity.reset();
    return ++link.connection;
}

std::vector<std::function<void()>> end_connection_locked(LinkState& link) {
    link.sender.reset();
    link.linked = false;
    link.grants.clear();
    std::vector<std::function<void()>> ended;
    for (auto& [id, f] : link.on_connection_end) ended.push_back(std::move(f));
    link.on_connection_end.clear();
    return ended;
}

namespace {

void stop_link(RelayState& relay, std::optional<std::string> error, OutgoingMessage close) {
    relay.generation.fetch_add(1);
    std::optional<Activity> taken;
    std::vector<std::function<void()>> ended;
    {
        std::lock_guard lock(relay.link_mutex);
        if (relay.link.sender) {
            OutgoingSender sender = std::move(*relay.link.sender);
            sender(std::move(close));
            ended = end_connection_locked(relay.link);
        }
        relay.link.linked = false;
        relay.link.error = std::move(error);
        taken = std::exchange(relay.link.activity, std::nullopt);
    }
    for (auto& f : ended) f();
    if (taken) refresh_overlay(relay, std::nullopt);
    relay.app.refresh_status();
}

}  // namespace

void relay_stop(RelayState& relay, std::optional<std::string> error) {
    stop_link(relay, std::move(error), OutgoingMessage{OutgoingMessage::Kind::Close, {}});
}

void relay_stop_for_exit(RelayState& relay, std::shared_ptr<void> sent) {
    stop_link(relay, std::nullopt,
              OutgoingMessage{OutgoingMessage::Kind::Close, {}, WS_GOING_AWAY, std::move(sent)});
}

void relay_user_stop(RelayState& relay) {
    {
        // Control has to be granted again after the user's stop.
        std::lock_guard lock(relay.link_mutex);
        relay.link.grants.clear();
    }
    send_to_brain(relay, json{{"type", "user_stop"}});
    set_activity(relay, std::nullopt);
}

void send_to_brain(RelayState& relay, const json& value) {
    std::lock_guard lock(relay.link_mutex);
    if (!relay.link.sender) return;
    (*relay.link.sender)(OutgoingMessage{OutgoingMessage::Kind::Text, to_text(value)});
}

bool connection_current_locked(const LinkState& link, std::uint64_t connection) {
    return link.sender && link.connection == connection;
}

bool connection_current(RelayState& relay, std::uint64_t generation, std::uint64_t connection) {
    std::lock_guard lock(relay.link_mutex);
    return relay.generation.load() == generation && connection_current_locked(relay.link, connection);
}

void send_on_connection(RelayState& relay, std::uint64_t connection, const json& value) {
    std::lock_guard lock(relay.link_mutex);
    if (!connection_current_locked(relay.link, connection)) return;
    (*relay.link.sender)(OutgoingMessage{OutgoingMessage::Kind::Text, to_text(value)});
}

bool generation_current(const RelayState& relay, std::uint64_t generation) {
    return relay.generation.load() == generation;
}

void send_on_generation(RelayState& relay, std::uint64_t generation, const json& value) {
    std::lock_guard lock(relay.link_mutex);
    if (!generation_current(relay, generation) || !relay.link.sender) return;
    (*relay.link.sender)(OutgoingMessage{OutgoingMessage::Kind::Text, to_text(value)});
}

void send_status(RelayState& relay) {
    json status = link_status(relay);
    status["type"] = "status";
    send_to_brain(relay, status);
}

namespace {
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
json optional_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }
}  // namespace

json link_status(RelayState& relay) {
    DriverStatus driver = driver_status(*relay.driver);
    Permissions permissions = driver_permissions(*relay.driver);
    Settings settings = settings_snapshot(*relay.store);
    std::optional<ScreenInfo> screen = driver_screen(*relay.driver);
    return json{
        {"app", APP_VERSION},
        {"ask_first", settings.askFirst},
        {"claude", {{"cli", find_claude().has_value()}}},
        {"driver",
         {{"error", optional_text(driver.error)},
          {"installed", driver.installed},
          {"running", driver.running},
          {"version", optional_text(driver.version)}}},
        {"permissions", permissions_json(permissions)},
        {"screen", screen ? json{{"height", finite_or_null(screen->height)},
                                 {"scale", finite_or_null(screen->scale)},
                                 {"width", finite_or_null(screen->width)}}
                          : json(nullptr)},
        {"sharing", settings.sharing},
    };
}

std::optional<Activity> current_activity(RelayState& relay) {
    std::lock_guard lock(relay.link_mutex);
    return relay.link.activity;
}

bool link_linked(RelayState& relay) {
    std::lock_guard lock(relay.link_mutex);
    return relay.link.linked;
}

std::optional<std::string> link_error(RelayState& relay) {
    std::lock_guard lock(relay.link_mutex);
    return relay.link.error;
}

std::string http_to_ws(const std::string& address) {
    std::string out = address;
    if (auto pos = out.find("http"); pos != std::string::npos) out.replace(pos, 4, "ws");
    return out;
}

namespace {

// A grant lasts as long as the activity it opened: it ends when that activity is
// cleared or replaced by one of another kind.
void replace_activity_locked(LinkState& link, std::optional<Activity> activity) {
    if (link.activity && (!activity || activity->kind != link.activity->kind)) link.grants.erase(link.activity->kind);
    link.activity = std::move(activity);
}

void activity_changed(RelayState& relay, std::optional<Activity> activity) {
    refresh_overlay(relay, std::move(activity));
    relay.app.refresh_status();
}

}  // namespace

void set_activity(RelayState& relay, std::optional<Activity> activity) {
    {
        std::lock_guard lock(relay.link_mutex);
        replace_activity_locked(relay.link, activity);
    }
    activity_changed(relay, std::move(activity));
}

bool start_granted_activity(RelayState& relay, Activity activity) {
    {
        std::lock_guard lock(relay.link_mutex);
        if (!relay.link.sender || !relay.link.grants.count(activity.kind)) return false;
        replace_activity_locked(relay.link, activity);
    }
    activity_changed(relay, std::move(activity));
    return true;
}

bool change_activity_on_connection(RelayState& relay, std::uint64_t generation, std::uint64_t connection,
                                   const ActivityNotice& notice) {
    {
        std::lock_guard lock(relay.link_mutex);
        // Checked under the lock that a stop takes: a notice read just before a stop can't
        // raise an activity after it.
        if (!generation_current(relay, generation) || !connection_current_locked(relay.link, connection)) return false;
        LinkState& link = relay.link;
        std::optional<Activity> next;
        if (notice.start) {
            if (notice.needs_grant && !link.grants.count(notice.activity.kind)) return false;
            next = notice.activity;
        } else if (!link.activity || link.activity->kind != notice.activity.kind) {
            return false;
        }
        replace_activity_locked(link, next);
        // Queued under the lock, so that a stop's taking down of the overlay comes after it.
        refresh_overlay(relay, std::move(next));
    }
    relay.app.refresh_status();
    return true;
}

}  // namespace orvel
