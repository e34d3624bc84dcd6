// Transparent windows with and without a compositor. Without one, what is clear shows black:
// such a window is cut to its frame, or painted opaque, and turns translucent again when a
// compositor comes. A compositor may start or stop at any time (picom ended, xfwm4's switch).
#include "shell/gtk/gtk_shell.hpp"

#include <algorithm>

namespace orvel {

namespace {

constexpr const char* OPAQUE_ON = "document.documentElement.classList.add('opaque');";
constexpr const char* OPAQUE_OFF = "document.documentElement.classList.remove('opaque');";

void shape_to_frame(GtkWidget* win, int width, int height, int frame) {
    cairo_rectangle_int_t outer{0, 0, width, height};
    cairo_rectangle_int_t inner{frame, frame, std::max(0, width - 2 * frame), std::max(0, height - 2 * frame)};
    cairo_region_t* region = cairo_region_create_rectangle(&outer);
    cairo_region_subtract_rectangle(region, &inner);
    gtk_widget_shape_combine_region(win, region);
    cairo_region_destroy(region);
}

// WebKit keeps the pixels it drew where its page has since turned clear: a window painted
// opaque would stay so. A new size gives it a fresh store, so the view grows by a pixel until
// it has been laid out once.
void on_nudged(GtkWidget* view, GdkRectangle* allocation, gpointer data) {
    const int height = GPOINTER_TO_INT(data);
    if (allocation->height <= height) return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_nudged), data);
    // Back, unless the page has sized the window meanwhile.
    int now_width = 0, now_height = 0;
    gtk_widget_get_size_request(view, &now_width, &now_height);
    if (now_height == height + 1) gtk_widget_set_size_request(view, now_width, height);
}

void renew_backing_store(GtkWidget* view) {
    int width = 0, height = 0;
    gtk_widget_get_size_request(view, &width, &height);
    if (height < 1 || g_signal_handler_find(view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                            reinterpret_cast<gpointer>(on_nudged), nullptr))
        return;
    g_signal_connect_after(view, "size-allocate", G_CALLBACK(on_nudged), GINT_TO_POINTER(height));
    gtk_widget_set_size_request(view, width, height + 1);
}

}  // namespace

void GtkShell::follow_compositing(Window* w, Uncomposited look) {
    w->uncomposited = look;
    GdkScreen* screen = gtk_widget_get_screen(w->window);
    w->composited_handler = g_signal_connect_swapped(screen, "composited-changed", G_CALLBACK(+[](gpointer data) {
                                                         auto* window = static_cast<Window*>(data);
                                                         window->shell->apply_compositing(window);
                                                     }),
                                                     w);
    apply_compositing(w);
}

void GtkShell::forget_compositing(Window* w) {
    if (w->composited_handler) g_signal_handler_disconnect(gtk_widget_get_screen(w->window), w->composited_handler);
    w->composited_handler = 0;
    if (w->opaque_script) webkit_user_script_unref(w->opaque_script);
    w->opaque_script = nullptr;
}

void GtkShell::apply_compositing(Window* w) {
    const Uncomposited& look = *w->uncomposited;
    const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(w->window));
    if (w->composited == composited) return;
    // A page drawn before has to lose what it drew opaque.
    if (composited && w->composited.has_value()) renew_backing_store(GTK_WIDGET(w->view));
    w->composited = composited;
    if (look.frame) {
        if (composited)
            gtk_widget_shape_combine_region(w->window, nullptr);
        else
            shape_to_frame(w->window, look.width, look.height, *look.frame);
    }
    if (!look.background) return;
    const Rgba& c = *look.background;
    const GdkRGBA colour = composited ? GdkRGBA{0, 0, 0, 0} : GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(w->view, &colour);
    // The page learns it through the class "opaque": the script for every load to come, and
    // the page shown now at once.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(w->view);
    if (!composited && !w->opaque_script) {
        w->opaque_script = webkit_user_script_new(OPAQUE_ON, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, w->opaque_script);
    } else if (composited && w->opaque_script) {
        webkit_user_content_manager_remove_script(content, w->opaque_script);
        webkit_user_script_unref(w->opaque_script);
        w->opaque_script = nullptr;
    }
    if (own_page(w->view))
        webkit_web_view_evaluate_javascript(w->view, composited ? OPAQUE_OFF : OPAQUE_ON, -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
}

}  // namespace orvel
