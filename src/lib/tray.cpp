#include "lib/tray.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/app.hpp"
#include "lib/connection_ops.hpp"
#include "lib/hotkeys.hpp"
#include "lib/status.hpp"
#include "lib/windows.hpp"
#include "shell/accelerator.hpp"

#include "embedded/tray-active.png.inc"
#include "embedded/tray-idle.png.inc"

namespace orvel {
namespace {

const std::string QUOTED_HEY_QEV = "\"Hey Qev\"";

std::string voice_line(const VoiceClientStatus& voice) {
    if (voice.running) return "Qev is listening for " + QUOTED_HEY_QEV;
    if (voice.external) return "Qev's voice is running outside the app";
    return "Listen for " + QUOTED_HEY_QEV + " on this computer";
}

std::string share_line(const std::optional<Activity>& activity) {
    if (!activity) return "Let Qev use this computer";
    if (activity->kind == "agent") return "Qev is using this computer";
    return "Remote control is on";
}

std::string link_line(const TrayInputs& in) {
    if (!in.settings.sharing) return "Sharing is off";
    if (in.linked) return "Linked to the brain";
    if (in.link_error) return *in.link_error;
    return "Connecting\u2026";
}

std::string driver_line(const TrayInputs& in) {
    if (!in.driver.installed) return "Cua Driver not installed";
    if (in.permissions.accessibility == "missing" || in.permissions.screen == "missing")
        return "Cua Driver needs permissions";
    if (in.driver.running) return "Cua Driver " + in.driver.version.value_or("") + " running";
    return "Cua Driver stopped";
}

// A hotkey that does not work, or that the shell could not read, leaves the item without one.
std::optional<std::string> accelerator(const std::optional<std::string>& working) {
    if (!working || !to_gtk_accelerator(*working)) return std::nullopt;
    return working;
}

MenuItem item(std::string id, std::string text, bool enabled = true) {
    MenuItem m;
    m.id = std::move(id);
    m.text = std::move(text);
    m.enabled = enabled;
    return m;
}

MenuItem check(std::string id, std::string text, bool checked, bool enabled = true) {
    MenuItem m = item(std::move(id), std::move(text), enabled);
    m.kind = MenuItem::Kind::Check;
    m.checked = checked;
    return m;
}

MenuItem separator() {
    MenuItem m;
    m.kind = MenuItem::Kind::Separator;
    return m;
}

// The icon data is fixed; data that is not a 44 by 44 PNG is a build defect.
std::string checked_icon(const unsigned char* data, std::size_t size) {
    std::string png(reinterpret_cast<const char*>(data), size);
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
               (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
               static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
    };
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0 ||
        be32(16) != 44 || be32(20) != 44) {
        std::fputs("tray icon\n", stderr);
        std::abort();
    }
    return png;
}

}  // namespace

TrayInputs tray_inputs(App& app) {
    AppState& state = app.state();
    TrayInputs in;
    in.settings = settings_snapshot(*state.store);
    in.active = active_profile(*state.store);
    in.activity = current_activity(*state.relay);
    in.linked = link_linked(*state.relay);
    in.link_error = link_error(*state.relay);
    in.driver = driver_status(*state.driver);
    in.permissions = driver_permissions(*state.driver);
    in.voice = voice_client_status(*state.voice);
    in.brains = connection_summaries(*state.store);
    in.hotkeys = app.working_hotkeys();
    return in;
}

Menu tray_menu_model(const TrayInputs& in) {
    MenuItem brains;
    brains.kind = MenuItem::Kind::Submenu;
    brains.text = "Brains";
    for (const auto& b : in.brains)
        brains.children.push_back(check("brain:" + b.id, b.name + " (" + url_host(b.url) + ")", b.active));
    brains.children.push_back(separator());
    brains.children.push_back(item("manage", "Add or manage\u2026"));

    // A hotkey shows only while it works.
    MenuItem quick = item("quick", "Ask Qev\u2026");
    quick.accelerator = accelerator(in.hotkeys.quick_ask);
    MenuItem stop = item("stop", "Stop everything on this computer", in.activity.has_value());
    stop.accelerator = accelerator(in.hotkeys.stop);
    MenuItem quit = item("quit", "Quit Orvel Agent");
    quit.accelerator = "CommandOrControl+Q";

    return {
        item("brain-line", in.active ? "Brain: " + in.active->name : "Not connected to a brain", false),
        item("open", "Open Orvel Agent"),
        quick,
        separator(),
        check("voice", voice_line(in.voice), in.settings.voice),
        separator(),
        check("share", share_line(in.activity), in.settings.sharing, !in.activity.has_value()),
        item("link-line", link_line(in), false),
        item("driver-line", driver_line(in), false),
        stop,
        item("this", "This computer\u2026"),
        separator(),
        brains,
        check("login", "Launch at login", in.settings.launchAtLogin),
        separator(),
        quit,
    };
}

Menu build_tray_menu(App& app) { return tray_menu_model(tray_inputs(app)); }

const std::string& tray_icon_png(bool in_use) {
    static const std::string idle = checked_icon(TRAY_IDLE_PNG, TRAY_IDLE_PNG_SIZE);
    static const std::string active = checked_icon(TRAY_ACTIVE_PNG, TRAY_ACTIVE_PNG_SIZE);
    return in_use ? active : idle;
}

namespace {

boost::asio::awaitable<void> share_toggle_task(App& app, bool on) { co_await set_sharing(app, on); }

boost::asio::awaitable<void> voice_toggle_task(App& app) { co_await apply_voice(app); }

}  // namespace

void on_tray_menu_event(App& app, const std::string& id, EventTime time) {
    AppState& state = app.state();
    if (id == "open") {
        show_main_window(app, std::nullopt, time);
    } else if (id == "quick") {
        toggle_quick_window(app, time);
    } else if (id == "voice") {
        store_voice_switch(app, !settings_snapshot(*state.store).voice);
        app.runtime().spawn(voice_toggle_task(app));
    } else if (id == "share") {
        app.runtime().spawn(share_toggle_task(app, !settings_snapshot(*state.store).sharing));
    } else if (id == "stop") {
        stop_everything(app);
    } else if (id == "this") {
        show_main_window(app, std::string("#/this-computer"), time);
    } else if (id.rfind("brain:", 0) == 0) {
        (void)use_connection(app, id.substr(6));
    } else if (id == "manage") {
        show_main_window(app, std::string("#/settings"), time);
    } else if (id == "login") {
        AppSettingsInput input;
        input.launchAtLogin = !settings_snapshot(*state.store).launchAtLogin;
        apply_app_settings(app, input);
    } else if (id == "quit") {
        app.shell().exit(0);
    }
}

}  // namespace orvel
