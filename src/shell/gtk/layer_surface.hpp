#pragma once
// Overlay windows on Wayland, where a window can neither place itself nor stay above others,
// and the compositor gives it the focus when it maps: where the compositor offers layer-shell
// (KWin, sway and the other wlroots ones; not GNOME), they are layer surfaces instead.
#include <gtk/gtk.h>

#include "shell/shell.hpp"

namespace orvel {

// Makes a window not yet shown a surface of the overlay layer, placed as the options ask
// against the edges of the monitor at its position, that never takes the keyboard. False,
// with the window untouched, where layer-shell is not offered (X11 included).
bool make_layer_surface(GtkWindow* window, const WindowOptions& options);

}  // namespace orvel
