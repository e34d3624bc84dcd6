#pragma once
// The two system-wide hotkeys and stop-everything.

namespace orvel {

class App;

// The hotkeys that work, as their registration reported: the tray and the pill show only those.
struct WorkingHotkeys {
    bool quick_ask = false;
    bool stop = false;
    bool operator==(const WorkingHotkeys&) const = default;
};
WorkingHotkeys working_hotkeys(App& app);

// Replaces every hotkey with those of the current settings; a failure is only printed, and
// the menu then shows that hotkey no more.
void register_hotkeys(App& app);
// Ends whatever the brain is doing here: tells the brain, clears the activity, closes the overlay.
void stop_everything(App& app);

}  // namespace orvel
