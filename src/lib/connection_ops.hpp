#pragma once
// Operations shared by the page commands and the tray menu.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace orvel {

class App;
class SettingsStore;

struct AppSettingsInput {
    std::optional<bool> launchAtLogin;
    std::optional<bool> startHidden;
    std::optional<std::string> quickAskHotkey;
    std::optional<std::string> stopHotkey;
    std::optional<bool> notifications;
};

// Makes a profile the active brain: saves, restarts the link and the events, reloads the page.
Status use_connection(App& app, const std::string& id);
// Stores the given app settings, updates the login item and the hotkeys as needed.
void apply_app_settings(App& app, const AppSettingsInput& input);
// Starts the next generation of the events task; the older one retires by itself.
void restart_events_task(App& app, std::shared_ptr<SettingsStore> store);
// Switches sharing: stores it, tells the brain or starts the driver, then the link.
boost::asio::awaitable<void> set_sharing(App& app, bool on);
// Stores and saves the voice switch; the caller then brings the client in line (apply_voice).
void store_voice_switch(App& app, bool on);

}  // namespace orvel
