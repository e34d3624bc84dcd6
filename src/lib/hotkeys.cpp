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
    Status quick = shell.register_hotkey(settings.quickAskHotkey, quick_ask);
    if (!quick) std::fprintf(stderr, "quick-ask hotkey unavailable: %s\n", quick.error().c_str());
    Status stop = shell.register_hotkey(settings.stopHotkey, [&app](EventTime) { stop_everything(app); });
    if (!stop) std::fprintf(stderr, "stop hotkey unavailable: %s\n", stop.error().c_str());
    app.QUICK_ASK_HOTKEY_WORKS = static_cast<bool>(quick);
    app.STOP_HOTKEY_WORKS = static_cast<bool>(stop);
    request_status_refresh(app);
}

WorkingHotkeys working_hotkeys(App& app) { return {app.QUICK_ASK_HOTKEY_WORKS.load(), app.STOP_HOTKEY_WORKS.load()}; }

void stop_everything(App& app) {
    AppState& state = app.state();
    relay_user_stop(*state.relay);
    refresh_overlay(*state.relay, std::nullopt, settings_snapshot(*state.store).stopHotkey);
    request_status_refresh(app);
}

}  // namespace orvel
