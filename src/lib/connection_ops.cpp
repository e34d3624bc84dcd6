#include "lib/connection_ops.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "driver/driver_state.hpp"
#include "events/events_task.hpp"
#include "app/app.hpp"
#include "lib/autostart.hpp"
#include "lib/hotkeys.hpp"
#include "lib/status.hpp"
#include "lib/windows.hpp"
#include "mcp/session.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"
#include "voice/voice_state.hpp"

namespace orvel {
namespace {

boost::asio::awaitable<void> voice_reapply_task(App& app) { co_await apply_voice(app); }

}  // namespace

Status use_connection(App& app, const std::string& id) {
    AppState& state = app.state();
    Settings settings = settings_snapshot(*state.store);
    bool known = std::any_of(settings.profiles.begin(), settings.profiles.end(),
                             [&](const Profile& p) { return p.id == id; });
    if (!known) return Err{"No such brain"};
    state.store->update([&](Settings& s) { s.activeProfile = id; });
    save_settings(*state.store);
    relay_stop(*state.relay, std::nullopt);
    relay_sync(state.relay);
    restart_events_task(app, state.store);
    app.runtime().spawn(voice_reapply_task(app));
    if (app.shell().has_window(MAIN_WINDOW)) app.shell().eval(MAIN_WINDOW, "location.reload()");
    request_status_refresh(app);
    return ok_status();
}

void apply_app_settings(App& app, const AppSettingsInput& in) {
    AppState& state = app.state();
    state.store->update([&](Settings& s) {
        if (in.launchAtLogin) s.launchAtLogin = *in.launchAtLogin;
        if (in.startHidden) s.startHidden = *in.startHidden;
        // A blank hotkey keeps the stored one.
        if (in.quickAskHotkey && !is_blank(*in.quickAskHotkey)) s.quickAskHotkey = *in.quickAskHotkey;
        if (in.stopHotkey && !is_blank(*in.stopHotkey)) s.stopHotkey = *in.stopHotkey;
        if (in.notifications) s.notifications = *in.notifications;
    });
    save_settings(*state.store);
    if (in.launchAtLogin) (void)set_launch_at_login(*in.launchAtLogin);
    if (in.quickAskHotkey || in.stopHotkey) register_hotkeys(app);
    request_status_refresh(app);
}

void restart_events_task(App& app, std::shared_ptr<SettingsStore> store) {
    if (app.quitting()) return;
    std::uint64_t generation = app.EVENTS_GENERATION.fetch_add(1, std::memory_order_seq_cst) + 1;
    spawn_events_task(app, std::move(store), generation);
}

boost::asio::awaitable<void> set_sharing(App& app, bool on) {
    AppState& state = app.state();
    state.store->update([on](Settings& s) { s.sharing = on; });
    save_settings(*state.store);
    if (!on) {
        relay_user_stop(*state.relay);
    } else {
        co_await check_driver(state.driver);
        if (driver_status(*state.driver).installed) (void)co_await start_session(state.driver);
    }
    relay_sync(state.relay);
    request_status_refresh(app);
}

}  // namespace orvel
