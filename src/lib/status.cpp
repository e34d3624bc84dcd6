#include "lib/status.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/version.hpp"
#include "driver/driver_state.hpp"
#include "app/app.hpp"
#include "common/hotkey_label.hpp"
#include "lib/tray.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"
#include "voice/voice_state.hpp"

namespace orvel {
namespace {

boost::asio::awaitable<void> status_refresh_task(App& app) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, app.config().status_refresh_delay);
    co_await timer.async_wait(boost::asio::use_awaitable);
    // Cleared before reading, so a change made from here on gets a refresh of its own.
    app.STATUS_REFRESH_PENDING.store(false, std::memory_order_release);
    (void)emit_to_pages(app, "computer:status", computer_status_json(app));
    (void)emit_to_pages(app, "voice:status", voice_status_json(app));
    Shell& shell = app.shell();
    if (!shell.has_tray(TRAY_ID)) co_return;
    (void)shell.set_tray_menu(TRAY_ID, build_tray_menu(app));
    (void)shell.set_tray_icon(TRAY_ID, tray_icon_png(current_activity(*app.state().relay).has_value()));
}

}  // namespace

void request_status_refresh(App& app) {
    if (app.STATUS_REFRESH_PENDING.exchange(true, std::memory_order_acq_rel)) return;
    app.runtime().spawn(status_refresh_task(app));
}

std::shared_ptr<const std::function<void()>> status_refresh_callback(App& app) {
    return std::make_shared<const std::function<void()>>([&app] { request_status_refresh(app); });
}

json computer_status_json(App& app) {
    AppState& state = app.state();
    Settings settings = settings_snapshot(*state.store);
    json status;
    status["sharing"] = settings.sharing;
    status["linked"] = link_linked(*state.relay);
    std::optional<std::string> error = link_error(*state.relay);
    status["linkError"] = error ? json(*error) : json(nullptr);
    status["computerId"] = settings.computerId;
    status["name"] = settings.computerName;
    status["askFirst"] = settings.askFirst;
    status["shareOnLaunch"] = settings.shareOnLaunch;
    status["os"] = LINK_OS;
    // Null while no stop hotkey works (refused, or not yet answered), so that no page names one.
    std::optional<std::string> stop = app.working_hotkeys().stop;
    status["stopHotkey"] = stop ? json(hotkey_label(*stop)) : json(nullptr);
    status["driver"] = driver_status_json(driver_status(*state.driver));
    status["permissions"] = permissions_json(driver_permissions(*state.driver));
    std::optional<Activity> activity = current_activity(*state.relay);
    status["activity"] = activity ? activity_json(*activity) : json(nullptr);
    status["log"] = driver_log_tail(*state.driver);
    return status;
}

json voice_status_json(App& app) {
    AppState& state = app.state();
    Settings settings = settings_snapshot(*state.store);
    json status = voice_client_status_json(voice_client_status(*state.voice));
    status["enabled"] = settings.voice;
    status["onLaunch"] = settings.voiceOnLaunch;
    return status;
}

Status emit_to_pages(App& app, const std::string& event, const json& payload) {
    return app.shell().emit(event, payload);
}

}  // namespace orvel
