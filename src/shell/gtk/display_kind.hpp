#pragma once
// Which display server GDK speaks to, named by type so that Xlib's macros stay out.
#include <gdk/gdk.h>

#include <cstdlib>
#include <string_view>

namespace orvel {

inline bool x11_display(GdkDisplay* display) {
    return display && std::string_view(G_OBJECT_TYPE_NAME(display)) == "GdkX11Display";
}

// A Wayland session: the display is Wayland's, or X11 through XWayland.
inline bool wayland_session(GdkDisplay* display) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && std::string_view(G_OBJECT_TYPE_NAME(display)) == "GdkWaylandDisplay") || (wayland && *wayland);
}

}  // namespace orvel
