#include "shell/gtk/layer_surface.hpp"

#include <gtk-layer-shell.h>

#include <cmath>

namespace orvel {

bool make_layer_surface(GtkWindow* window, const WindowOptions& o) {
    if (!gtk_layer_is_supported()) return false;
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, ("orvel-agent-" + o.label).c_str());
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    // Over panels too, placed against the monitor's whole frame as on X11.
    gtk_layer_set_exclusive_zone(window, -1);

    const int x = static_cast<int>(std::lround(o.x.value_or(0))), y = static_cast<int>(std::lround(o.y.value_or(0)));
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(), x, y);
    if (!monitor) return true;  // where the compositor puts it
    gtk_layer_set_monitor(window, monitor);
    GdkRectangle m;
    gdk_monitor_get_geometry(monitor, &m);
    const int left = x - m.x, top = y - m.y;
    const int right = m.x + m.width - x - static_cast<int>(std::lround(o.width));
    const int bottom = m.y + m.height - y - static_cast<int>(std::lround(o.height));
    if (left <= 0 && top <= 0 && right <= 0 && bottom <= 0) {
        for (auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                          GTK_LAYER_SHELL_EDGE_BOTTOM})
            gtk_layer_set_anchor(window, edge, TRUE);
        return true;
    }
    // Held at the nearer edge of each pair; a window whose width follows its page keeps its right.
    const bool at_right = o.width_from_page || right < left;
    const bool at_bottom = bottom < top;
    const GtkLayerShellEdge h = at_right ? GTK_LAYER_SHELL_EDGE_RIGHT : GTK_LAYER_SHELL_EDGE_LEFT;
    const GtkLayerShellEdge v = at_bottom ? GTK_LAYER_SHELL_EDGE_BOTTOM : GTK_LAYER_SHELL_EDGE_TOP;
    gtk_layer_set_anchor(window, h, TRUE);
    gtk_layer_set_anchor(window, v, TRUE);
    gtk_layer_set_margin(window, h, at_right ? right : left);
    gtk_layer_set_margin(window, v, at_bottom ? bottom : top);
    return true;
}

}  // namespace orvel
