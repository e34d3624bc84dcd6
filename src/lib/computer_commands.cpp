// Bodies of the computer page commands.
#include "common/platform.hpp"
#include "common/text.hpp"
#include "driver/driver_state.hpp"
#include "driver/installer.hpp"
#include "app/app.hpp"
#include "lib/command_bodies.hpp"
#include "lib/connection_ops.hpp"
#include "lib/status.hpp"
#include "mcp/session.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"

namespace orvel {

inline constexpr std::size_t COMPUTER_NAME_CHARS = 60;

boost::asio::awaitable<Result<ordered_json>> computer_set_sharing(App& app, json args) {
    co_await set_sharing(app, args["on"].get<bool>());
    co_return ordered_json(nullptr);
}

boost::asio::awaitable<Result<ordered_json>> computer_recheck(App& app, json) {
    AppState& state = app.state();
    const bool sharing = settings_snapshot(*state.store).sharing;
    DriverStatus status = co_await check_driver(state.driver);
    if (status.installed && !status.running && sharing) (void)co_await start_session(state.driver);
    send_status(*state.relay);
    request_status_refresh(app);
    co_return ordered_json(computer_status_json(app));
}

boost::asio::awaitable<Result<ordered_json>> computer_install_driver(App& app, json) {
    Status installed = co_await install_driver(app);
    if (!installed) co_return Err{installed.error()};
    co_return ordered_json(nullptr);
}

namespace {

std::string permissions_pane_address(const std::string& kind) {
    const char* pane = kind == "accessibility" ? "Privacy_Accessibility" : "Privacy_ScreenCapture";
    return std::string("x-apple.systempreferences:com.apple.preference.security?") + pane;
}

}  // namespace

Result<ordered_json> open_permissions_pane(Shell& shell, const PlatformTraits& platform, const std::string& kind) {
    // An address the system cannot open would only answer with the opener's own puzzling text.
    if (platform.no_permission_panes) return Err{platform.no_permission_panes};
    if (Status opened = shell.open_url(permissions_pane_address(kind)); !opened) return Err{opened.error()};
    return ordered_json(nullptr);
}

Result<ordered_json> computer_open_permissions(App& app, const json& args) {
    return open_permissions_pane(app.shell(), PLATFORM, args["kind"].get<std::string>());
}

Result<ordered_json> computer_set_options(App& app, const json& args) {
    AppState& state = app.state();
    const json& given = args["options"];
    std::optional<std::string> name;
    if (auto it = given.find("name"); it != given.end() && !is_blank(it->get<std::string>()))
        name = cut_chars(trim(it->get<std::string>()), COMPUTER_NAME_CHARS);
    state.store->update([&](Settings& s) {
        if (name) s.computerName = *name;
        if (auto it = given.find("askFirst"); it != given.end()) s.askFirst = it->get<bool>();
        if (auto it = given.find("shareOnLaunch"); it != given.end()) s.shareOnLaunch = it->get<bool>();
    });
    save_settings(*state.store);
    if (name) {
        // The link reconnects to introduce the computer under its new name.
        relay_stop(*state.relay, std::nullopt);
        relay_sync(state.relay);
    } else {
        send_status(*state.relay);
    }
    request_status_refresh(app);
    return ordered_json(nullptr);
}

}  // namespace orvel
