// The tray item and its menu.
#include "shell/gtk/gtk_shell.hpp"

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "common/version.hpp"
#include "shell/accelerator.hpp"
#include "shell/gtk/display_time.hpp"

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
                                 if (id && shell->tray_handler_) shell->tray_handler_(id, input_time_now());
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
    return on_main_sync<Status>([=, this]() -> Status {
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

void GtkShell::on_tray_menu_event(std::function<void(const std::string&, EventTime)> handler) {
    tray_handler_ = std::move(handler);
}

}  // namespace orvel
