#pragma once
// The tray item's menu: a status panel and a remote for the common actions.
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "driver/driver_state.hpp"
#include "lib/hotkeys.hpp"
#include "relay/relay_state.hpp"
#include "shell/shell.hpp"
#include "store/settings.hpp"
#include "voice/voice_state.hpp"

namespace orvel {

class App;

inline constexpr const char* TRAY_ID = "main";

// Everything the menu shows, each taken from its own snapshot.
struct TrayInputs {
    Settings settings;
    std::optional<Profile> active;
    std::optional<Activity> activity;
    bool linked = false;
    std::optional<std::string> link_error;
    DriverStatus driver;
    Permissions permissions;
    VoiceClientStatus voice;
    std::vector<ConnectionSummary> brains;
    WorkingHotkeys hotkeys;  // only these are shown next to their items
};

TrayInputs tray_inputs(App& app);
Menu tray_menu_model(const TrayInputs& inputs);
Menu build_tray_menu(App& app);
// The PNG data of the idle or in-use icon.
const std::string& tray_icon_png(bool in_use);
// Carries out a chosen menu item (on the main thread); `time` is that of the choice.
void on_tray_menu_event(App& app, const std::string& item_id, EventTime time);

}  // namespace orvel
