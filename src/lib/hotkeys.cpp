#include "lib/hotkeys.hpp"

#include <cstdio>

#include "app/app.hpp"
#include "lib/status.hpp"
#include "lib/windows.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"

namespace orvel {

void register_hotkeys(App& app) {
    Shell& shell = app.shell();
    shell.unregister_all_hotkeys();
    Settings settings = settings_snapshot(*app.state().store);
    // Both are always attempted, quick ask first.
    // The press's time goes with the window, so that it may take the keyboard.
    auto quick_ask = [&app](EventTime time) { toggle_quick_window(app, time); };
    if (Status s = shell.register_hotkey(settings.quickAskHotkey, quick_ask); !s)
        std::fprintf(stderr, "quick-ask hotkey unavailable: %s\n", s.error().c_str());
    if (Status s = shell.register_hotkey(settings.stopHotkey, [&app](EventTime) { stop_everything(app); }); !s)
        std::fprintf(stderr, "stop hotkey unavailable: %s\n", s.error().c_str());
}

void stop_everything(App& app) {
    AppState& state = app.state();
    relay_user_stop(*state.relay);
    refresh_overlay(*state.relay, std::nullopt, settings_snapshot(*state.store).stopHotkey);
    request_status_refresh(app);
}

}  // namespace orvel
