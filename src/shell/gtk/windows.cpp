// Windows with their web views, by label.
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/layer_surface.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace orvel {

namespace {

// Asked by type name: the X11 headers' macros (Status, None) clash with ours.
bool on_x11() {
    GdkDisplay* display = gdk_display_get_default();
    return display && std::string_view(G_OBJECT_TYPE_NAME(display)) == "GdkX11Display";
}

}  // namespace

GtkShell::Window* GtkShell::find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

void GtkShell::mirror_visible(const std::string& label, std::optional<bool> visible) {
    std::lock_guard lock(mirror_mutex_);
    if (visible) {
        visible_mirror_[label] = *visible;
    } else {
        visible_mirror_.erase(label);
        focus_mirror_.erase(label);
    }
}

Status GtkShell::create_window(const WindowOptions& options) {
    return on_main_sync<Status>([this, options] { return create_window_main(options); });
}

Status GtkShell::create_window_main(const WindowOptions& o) {
    if (find(o.label)) return Err{"a window labelled `" + o.label + "` already exists"};
    if (!web_context_) return Err{"the application is not running"};

    auto entry = std::make_unique<Window>();
    entry->label = o.label;
    entry->shell = this;
    entry->page_uri = std::string(APP_ORIGIN) + "/" + o.page;
    entry->close_when_page_fails = o.close_when_page_fails;
    Window* w = entry.get();

    // An override-redirect window on X11: no manager moves it below a panel. On Wayland a
    // layer surface, where the compositor offers them.
    const bool popup = o.unmanaged && on_x11();
    GtkWidget* win = gtk_window_new(popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    const bool layer = o.unmanaged && !popup && make_layer_surface(GTK_WINDOW(win), o);
    gtk_window_set_title(GTK_WINDOW(win), o.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(o.width), static_cast<int>(o.height));
    gtk_window_set_resizable(GTK_WINDOW(win), o.resizable);
    gtk_window_set_decorated(GTK_WINDOW(win), o.decorated);
    if (o.min_width || o.min_height) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(o.min_width.value_or(0));
        hints.min_height = static_cast<int>(o.min_height.value_or(0));
        gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (o.x && o.y && !layer) gtk_window_move(GTK_WINDOW(win), static_cast<int>(*o.x), static_cast<int>(*o.y));
    if (o.always_on_top) gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
    if (o.all_workspaces) gtk_window_stick(GTK_WINDOW(win));
    if (!o.focused) gtk_window_set_focus_on_map(GTK_WINDOW(win), FALSE);
    if (o.skip_taskbar) {
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), TRUE);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(win), TRUE);
    }
    // content_protected: X11 and Wayland offer no way to keep a window out of captures.
    if (o.transparent) {
        // Always the visual with alpha: a compositor that starts later finds the window ready.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) gtk_widget_set_visual(win, visual);
        gtk_widget_set_app_paintable(win, TRUE);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto add_script = [content](const std::string& source) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    for (const auto& source : context_.page_scripts) add_script(source);
    for (const auto& source : o.init_scripts) add_script(source);
    g_signal_connect(content, "script-message-with-reply-received::orvel", G_CALLBACK(on_script_message), w);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "orvel", nullptr);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

    if (o.transparent) {
        // Clear; painted opaque while there is no compositor (compositing.cpp).
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
        // Without its own compositing (no GL, or WEBKIT_DISABLE_COMPOSITING_MODE), WebKit lays
        // each repaint of a clear view over the last: a translucent animation piles up until it
        // is solid. The page keeps such parts still.
        if (webkit_settings_get_hardware_acceleration_policy(settings) == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
            add_script("document.documentElement.classList.add('keep-still');");
    } else if (const std::optional<Rgba>& c = o.background) {
        const GdkRGBA colour{c->r / 255.0, c->g / 255.0, c->b / 255.0, c->a / 255.0};
        webkit_web_view_set_background_color(view, &colour);
        GtkCssProvider* css = gtk_css_provider_new();
        char rule[96];
        std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }", c->r, c->g, c->b,
                      c->a / 255.0);
        gtk_css_provider_load_from_data(css, rule, -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
    }

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(view, "create", G_CALLBACK(on_create), w);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), w);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_ended), w);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w);
    g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), w);
    g_signal_connect(win, "focus-in-event", G_CALLBACK(on_focus_in), w);
    g_signal_connect(win, "focus-out-event", G_CALLBACK(on_focus_out), w);
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* self = static_cast<Window*>(data);
                         forget_compositing(self);
                         GtkShell* shell = self->shell;
                         std::string label = self->label;
                         shell->mirror_visible(label, std::nullopt);
                         shell->windows_.erase(label);
                     }),
                     w);

    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    // A window the user may not resize takes its size from its content's request.
    if (!o.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(o.width), static_cast<int>(o.height));
    gtk_widget_show(GTK_WIDGET(view));
    w->window = win;
    w->view = view;
    watch_presses(w);
    if (o.transparent && (o.opaque_frame || o.opaque_background)) {
        Uncomposited look{std::nullopt, static_cast<int>(o.width), static_cast<int>(o.height), o.opaque_background};
        if (o.opaque_frame) look.frame = static_cast<int>(*o.opaque_frame);
        follow_compositing(w, look);
    }
    if (o.width_from_page && o.x && o.y)
        w->fit = Window::FitWidth{o.min_width.value_or(1), o.max_width.value_or(o.width), *o.x + o.width, *o.y};
    windows_[o.label] = std::move(entry);

    webkit_web_view_load_uri(view, w->page_uri.c_str());
    if (o.visible) {
        gtk_widget_show(win);
        if (o.focused) gtk_window_present(GTK_WINDOW(win));
    }
    mirror_visible(o.label, o.visible);
    return ok_status();
}

bool GtkShell::has_window(const std::string& label) {
    std::lock_guard lock(mirror_mutex_);
    return visible_mirror_.count(label) > 0;
}

std::optional<bool> GtkShell::is_focused(const std::string& label) {
    std::lock_guard lock(mirror_mutex_);
    if (!visible_mirror_.count(label)) return std::nullopt;
    auto it = focus_mirror_.find(label);
    return it != focus_mirror_.end() && it->second;
}

std::optional<bool> GtkShell::is_visible(const std::string& label) {
    std::lock_guard lock(mirror_mutex_);
    auto it = visible_mirror_.find(label);
    if (it == visible_mirror_.end()) return std::nullopt;
    return it->second;
}

void GtkShell::show(const std::string& label) {
    on_main([this, label] {
        if (Window* w = find(label)) {
            ++w->shows;
            gtk_widget_show(w->window);
            mirror_visible(label, true);
        }
    });
}

void GtkShell::hide(const std::string& label) {
    on_main([this, label] {
        if (Window* w = find(label)) {
            gtk_widget_hide(w->window);
            mirror_visible(label, false);
        }
    });
}

void GtkShell::focus(const std::string& label, EventTime time) {
    // NO_EVENT_TIME is GDK_CURRENT_TIME: GTK then uses the last input it saw itself, which a
    // window manager that prevents focus stealing may find older than the focused window's.
    on_main([this, label, time] {
        if (Window* w = find(label); w && gtk_widget_get_visible(w->window))
            gtk_window_present_with_time(GTK_WINDOW(w->window), time);
    });
}

void GtkShell::unminimize(const std::string& label) {
    on_main([this, label] {
        if (Window* w = find(label)) gtk_window_deiconify(GTK_WINDOW(w->window));
    });
}

bool GtkShell::fit_width(Window* w, double width) {
    if (!w->fit || !std::isfinite(width)) return false;
    const Window::FitWidth& fit = *w->fit;
    const int fitted = static_cast<int>(std::ceil(std::clamp(width, fit.min_width, std::max(fit.min_width, fit.max_width))));
    int height = 0;
    gtk_widget_get_size_request(GTK_WIDGET(w->view), nullptr, &height);
    height = std::max(height, 1);
    gtk_widget_set_size_request(GTK_WIDGET(w->view), fitted, height);
    // A window that may not be resized keeps its page's natural width, which WebKit takes from
    // the last size: fixed limits keep the user from resizing it instead.
    GdkGeometry hints{};
    hints.min_width = hints.max_width = fitted;
    hints.min_height = hints.max_height = height;
    gtk_window_set_resizable(GTK_WINDOW(w->window), TRUE);
    gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_resize(GTK_WINDOW(w->window), fitted, height);
    gtk_window_move(GTK_WINDOW(w->window), static_cast<int>(fit.right) - fitted, static_cast<int>(fit.y));
    return true;
}

void GtkShell::set_size(const std::string& label, double width, double height) {
    on_main([this, label, width, height] {
        if (Window* w = find(label)) {
            // A window that may not be resized by the user still takes our size.
            if (!gtk_window_get_resizable(GTK_WINDOW(w->window)))
                gtk_widget_set_size_request(GTK_WIDGET(w->view), static_cast<int>(width), static_cast<int>(height));
            gtk_window_resize(GTK_WINDOW(w->window), static_cast<int>(width), static_cast<int>(height));
        }
    });
}

void GtkShell::eval(const std::string& label, const std::string& script) {
    on_main([this, label, script] {
        if (Window* w = find(label); w && own_page(w->view))
            webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
    });
}

void GtkShell::destroy(const std::string& label) {
    on_main([this, label] {
        if (Window* w = find(label)) gtk_widget_destroy(w->window);
    });
}

Status GtkShell::set_ignore_cursor(const std::string& label) {
    return on_main_sync<Status>([this, label]() -> Status {
        Window* w = find(label);
        if (!w) return Err{"no window labelled `" + label + "`"};
        // An empty input shape: every pointer event goes to the window beneath.
        cairo_region_t* none = cairo_region_create();
        gtk_widget_input_shape_combine_region(w->window, none);
        cairo_region_destroy(none);
        gtk_window_set_accept_focus(GTK_WINDOW(w->window), FALSE);
        return ok_status();
    });
}

namespace {

// The whole primary monitor, or only its work area, in physical pixels.
std::optional<Monitor> primary_area(bool work_area) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle g;
    if (work_area)
        gdk_monitor_get_workarea(monitor, &g);
    else
        gdk_monitor_get_geometry(monitor, &g);
    double scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{g.x * scale, g.y * scale, g.width * scale, g.height * scale, scale};
}

}  // namespace

std::optional<Monitor> GtkShell::primary_monitor() {
    return on_main_sync<std::optional<Monitor>>([] { return primary_area(false); });
}

std::optional<Monitor> GtkShell::primary_work_area() {
    return on_main_sync<std::optional<Monitor>>([] { return primary_area(true); });
}

void GtkShell::on_window_event(std::function<bool(const std::string&, WindowEventKind)> handler) {
    window_handler_ = std::move(handler);
}

void GtkShell::on_command(std::function<void(CommandCall)> handler) { command_handler_ = std::move(handler); }

// Committed, the page before is gone; a change of the address's fragment loads nothing.
void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (event != WEBKIT_LOAD_COMMITTED || w->shell->exiting_) return;
    if (auto& handler = w->shell->window_handler_) handler(w->label, WindowEventKind::PageLoaded);
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    auto& handler = w->shell->window_handler_;
    return handler && handler(w->label, WindowEventKind::CloseRequested) ? TRUE : FALSE;
}

gboolean GtkShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    {
        std::lock_guard lock(w->shell->mirror_mutex_);
        w->shell->focus_mirror_[w->label] = true;
    }
    if (auto& handler = w->shell->window_handler_) handler(w->label, WindowEventKind::Focused);
    return FALSE;
}

gboolean GtkShell::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    {
        std::lock_guard lock(w->shell->mirror_mutex_);
        w->shell->focus_mirror_[w->label] = false;
    }
    // Keyboard grabs (a global hotkey being pressed, the window manager moving the window)
    // move the focus away and back; only a loss that lasts, and outlasts a move, counts.
    // A loss from before the window was shown again (hidden, then shown before the check, as
    // a hotkey pressed twice quickly does) is not one: the new showing has yet to get focus.
    struct Pending {
        GtkShell* shell;
        std::string label;
        unsigned shows;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 200,
        +[](gpointer p) -> gboolean {
            auto* pending = static_cast<Pending*>(p);
            GtkShell* shell = pending->shell;
            Window* win = shell->find(pending->label);
            if (!win || win->shows != pending->shows) return G_SOURCE_REMOVE;
            if (moving_with_button_down(win)) return G_SOURCE_CONTINUE;
            bool active = gtk_window_is_active(GTK_WINDOW(win->window));
            if (!active && shell->window_handler_) shell->window_handler_(pending->label, WindowEventKind::Unfocused);
            return G_SOURCE_REMOVE;
        },
        new Pending{w->shell, w->label, w->shows}, +[](gpointer p) { delete static_cast<Pending*>(p); });
    return FALSE;
}

}  // namespace orvel
