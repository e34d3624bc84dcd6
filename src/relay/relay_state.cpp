#include "relay/relay_state.hpp"

#include <cmath>

#include "common/version.hpp"
#include "code/claude.hpp"
#include "driver/driver_state.hpp"
#include "lib/app.hpp"
#include "lib/status.hpp"
#include "store/settings.hpp"

namespace orvel {

json activity_json(const Activity& a) {
    return json{{"detail", a.detail}, {"kind", a.kind}, {"since", a.since}};
}

void relay_sync(const std::shared_ptr<RelayState>& relay) {
    Settings settings = settings_snapshot(*relay->store);
    std::optional<Profile> profile = active_profile(*relay->store);
    if (settings.sharing && profile && !profile->token.empty()) {
        {
            std::lock_guard lock(relay->link_mutex);
            if (relay->link.sender) return;
        }
        std::uint64_t generation = relay->generation.fetch_add(1) + 1;
        start_link_task(relay, generation);
        return;
    }
    if (settings.sharing && !profile)
        relay_stop(*relay, "Choose a brain first");
    else
        relay_stop(*relay, std::nullopt);
}

void relay_stop(RelayState& relay, std::optional<std::string> error) {
    relay.generation.fetch_add(1);
    std::optional<Activity> taken;
    {
        std::lock_guard lock(relay.link_mutex);
        if (relay.link.sender) {
            OutgoingSender sender = std::move(*relay.link.sender);
            relay.link.sender.reset();
            sender(OutgoingMessage{OutgoingMessage::Kind::Close, {}});
        }
        relay.link.linked = false;
        relay.link.error = std::move(error);
        taken = std::exchange(relay.link.activity, std::nullopt);
    }
    if (taken) refresh_overlay(relay, std::nullopt, settings_snapshot(*relay.store).stopHotkey);
    request_status_refresh(relay.app);
}

void relay_user_stop(RelayState& relay) {
    send_to_brain(relay, json{{"type", "user_stop"}});
    set_activity(relay, std::nullopt);
}

void send_to_brain(RelayState& relay, const json& value) {
    std::lock_guard lock(relay.link_mutex);
    if (!relay.link.sender) return;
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

void set_activity(RelayState& relay, std::optional<Activity> activity) {
    {
        std::lock_guard lock(relay.link_mutex);
        relay.link.activity = activity;
    }
    refresh_overlay(relay, std::move(activity), settings_snapshot(*relay.store).stopHotkey);
    request_status_refresh(relay.app);
}

// The overlay windows and the connection loop come with computer sharing.
void refresh_overlay(RelayState&, std::optional<Activity>, const std::string&) {}

}  // namespace orvel
