// The application's lifetime on GTK: the single-instance loop, the exit path and
// work handed to the main thread.
#include "shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "common/version.hpp"

namespace orvel {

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
    // Registered here (run() would do it next) to learn whether this copy is the one to run.
    GApplication* application = G_APPLICATION(app_);
    if (g_application_register(application, nullptr, nullptr) && !g_application_get_is_remote(application) &&
        hooks_.sole_copy && !hooks_.sole_copy()) {
        g_object_unref(app_);
        return 0;
    }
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
    g_signal_connect(self->web_context_, "download-started", G_CALLBACK(on_download_started), self);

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

void GtkShell::exit(int code) {
    exit_code_ = code;
    quit();
}

}  // namespace orvel
