#include "shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <keybinder.h>
#include <libnotify/notify.h>
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <csignal>
#include <cstdio>
#include <future>

#include "common/text.hpp"
#include "common/version.hpp"
#include "shell/accelerator.hpp"
#include "shell/asset_server.hpp"

namespace orvel {
namespace {

// Scheme and host of a page address, e.g. "orvel://localhost".
std::string origin_of(const char* uri) {
    if (!uri) return {};
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed) return {};
    std::string origin = std::string(g_uri_get_scheme(parsed)) + "://";
    if (const char* host = g_uri_get_host(parsed)) origin += host;
    if (int port = g_uri_get_port(parsed); port > 0) origin += ":" + std::to_string(port);
    g_uri_unref(parsed);
    return origin;
}

bool is_web_link(std::string_view uri) { return starts_with(uri, "http://") || starts_with(uri, "https://"); }

// Holds one page promise until it is settled; a reply that is never given still settles it.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool settled = false;

    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        if (!settled) settle(ordered_json{{"ok", false}, {"error", "the command gave no answer"}});
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    void settle(const ordered_json& envelope) {
        if (settled) return;
        settled = true;
        std::string text = to_text(envelope);
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

ordered_json ok_envelope(ordered_json value) { return ordered_json{{"ok", true}, {"value", std::move(value)}}; }
ordered_json error_envelope(const std::string& text) { return ordered_json{{"ok", false}, {"error", text}}; }

}  // namespace

GtkShell::GtkShell(AppContext context, AssetSet assets, WindowIcon icon, std::filesystem::path web_data_dir)
    : context_(std::move(context)),
      assets_(assets),
      icon_(icon),
      web_data_dir_(std::move(web_data_dir)),
      main_thread_(std::this_thread::get_id()) {}

GtkShell::~GtkShell() = default;

int GtkShell::run(GtkShellHooks hooks) {
    hooks_ = std::move(hooks);
    app_ = gtk_application_new(APP_ID, G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
    // Our own arguments (--hidden) are read by the application, not by GApplication.
    char name[] = "orvel-agent";
    char* argv[] = {name, nullptr};
    int status = g_application_run(G_APPLICATION(app_), 1, argv);
    g_object_unref(app_);
    return status != 0 ? status : exit_code_;
}

void GtkShell::on_activate(GtkApplication*, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    if (self->activated_) {
        // Another launch asked the running instance to show itself.
        if (self->hooks_.second_instance) self->hooks_.second_instance();
        return;
    }
    self->activated_ = true;
    g_application_hold(G_APPLICATION(self->app_));

    std::string data = (self->web_data_dir_ / "data").string();
    std::string cache = (self->web_data_dir_ / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    self->web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(self->web_context_, APP_SCHEME, on_scheme_request, self, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(self->web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, APP_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, APP_SCHEME);

    if (self->icon_.rgba) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(self->icon_.rgba, GDK_COLORSPACE_RGB, TRUE, 8, self->icon_.width,
                                                     self->icon_.height, self->icon_.width * 4, nullptr, nullptr);
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }

    for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_exit_signal, self);

    if (self->hooks_.setup) {
        Status ready = self->hooks_.setup();
        if (!ready) {
            std::fprintf(stderr, "error while running %s: %s\n", APP_NAME, ready.error().c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
}

gboolean GtkShell::on_exit_signal(gpointer self) {
    static_cast<GtkShell*>(self)->quit();
    return G_SOURCE_CONTINUE;
}

void GtkShell::quit() {
    on_main([this] {
        if (exiting_) return;
        exiting_ = true;
        if (hooks_.exit) hooks_.exit();
        g_application_quit(G_APPLICATION(app_));
    });
}

// ---- main-thread work -------------------------------------------------------

bool GtkShell::on_main_thread() { return std::this_thread::get_id() == main_thread_; }

void GtkShell::post(std::function<void()> work) {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(work));
    if (drain_scheduled_) return;
    drain_scheduled_ = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
            static_cast<GtkShell*>(self)->drain();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void GtkShell::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue_mutex_);
        batch.swap(queue_);
        drain_scheduled_ = false;
    }
    for (auto& work : batch) work();
}

void GtkShell::on_main(std::function<void()> work) {
    if (on_main_thread())
        work();
    else
        post(std::move(work));
}

template <class T>
static T run_on_main_sync(GtkShell& shell, std::function<T()> work) {
    if (shell.on_main_thread()) return work();
    auto done = std::make_shared<std::promise<T>>();
    auto future = done->get_future();
    shell.post([done, work = std::move(work)] { done->set_value(work()); });
    return future.get();
}

// ---- windows ----------------------------------------------------------------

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
    return run_on_main_sync<Status>(*this, [this, options] { return create_window_main(options); });
}

Status GtkShell::create_window_main(const WindowOptions& o) {
    if (find(o.label)) return Err{"a window labelled `" + o.label + "` already exists"};
    if (!web_context_) return Err{"the application is not running"};

    auto entry = std::make_unique<Window>();
    entry->label = o.label;
    entry->shell = this;
    Window* w = entry.get();

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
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
    if (o.x && o.y) gtk_window_move(GTK_WINDOW(win), static_cast<int>(*o.x), static_cast<int>(*o.y));
    if (o.always_on_top) gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
    if (o.all_workspaces) gtk_window_stick(GTK_WINDOW(win));
    if (!o.focused) gtk_window_set_focus_on_map(GTK_WINDOW(win), FALSE);
    if (o.skip_taskbar) {
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), TRUE);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(win), TRUE);
    }
    // content_protected: X11 and Wayland offer no way to keep a window out of captures.
    if (o.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(win);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, visual);
        gtk_widget_set_app_paintable(win, TRUE);
        if (o.opaque_frame && !gdk_screen_is_composited(screen)) {
            const int w = static_cast<int>(o.width), h = static_cast<int>(o.height);
            const int f = static_cast<int>(*o.opaque_frame);
            cairo_rectangle_int_t outer{0, 0, w, h};
            cairo_rectangle_int_t inner{f, f, std::max(0, w - 2 * f), std::max(0, h - 2 * f)};
            cairo_region_t* frame = cairo_region_create_rectangle(&outer);
            cairo_region_subtract_rectangle(frame, &inner);
            gtk_widget_shape_combine_region(win, frame);
            cairo_region_destroy(frame);
        }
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

    GdkRGBA background{0, 0, 0, 0};
    if (o.background && !o.transparent)
        background = GdkRGBA{o.background->r / 255.0, o.background->g / 255.0, o.background->b / 255.0,
                             o.background->a / 255.0};
    if (o.background || o.transparent) webkit_web_view_set_background_color(view, &background);
    if (o.background && !o.transparent) {
        GtkCssProvider* css = gtk_css_provider_new();
        char rule[96];
        std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }", o.background->r,
                      o.background->g, o.background->b, o.background->a / 255.0);
        gtk_css_provider_load_from_data(css, rule, -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
    }

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(view, "create", G_CALLBACK(on_create), w);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), w);
    g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), w);
    g_signal_connect(win, "focus-in-event", G_CALLBACK(on_focus_in), w);
    g_signal_connect(win, "focus-out-event", G_CALLBACK(on_focus_out), w);
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* self = static_cast<Window*>(data);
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
    windows_[o.label] = std::move(entry);

    std::string uri = std::string(APP_ORIGIN) + "/" + o.page;
    webkit_web_view_load_uri(view, uri.c_str());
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

void GtkShell::focus(const std::string& label) {
    on_main([this, label] {
        if (Window* w = find(label); w && gtk_widget_get_visible(w->window)) gtk_window_present(GTK_WINDOW(w->window));
    });
}

void GtkShell::unminimize(const std::string& label) {
    on_main([this, label] {
        if (Window* w = find(label)) gtk_window_deiconify(GTK_WINDOW(w->window));
    });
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
    return run_on_main_sync<Status>(*this, [this, label]() -> Status {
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

std::optional<Monitor> GtkShell::primary_monitor() {
    return run_on_main_sync<std::optional<Monitor>>(*this, []() -> std::optional<Monitor> {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return std::nullopt;
        GdkRectangle g;
        gdk_monitor_get_geometry(monitor, &g);
        double scale = gdk_monitor_get_scale_factor(monitor);
        return Monitor{g.x * scale, g.y * scale, g.width * scale, g.height * scale, scale};
    });
}

void GtkShell::on_window_event(std::function<bool(const std::string&, WindowEventKind)> handler) {
    window_handler_ = std::move(handler);
}

void GtkShell::on_command(std::function<void(CommandCall)> handler) { command_handler_ = std::move(handler); }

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
    // Keyboard grabs (a global hotkey being pressed) move the focus away and back for an
    // instant; only a loss that lasts counts.
    GtkShell* shell = w->shell;
    std::string label = w->label;
    g_timeout_add(200, +[](gpointer p) -> gboolean {
        auto* pending = static_cast<std::pair<GtkShell*, std::string>*>(p);
        GtkShell* shell = pending->first;
        if (Window* win = shell->find(pending->second)) {
            bool active = gtk_window_is_active(GTK_WINDOW(win->window));
            if (!active && shell->window_handler_) shell->window_handler_(pending->second, WindowEventKind::Unfocused);
        }
        delete pending;
        return G_SOURCE_REMOVE;
    }, new std::pair<GtkShell*, std::string>(shell, label));
    return FALSE;
}

// ---- pages --------------------------------------------------------------------

bool GtkShell::own_page(WebKitWebView* view) {
    return origin_of(webkit_web_view_get_uri(view)) == APP_ORIGIN;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    if (origin_of(uri) == APP_ORIGIN || target == "about:blank" || target == "about:srcdoc") {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // App windows never leave our pages; a clicked web link opens in the user's browser.
    if (is_web_link(target) && webkit_navigation_action_get_navigation_type(action) ==
                                   WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action)) {
        g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean GtkShell::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    // Pages get no alert, confirm or prompt: the answer is always "no".
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
        webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    return TRUE;
}

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->shell->handle_page_message(w, value, reply);
    return TRUE;
}

void GtkShell::handle_page_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        pending->settle(error_envelope("malformed message"));
        return;
    }
    char* raw = jsc_value_to_string(value);
    json message = parse_json(raw ? raw : "");
    g_free(raw);
    if (!message.is_object() || !message.contains("op") || !message["op"].is_string()) {
        pending->settle(error_envelope("malformed message"));
        return;
    }
    const std::string op = message["op"];
    bool own = own_page(w->view);

    if (op == "invoke") {
        // The app's commands are served to our own pages only, from any window.
        if (!own) {
            pending->settle(error_envelope("commands are only served to the application's own pages"));
            return;
        }
        const json* cmd = message.contains("cmd") ? &message["cmd"] : nullptr;
        if (!cmd || !cmd->is_string() || !command_handler_) {
            pending->settle(error_envelope("malformed message"));
            return;
        }
        json args = message.contains("args") ? message["args"] : json::object();
        command_handler_(CommandCall{
            cmd->get<std::string>(), std::move(args), w->label, [this, pending](Result<ordered_json> result) {
                ordered_json envelope = result ? ok_envelope(std::move(*result)) : error_envelope(result.error());
                on_main([pending, envelope] { pending->settle(envelope); });
            }});
        return;
    }

    const char* shell_op = op == "listen" ? OP_EVENT_LISTEN : op == "unlisten" ? OP_EVENT_UNLISTEN : nullptr;
    if (!shell_op) {
        pending->settle(error_envelope("unknown operation"));
        return;
    }
    if (!shell_operation_allowed(context_, shell_op, w->label, own)) {
        pending->settle(error_envelope(std::string(shell_op) + " not allowed on window " + w->label));
        return;
    }
    if (op == "listen")
        pending->settle(ok_envelope(next_listener_.fetch_add(1)));
    else
        pending->settle(ok_envelope(nullptr));
}

Status GtkShell::emit(const std::string& event, const json& payload) {
    std::string script = "window.__orvelShellDispatch && window.__orvelShellDispatch(" + to_text(json(event)) + "," +
                         to_text(payload) + ")";
    on_main([this, script] {
        for (auto& [label, w] : windows_)
            if (own_page(w->view))
                webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr);
    });
    return ok_status();
}

// ---- the app scheme -------------------------------------------------------------

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<GtkShell*>(self)->handle_scheme_request(request);
}

void GtkShell::handle_scheme_request(WebKitURISchemeRequest* request) {
    std::string path;
    if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr)) {
        path = g_uri_get_path(uri);
        g_uri_unref(uri);
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    std::string origin = view ? origin_of(webkit_web_view_get_uri(view)) : std::string(APP_ORIGIN);
    if (origin.empty()) origin = APP_ORIGIN;

    AssetResponse answer = serve_asset(assets_, path, origin);
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace orvel

// ---- tray, hotkeys, opener, exit --------------------------------------------------

namespace orvel {

// The indicator takes icons by file name: each distinct icon is written once, 0600, in a private folder.
Result<std::string> GtkShell::icon_file(const std::string& png) {
    std::filesystem::path dir = web_data_dir_ / "tray";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    std::string name = "icon-" + std::to_string(std::hash<std::string>{}(png)) + ".png";
    std::filesystem::path file = dir / name;
    if (!std::filesystem::exists(file, ec)) {
        std::filesystem::path tmp = dir / (name + ".tmp");
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(png.data(), static_cast<std::streamsize>(png.size()));
            if (!out) return Err{"couldn't write the tray icon"};
        }
        std::filesystem::rename(tmp, file, ec);
        if (ec) return Err{"couldn't write the tray icon: " + ec.message()};
    }
    return file.string();
}

GtkWidget* GtkShell::render_menu(const Menu& menu) {
    GtkWidget* shell_menu = gtk_menu_new();
    for (const MenuItem& entry : menu) {
        GtkWidget* widget = nullptr;
        switch (entry.kind) {
            case MenuItem::Kind::Separator:
                widget = gtk_separator_menu_item_new();
                break;
            case MenuItem::Kind::Submenu:
                widget = gtk_menu_item_new_with_label(entry.text.c_str());
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), render_menu(entry.children));
                break;
            case MenuItem::Kind::Check:
                widget = gtk_check_menu_item_new_with_label(entry.text.c_str());
                // Set before the handler is connected, so that building never fires an action.
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked);
                break;
            case MenuItem::Kind::Item:
                widget = gtk_menu_item_new_with_label(entry.text.c_str());
                break;
        }
        gtk_widget_set_sensitive(widget, entry.enabled);
        if (entry.accelerator) {
            Result<std::string> gtk_accel = to_gtk_accelerator(*entry.accelerator);
            guint key = 0;
            GdkModifierType mods{};
            if (gtk_accel) gtk_accelerator_parse(gtk_accel->c_str(), &key, &mods);
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
            if (key && GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
        }
        if (!entry.id.empty() && entry.kind != MenuItem::Kind::Submenu && entry.kind != MenuItem::Kind::Separator) {
            g_object_set_data_full(G_OBJECT(widget), "orvel-id", g_strdup(entry.id.c_str()), g_free);
            g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                                 auto* shell = static_cast<GtkShell*>(self);
                                 const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "orvel-id"));
                                 if (id && shell->tray_handler_) shell->tray_handler_(id);
                             }),
                             this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(shell_menu), widget);
    }
    gtk_widget_show_all(shell_menu);
    return shell_menu;
}

Status GtkShell::create_tray(const std::string& id, const std::string& tooltip, const std::string& icon_png,
                             const Menu& menu) {
    return run_on_main_sync<Status>(*this, [=, this]() -> Status {
        if (trays_.count(id)) return Err{"a tray item `" + id + "` already exists"};
        Result<std::string> icon = icon_file(icon_png);
        if (!icon) return Err{icon.error()};
        std::string indicator_id = std::string(APP_ID) + "." + id;
        AppIndicator* indicator =
            app_indicator_new(indicator_id.c_str(), icon->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (!indicator) return Err{"the tray item could not be created"};
        app_indicator_set_title(indicator, tooltip.c_str());
        app_indicator_set_icon_full(indicator, icon->c_str(), tooltip.c_str());
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        app_indicator_set_menu(indicator, GTK_MENU(render_menu(menu)));
        trays_[id] = indicator;
        std::lock_guard lock(tray_ids_mutex_);
        tray_ids_.insert(id);
        return ok_status();
    });
}

bool GtkShell::has_tray(const std::string& id) {
    std::lock_guard lock(tray_ids_mutex_);
    return tray_ids_.count(id) > 0;
}

Status GtkShell::set_tray_menu(const std::string& id, const Menu& menu) {
    if (!has_tray(id)) return Err{"no tray item `" + id + "`"};
    on_main([this, id, menu] {
        if (auto it = trays_.find(id); it != trays_.end())
            app_indicator_set_menu(it->second, GTK_MENU(render_menu(menu)));
    });
    return ok_status();
}

Status GtkShell::set_tray_icon(const std::string& id, const std::string& icon_png) {
    if (!has_tray(id)) return Err{"no tray item `" + id + "`"};
    on_main([this, id, icon_png] {
        auto it = trays_.find(id);
        if (it == trays_.end()) return;
        if (Result<std::string> icon = icon_file(icon_png))
            app_indicator_set_icon_full(it->second, icon->c_str(), APP_NAME);
    });
    return ok_status();
}

void GtkShell::on_tray_menu_event(std::function<void(const std::string&)> handler) {
    tray_handler_ = std::move(handler);
}

void GtkShell::on_hotkey(const char*, void* data) {
    auto* hotkey = static_cast<Hotkey*>(data);
    if (hotkey->action) hotkey->action();
}

void GtkShell::unregister_all_hotkeys() {
    on_main([this] {
        for (auto& hotkey : hotkeys_) keybinder_unbind(hotkey->gtk_accelerator.c_str(), on_hotkey);
        hotkeys_.clear();
    });
}

Status GtkShell::register_hotkey(const std::string& accelerator, std::function<void()> on_press) {
    Result<std::string> gtk_accel = to_gtk_accelerator(accelerator);
    if (!gtk_accel) return Err{gtk_accel.error()};
    return run_on_main_sync<Status>(*this, [this, gtk = *gtk_accel, on_press]() -> Status {
        GdkDisplay* display = gdk_display_get_default();
        // Named by type so that Xlib's macros stay out of this file.
        if (!display || std::string_view(G_OBJECT_TYPE_NAME(display)) != "GdkX11Display")
            return Err{"global hotkeys need an X11 session (this one is not: Wayland does not allow them)"};
        if (!keybinder_ready_) {
            keybinder_init();
            keybinder_ready_ = true;
        }
        auto hotkey = std::make_unique<Hotkey>(Hotkey{gtk, on_press});
        if (!keybinder_bind(gtk.c_str(), on_hotkey, hotkey.get()))
            return Err{"the key combination is taken by another application"};
        hotkeys_.push_back(std::move(hotkey));
        return ok_status();
    });
}

Status GtkShell::notify(const std::string& title, const std::string& body) {
    on_main([title, body] {
        if (!notify_is_initted() && !notify_init(APP_NAME)) return;
        NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
        GError* error = nullptr;
        notify_notification_show(n, &error);  // no server: nothing to show, nothing to report
        if (error) g_error_free(error);
        g_object_unref(n);
    });
    return ok_status();
}

std::uint64_t GtkShell::show_dialog(const DialogOptions& o, std::function<void(DialogAnswer)> on_answer) {
    const std::uint64_t id = next_dialog_.fetch_add(1);
    on_main([this, id, o, on_answer = std::move(on_answer)]() mutable {
        // The message is plain text and never a format: "%s" keeps brain text inert.
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_QUESTION,
                                                   GTK_BUTTONS_NONE, "%s", o.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), o.title.c_str());
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        gtk_dialog_add_button(GTK_DIALOG(dialog), o.cancel.c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), o.affirmative.c_str(), GTK_RESPONSE_ACCEPT);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        dialogs_[id] = Dialog{dialog, std::move(on_answer)};
        g_signal_connect_data(dialog, "response", G_CALLBACK(on_dialog_response), new DialogHook{this, id},
                              +[](gpointer data, GClosure*) { delete static_cast<DialogHook*>(data); }, GConnectFlags(0));
        gtk_window_present(GTK_WINDOW(dialog));
    });
    return id;
}

void GtkShell::on_dialog_response(GtkDialog*, gint response, gpointer data) {
    auto* hook = static_cast<DialogHook*>(data);
    // Any other response (Escape, the window closed) counts as "no".
    hook->shell->answer_dialog(hook->id,
                               response == GTK_RESPONSE_ACCEPT ? DialogAnswer::Affirmative : DialogAnswer::Cancel);
}

std::optional<GtkShell::Dialog> GtkShell::take_dialog(std::uint64_t id) {
    auto it = dialogs_.find(id);
    if (it == dialogs_.end()) return std::nullopt;
    Dialog dialog = std::move(it->second);
    dialogs_.erase(it);
    gtk_widget_destroy(dialog.widget);
    return dialog;
}

void GtkShell::answer_dialog(std::uint64_t id, DialogAnswer answer) {
    if (auto dialog = take_dialog(id); dialog && dialog->on_answer) dialog->on_answer(answer);
}

void GtkShell::close_dialog(std::uint64_t id) {
    on_main([this, id] { (void)take_dialog(id); });
}

Status GtkShell::open_url(const std::string& url) {
    return run_on_main_sync<Status>(*this, [url]() -> Status {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return ok_status();
        std::string text = error ? error->message : "the address could not be opened";
        if (error) g_error_free(error);
        return Err{text};
    });
}

void GtkShell::exit(int code) {
    exit_code_ = code;
    quit();
}

}  // namespace orvel
