#pragma once
// The two overlay windows shown while someone acts on this computer: a frame
// around the screen and a pill naming the activity, with its Stop button.
#include <optional>
#include <string>

#include "relay/relay_state.hpp"
#include "shell/shell.hpp"

namespace orvel {

inline constexpr const char* BORDER_LABEL = "border";
inline constexpr const char* PILL_LABEL = "pill";
inline constexpr double PILL_WIDTH = 460;  // until its page has measured its content
// The page widens or narrows the pill to its content within these; past the widest, the detail is cut.
inline constexpr double PILL_MIN_WIDTH = 200;
inline constexpr double PILL_MAX_WIDTH = 720;
inline constexpr double PILL_HEIGHT = 52;

// What the main thread needs to bring the windows in line with one activity.
struct OverlayJob {
    // The shell, not the app: a job still queued when the app is gone must not reach it.
    Shell* shell = nullptr;
    std::optional<Activity> activity;
    std::string stop_label;
};

// Main thread only: creates, re-points or destroys the windows for the job.
void update_overlay_windows(const OverlayJob& job);

}  // namespace orvel
