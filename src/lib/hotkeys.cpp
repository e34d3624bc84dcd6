#include "lib/hotkeys.hpp"

#include <cstdio>

#include "app/app.hpp"
#include "common/hotkey_label.hpp"
#include "lib/status.hpp"
#include "lib/windows.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"

namespace orvel {

namespace {

constexpr const char* QUICK_ASK_ID = "quick-ask";
constexpr const char* STOP_ID = "stop";

// Records one hotkey's outcome, says it on standard error, and updates what shows the hotkey.
void hotkey_outcome(App& app, const std::string& accelerator, const std::string& id, const HotkeyOutcome& outcome) {
    const char* name = id == STOP_ID ? "stop" : "quick-ask";
    if (outcome)
        std::fprintf(stderr, "%s hotkey %s works %s\n", name, hotkey_label(accelerator).c_str(), outcome->c_str());
    else
        std::fprintf(stderr, "%s hotkey unavailable: %s\n", name, outcome.error().c_str());
    WorkingHotkeys working = app.working_hotkeys();
    std::optional<std::string>& entry = id == STOP_ID ? working.stop : working.quick_ask;
    std::optional<std::string> now = outcome ? std::optional(accelerator) : std::nullopt;
    if (entry == now) return;
    entry = now;
    app.set_working_hotkeys(working);
    if (id == STOP_ID) refresh_overlay_hotkey(*app.state().relay);
    request_status_refresh(app);
}

}  // namespace

void register_hotkeys(App& app) {
    Settings settings = settings_snapshot(*app.state().store);
    // Nothing shows a hotkey until the shell says it works.
    if (app.working_hotkeys() != WorkingHotkeys{}) {
        app.set_working_hotkeys({});
        refresh_overlay_hotkey(*app.state().relay);
        request_status_refresh(app);
    }
    // The press's time goes with the window, so that it may take the keyboard.
    std::vector<HotkeyRequest> hotkeys{
        {QUICK_ASK_ID, "Ask Qev", settings.quickAskHotkey,
         [&app](EventTime time) { toggle_quick_window(app, time); }},
        {STOP_ID, "Stop everything on this computer", settings.stopHotkey,
         [&app](EventTime) { stop_everything(app); }},
    };
    app.shell().set_hotkeys(std::move(hotkeys), [&app, quick = settings.quickAskHotkey, stop = settings.stopHotkey](
                                                    const std::string& id, const HotkeyOutcome& outcome) {
        hotkey_outcome(app, id == STOP_ID ? stop : quick, id, outcome);
    });
}

void stop_everything(App& app) {
    AppState& state = app.state();
    relay_user_stop(*state.relay);
    refresh_overlay(*state.relay, std::nullopt);
    request_status_refresh(app);
}

}  // namespace orvel
