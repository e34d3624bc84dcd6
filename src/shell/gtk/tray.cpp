// The tray item: a StatusNotifierItem through the indicator library, with its icon as a
// name in our own icon folder (hosts look names up there; a file path as a name is not
// an icon to all of them).
#include "shell/gtk/gtk_shell.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "common/version.hpp"

namespace orvel {

// Each distinct icon is written once, 0600, in a private folder.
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
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(png.data(), static_cast<std::streamsize>(png.size()));
            if (!out) return Err{"couldn't write the tray icon"};
        }
        std::filesystem::rename(tmp, file, ec);
        if (ec) return Err{"couldn't write the tray icon: " + ec.message()};
    }
    return name;
}

Result<std::string> GtkShell::icon_file(const std::string& png) {
    Result<std::string> name = icon_name(png);
    if (!name) return name;
    return (icon_dir() / (*name + ".png")).string();
}

void GtkShell::watch_tray_host() {
    if (tray_host_watch_) return;
    // Without a watcher no panel shows the item: the main window is then the only way back in.
    tray_host_watch_ = g_bus_watch_name(
        G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
            static_cast<GtkShell*>(self)->tray_host_ = true;
        },
        +[](GDBusConnection*, const gchar*, gpointer self) {
            if (static_cast<GtkShell*>(self)->tray_host_.exchange(false))
                std::fputs("no tray host (StatusNotifierWatcher) on the session bus: the tray icon is not shown, "
                           "and closing the main window quits\n",
                           stderr);
        },
        this, nullptr);
}

bool GtkShell::tray_host_present() { return tray_host_; }

Status GtkShell::create_tray(const std::string& id, const std::string& tooltip, const std::string& icon_png,
                             const Menu& menu) {
    return on_main_sync<Status>([=, this]() -> Status {
        if (trays_.count(id)) return Err{"a tray item `" + id + "` already exists"};
        Result<std::string> icon = icon_name(icon_png);
        if (!icon) return Err{icon.error()};
        std::string indicator_id = std::string(APP_ID) + "." + id;
        AppIndicator* indicator = app_indicator_new_with_path(indicator_id.c_str(), icon->c_str(),
                                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                              icon_dir().c_str());
        if (!indicator) return Err{"the tray item could not be created"};
        app_indicator_set_title(indicator, tooltip.c_str());
        app_indicator_set_icon_full(indicator, icon->c_str(), tooltip.c_str());
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        Tray& tray = trays_[id];
        tray.indicator = indicator;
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
        if (Result<std::string> icon = icon_name(icon_png))
            app_indicator_set_icon_full(it->second.indicator, icon->c_str(), APP_NAME);
    });
    return ok_status();
}

void GtkShell::on_tray_menu_event(std::function<void(const std::string&, EventTime)> handler) {
    tray_handler_ = std::move(handler);
}

}  // namespace orvel
