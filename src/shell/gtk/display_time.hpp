#pragma once
// The display server's clock, kept apart so that Xlib's macros stay out of the shell's files.
#include <cstdint>

namespace orvel {

// The time of the input being handled (main thread): GTK's current event, or, for input
// that reached us without one (a tray menu chosen through D-Bus), the display server's
// time now. 0 when neither is known (not on X11).
std::uint32_t input_time_now();

}  // namespace orvel
