#pragma once
// The main window and the quick-ask window.
#include <optional>
#include <string>

#include "common/result.hpp"
#include "shell/shell.hpp"

namespace orvel {

class App;

inline constexpr const char* MAIN_WINDOW = "main";
inline constexpr const char* QUICK_WINDOW = "quick";

// The first size fits the work area (logical points from the monitor's pixels) with a margin.
WindowOptions main_window_options(bool visible, const std::optional<Monitor>& work_area);
// Where the quick window goes on a monitor (logical points), or nothing to let the platform centre it.
std::optional<std::pair<double, double>> quick_window_position(const std::optional<Monitor>& monitor);
WindowOptions quick_window_options(const std::optional<Monitor>& monitor);

Status build_main_window(App& app, bool visible);
// `time` is that of the user input that asked for the window (a hotkey, a menu click).
void show_main_window(App& app, const std::optional<std::string>& route, EventTime time = NO_EVENT_TIME);
void toggle_quick_window(App& app, EventTime time = NO_EVENT_TIME);

// A hidden start shows the main window after all when the shell finds that no tray shows the
// tray item: nothing else would show that the app runs, nor reach it.
void show_main_window_without_tray(App& app);

// The shell's window-event handler: returns true when the default action is prevented.
bool on_window_event(App& app, const std::string& label, WindowEventKind event);

}  // namespace orvel
