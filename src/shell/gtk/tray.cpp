// The tray item: a StatusNotifierItem through the indicator library, with its icon as a
// name in our own icon folder (hosts look names up there; a file path as a name is not
// an icon to all of them). Without a host, an XEmbed tray shows it (tray_fallback.cpp).
#include "shell/gtk/gtk_shell.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "common/version.hpp"
#include "shell/gtk/display_kind.hpp"

namespace orvel {

namespace {

// A Freedesktop icon name every theme has, for when our own icon cannot be written.
constexpr const char* THEME_ICON = "computer";
// How long the fallback icon has, once the bus has no host, to be embedded by an XEmbed tray
// before the tray counts as missing: the library waits a moment, and a tray answers at once.
constexpr guint FALLBACK_SETTLE_MS = 2000;

Status write_file(const std::filesystem::path& file, const std::string& data) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Err{std::strerror(errno)};
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            ::close(fd);
            return Err{std::strerror(error)};
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return Err{std::strerror(errno)};
    return ok_status();
}

}  // namespace

// Each distinct icon is written once, 0600, in a private folder; a failed write leaves nothing.
Result<std::string> GtkShell::icon_name(const std::string& png) {
    std::filesystem::path dir = icon_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(png));
    std::string name = std::string(APP_ID) + ".tray-" + hash;
    std::filesystem::path file = dir / (name + ".png");
    if (!std::filesystem::exists(file, ec)) {
        std::filesystem::path tmp = dir / (name + ".tmp");
        Status written = write_file(tmp, png);
        if (written) std::filesystem::rename(tmp, file, ec);
        if (!written || ec) {
            std::filesystem::remove(tmp, ec);
            return Err{"couldn't write the tray icon: " + (written ? ec.message() : written.error())};
        }
    }
    return name;
}

std::string GtkShell::tray_icon_name(const std::string& png) {
    Result<std::string> name = icon_name(png);
    if (name) return *name;
    if (!std::exchange(icon_fallback_said_, true))
        std::fprintf(stderr, "%s in %s: the tray shows the icon theme's \"%s\" instead\n", name.error().c_str(),
                     icon_dir().c_str(), THEME_ICON);
    return THEME_ICON;
}

Result<std::string> GtkShell::icon_file(const std::string& png) {
    Result<std::string> name = icon_name(png);
    if (!name) return name;
    return (icon_dir() / (*name + ".png")).string();
}

void GtkShell::watch_tray_host() {
    if (tray_host_watch_) return;
    tray_host_watch_ = g_bus_watch_name(
        G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer self_ptr) {
            auto* self = static_cast<GtkShell*>(self_ptr);
            self->status_notifier_host_ = true;
            self->update_tray_place();
        },
        +[](GDBusConnection*, const gchar*, gpointer self_ptr) {
            auto* self = static_cast<GtkShell*>(self_ptr);
            self->status_notifier_host_ = false;
            self->wait_for_fallback();
            self->update_tray_place();
        },
        this, nullptr);
}

// Without a host the library makes the fallback icon a moment later; an XEmbed tray, if there
// is one, embeds it at once. Elsewhere than on X11 there is no such tray to wait for.
void GtkShell::wait_for_fallback() {
    if (fallback_timer_) g_source_remove(fallback_timer_);
    fallback_timer_ = 0;
    fallback_settled_ = !x11_display(gdk_display_get_default());
    if (fallback_settled_) return;
    fallback_timer_ = g_timeout_add(FALLBACK_SETTLE_MS,
                                    +[](gpointer self_ptr) -> gboolean {
                                        auto* self = static_cast<GtkShell*>(self_ptr);
                                        self->fallback_timer_ = 0;
                                        self->fallback_settled_ = true;
                                        self->update_tray_place();
                                        return G_SOURCE_REMOVE;
                                    },
                                    this);
}

void GtkShell::update_tray_place() {
    bool embedded = false;
    for (const auto& [id, tray] : trays_) embedded = embedded || tray.embedded;
    TrayPlace place = TrayPlace::Unknown;
    if (status_notifier_host_ == true)
        place = TrayPlace::StatusNotifier;
    else if (status_notifier_host_ == false && embedded)
        place = TrayPlace::XEmbed;
    else if (status_notifier_host_ == false && fallback_settled_)
        place = TrayPlace::None;
    if (place == TrayPlace::Unknown || place == tray_place_) return;
    const bool first = tray_place_ == TrayPlace::Unknown;
    tray_place_ = place;
    tray_host_ = place != TrayPlace::None;
    // Without a tray the main window is the only way back in.
    if (place == TrayPlace::None)
        std::fputs("no tray host (StatusNotifierWatcher) on the session bus and no XEmbed tray: the tray icon is "
                   "not shown, and closing the main window quits\n",
                   stderr);
    else if (place == TrayPlace::XEmbed)
        std::fputs("the tray icon is shown in an XEmbed tray, as no tray host (StatusNotifierWatcher) is on the "
                   "session bus: closing the main window hides it\n",
                   stderr);
    else if (!first)
        std::fputs("the tray icon is shown by a tray host (StatusNotifierWatcher): closing the main window hides it\n",
                   stderr);
    if (tray_host_handler_) tray_host_handler_(place != TrayPlace::None);
}

bool GtkShell::tray_host_present() { return tray_host_; }

void GtkShell::on_tray_host_change(std::function<void(bool)> handler) {
    on_main([this, handler = std::move(handler)]() mutable { tray_host_handler_ = std::move(handler); });
}

Status GtkShell::create_tray(const std::string& id, const std::string& tooltip, const std::string& icon_png,
                             const Menu& menu) {
    return on_main_sync<Status>([=, this]() -> Status {
        if (trays_.count(id)) return Err{"a tray item `" + id + "` already exists"};
        std::string icon = tray_icon_name(icon_png);
        AppIndicator* indicator = new_indicator(std::string(APP_ID) + "." + id, icon);
        if (!indicator) return Err{"the tray item could not be created"};
        app_indicator_set_title(indicator, tooltip.c_str());
        app_indicator_set_icon_full(indicator, icon.c_str(), tooltip.c_str());
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        Tray& tray = trays_[id];
        tray.indicator = indicator;
        tray.icon = icon;
        tray.menu = gtk_menu_new();
        sync_menu(tray.menu, tray.rows, menu);
        gtk_widget_show(tray.menu);
        app_indicator_set_menu(indicator, GTK_MENU(tray.menu));
        watch_tray_host();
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
        if (auto it = trays_.find(id); it != trays_.end()) sync_menu(it->second.menu, it->second.rows, menu);
    });
    return ok_status();
}

Status GtkShell::set_tray_icon(const std::string& id, const std::string& icon_png) {
    if (!has_tray(id)) return Err{"no tray item `" + id + "`"};
    on_main([this, id, icon_png] {
        auto it = trays_.find(id);
        if (it == trays_.end()) return;
        Tray& tray = it->second;
        std::string icon = tray_icon_name(icon_png);
        if (icon == tray.icon) return;
        tray.icon = icon;
        app_indicator_set_icon_full(tray.indicator, icon.c_str(), APP_NAME);
        set_fallback_image(tray);
    });
    return ok_status();
}

void GtkShell::on_tray_menu_event(std::function<void(const std::string&, EventTime)> handler) {
    tray_handler_ = std::move(handler);
}

}  // namespace orvel
