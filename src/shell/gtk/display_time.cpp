#include "shell/gtk/display_time.hpp"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>

namespace orvel {

std::uint32_t input_time_now() {
    if (guint32 time = gtk_get_current_event_time(); time != GDK_CURRENT_TIME) return time;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return 0;
    // The query needs a window of ours that hears property changes, as every GDK window does.
    static GtkWidget* probe = nullptr;
    if (!probe) {
        probe = gtk_invisible_new();
        gtk_widget_realize(probe);
    }
    return gdk_x11_get_server_time(gtk_widget_get_window(probe));
}

}  // namespace orvel
