// Moving a window by its page: WebKitGTK ignores CSS app-region, so the page API asks for
// a drag when a press lands in a drag region, and the window manager's move starts with
// that press, held since. Presses are watched on the view before WebKit handles them.
#include "shell/gtk/gtk_shell.hpp"

namespace orvel {
namespace {

void forget_press(GtkShell::Window* w) {
    if (w->press && w->press->device) g_object_unref(w->press->device);
    w->press.reset();
}

void keep_press(GtkShell::Window* w, GdkEvent* event, guint button, double x_root, double y_root) {
    forget_press(w);
    GdkDevice* device = gdk_event_get_device(event);
    w->press = GtkShell::Press{device ? GDK_DEVICE(g_object_ref(device)) : nullptr, button, x_root, y_root,
                               gdk_event_get_time(event)};
}

}  // namespace

GtkShell::Window::~Window() { forget_press(this); }

void GtkShell::watch_presses(Window* w) {
    gtk_widget_add_events(GTK_WIDGET(w->view), GDK_TOUCH_MASK);
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_press), w);
    g_signal_connect(w->view, "button-release-event", G_CALLBACK(on_release), w);
    g_signal_connect(w->view, "touch-event", G_CALLBACK(on_touch), w);
}

gboolean GtkShell::on_press(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    const GdkEventButton& press = event->button;
    // A double press is part of the same gesture; other buttons never move the window.
    if (press.type == GDK_BUTTON_PRESS && press.button == GDK_BUTTON_PRIMARY)
        keep_press(w, event, press.button, press.x_root, press.y_root);
    else if (press.type == GDK_BUTTON_PRESS)
        forget_press(w);
    return FALSE;
}

gboolean GtkShell::on_release(GtkWidget*, GdkEvent*, gpointer data) {
    forget_press(static_cast<Window*>(data));
    return FALSE;
}

gboolean GtkShell::on_touch(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    const GdkEventTouch& touch = event->touch;
    // Only the touch that stands for the pointer moves the window, as a primary press would.
    if (touch.type == GDK_TOUCH_BEGIN && touch.emulating_pointer)
        keep_press(w, event, GDK_BUTTON_PRIMARY, touch.x_root, touch.y_root);
    else if (touch.type == GDK_TOUCH_END || touch.type == GDK_TOUCH_CANCEL)
        forget_press(w);
    return FALSE;
}

bool GtkShell::start_dragging(Window* w) {
    GdkWindow* window = gtk_widget_get_window(w->window);
    if (!w->press || !w->press->device || !window) return false;
    const Press press = *w->press;
    gdk_window_begin_move_drag_for_device(window, press.device, static_cast<gint>(press.button),
                                          static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                                          press.time);
    // The window manager has the pointer now: the release never reaches the page.
    forget_press(w);
    w->moving = true;
    return true;
}

bool GtkShell::moving_with_button_down(Window* w) {
    if (!w->moving) return false;
    GdkWindow* window = gtk_widget_get_window(w->window);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w->window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkModifierType state{};
    if (window && pointer) gdk_window_get_device_position(window, pointer, nullptr, nullptr, &state);
    const auto buttons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;
    if (state & buttons) return true;
    w->moving = false;
    return false;
}

}  // namespace orvel
