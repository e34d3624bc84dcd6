#include "lib/lifecycle.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <future>

#include "common/version.hpp"
#include "driver/driver_state.hpp"
#include "app/app.hpp"
#include "events/events_task.hpp"
#include "lib/connection_ops.hpp"
#include "lib/hotkeys.hpp"
#include "lib/tray.hpp"
#include "lib/status.hpp"
#include "lib/windows.hpp"
#include "mcp/session.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"
#include "term/login_path.hpp"
#include "term/terminals.hpp"
#include "voice/voice_state.hpp"

namespace orvel {

std::optional<std::filesystem::path> app_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Relative values are invalid for XDG folders and are ignored.
    if (xdg && *xdg && xdg[0] == '/') return std::filesystem::path(xdg) / APP_ID;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / APP_ID;
    return std::nullopt;
}

Status setup(App& app) {
    const auto& data_dir = app.config().data_dir;
    if (data_dir.empty()) return Err{"app data dir"};

    std::filesystem::path file = data_dir / "settings.json";
    auto store = std::make_shared<SettingsStore>(file, load_settings(file));
    save_settings(*store);

    Settings settings = settings_snapshot(*store);
    auto executor = app.runtime().executor();
    auto driver = std::make_shared<DriverState>(executor, settings.driverPath);
    auto relay = std::make_shared<RelayState>(app, store, driver);
    auto voice = std::make_shared<VoiceState>(executor, app.config().voice);
    app.register_state(AppState{store, driver, relay, voice});

    set_change_callback(*driver, status_refresh_callback(app));
    set_voice_change_callback(*voice, status_refresh_callback(app));

    bool hidden = false;
    for (const auto& arg : app.config().args)
        if (arg == "--hidden") hidden = true;
    if (Status built = build_main_window(app, !hidden); !built) return built;
    if (hidden) show_main_window_without_tray(app);
    if (Status tray = app.shell().create_tray(TRAY_ID, APP_NAME, tray_icon_png(false), build_tray_menu(app)); !tray)
        return tray;
    register_hotkeys(app);

    // Asked once, early and aside, so that the first run or terminal rarely waits for a
    // slow shell profile.
    LOGIN_PATH().start_in_background();
    restart_events_task(app, store);
    app.runtime().spawn(startup_task(app));
    return ok_status();
}

boost::asio::awaitable<void> startup_task(App& app) {
    AppState& state = app.state();
    co_await check_driver(state.driver);

    Settings launch = settings_snapshot(*state.store);
    if (launch.sharing && !launch.shareOnLaunch) {
        state.store->update([](Settings& s) { s.sharing = false; });
        save_settings(*state.store);
    }
    if (settings_snapshot(*state.store).sharing) {
        if (driver_status(*state.driver).installed) (void)co_await start_session(state.driver);
        relay_sync(state.relay);
    }
    if (launch.voice && !launch.voiceOnLaunch) {
        state.store->update([](Settings& s) { s.voice = false; });
        save_settings(*state.store);
    }
    co_await apply_voice(app);
    request_status_refresh(app);
    co_await watch_permissions(app, app.config().permission_watch_interval);
}

boost::asio::awaitable<void> watch_permissions(App& app, std::chrono::milliseconds interval) {
    AppState& state = app.state();
    // Keep asking and telling the brain until a probe finds no permission left to wait for.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
        timer.expires_after(interval);
        co_await timer.async_wait(boost::asio::use_awaitable);
        if (!driver_status(*state.driver).installed) continue;
        co_await probe_permissions(state.driver);
        send_status(*state.relay);
        if (permissions_settled(driver_permissions(*state.driver))) co_return;
    }
}

boost::asio::awaitable<void> shutdown(std::shared_ptr<DriverState> driver, std::shared_ptr<VoiceState> voice) {
    // A start holds the session lock through its handshake: it is abandoned, not awaited.
    abandon_start(*driver);
    co_await stop_voice(voice);
    {
        auto guard = co_await driver->session_lock.lock_until(std::chrono::steady_clock::now() + MCP_END_GRACE);
        if (!guard) {
            kill_driver_now(*driver);
        } else {
            std::shared_ptr<McpSession> session = std::exchange(driver->session, nullptr);
            if (session) co_await end_session(std::move(session));
        }
    }
    {
        std::lock_guard lock(driver->inner_mutex);
        driver->inner.status.running = false;
    }
    driver_changed(*driver);
}

void on_second_instance(App& app) { show_main_window(app, std::nullopt); }

namespace {

namespace asio = boost::asio;

// One-shot signal of the brain connections' closing handshakes: each holds a share of a
// token whose deleter sends into the channel.
using ClosedChannel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

std::shared_ptr<void> closed_token(std::shared_ptr<ClosedChannel> channel) {
    return std::shared_ptr<void>(nullptr, [channel](void*) { channel->try_send(boost::system::error_code{}); });
}

// The link and the events stream close as a client going away, waited for up to the limit.
asio::awaitable<void> close_brain_connections(App& app, std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    auto ex = co_await asio::this_coro::executor;
    auto link_closed = std::make_shared<ClosedChannel>(ex, 1);
    auto events_closed = std::make_shared<ClosedChannel>(ex, 1);
    relay_stop_for_exit(*app.state().relay, closed_token(link_closed));
    close_events_for_exit(app, closed_token(events_closed));
    asio::steady_timer timer(ex, limit);
    (void)co_await ((link_closed->async_receive(asio::use_awaitable) &&
                     events_closed->async_receive(asio::use_awaitable)) ||
                    timer.async_wait(asio::use_awaitable));
}

asio::awaitable<void> quit_task(App& app) {
    using namespace asio::experimental::awaitable_operators;
    AppState& state = app.state();
    co_await (close_brain_connections(app, BRAIN_CLOSE_LIMIT) && shutdown(state.driver, state.voice));
}

}  // namespace

void on_exit(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + QUIT_LIMIT;
    // Before the connections are closed: a task that goes on meanwhile (start-up past an
    // abandoned driver start, a page command) must not open a new one.
    app.begin_quit();
    close_all_terminals();
    if (!app.has_state()) return;
    AppState& state = app.state();
    // From here on nothing may start a new driver process or voice client.
    state.driver->exiting.store(true, std::memory_order_release);
    state.voice->exiting.store(true, std::memory_order_release);
    relay_user_stop(*state.relay);
    // On a strand: the steps it runs side by side must not complete on two threads at once.
    auto quit = asio::co_spawn(asio::make_strand(app.runtime().io()), quit_task(app), asio::use_future);
    // Nothing may hold the exit: a driver stuck past its grace is killed where it stands.
    if (quit.wait_until(deadline) != std::future_status::ready) kill_driver_now(*state.driver);
}

}  // namespace orvel
