#pragma once
// The two system-wide hotkeys and stop-everything.

namespace orvel {

class App;

// Replaces every hotkey with those of the current settings; a failure is only printed.
void register_hotkeys(App& app);
// Ends whatever the brain is doing here: tells the brain, clears the activity, closes the overlay.
void stop_everything(App& app);

}  // namespace orvel
