// The tray icon where no StatusNotifierItem host is there: the indicator library then asks for
// a GTK status icon, which an XEmbed tray (trayer, stalonetray, a panel's systray) embeds. Ours
// replaces the library's own, which names the icon after making it: GTK then unmakes and remakes
// the window the tray had embedded (a Gdk-CRITICAL at each start). It also made one on Wayland,
// where GTK's status icon has no window and only complains. Ours is made once, on X11 only,
// and says whether a tray embeds it.
#include "shell/gtk/gtk_shell.hpp"

#include "shell/gtk/display_kind.hpp"

namespace orvel {

namespace {

constexpr const char* SHELL_KEY = "orvel-shell";

// GTK's status icon is deprecated, and yet the only way into an XEmbed tray.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

GtkStatusIcon* new_status_icon(const std::filesystem::path& file, const std::string& name) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return gtk_status_icon_new_from_file(file.c_str());
    return gtk_status_icon_new_from_icon_name(name.c_str());
}

void popup(GtkStatusIcon* icon, GtkWidget* menu, guint button, guint32 time) {
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

GType GtkShell::indicator_type() {
    static const GType type = g_type_register_static_simple(
        APP_INDICATOR_TYPE, "OrvelTrayIndicator", sizeof(AppIndicatorClass),
        +[](gpointer klass, gpointer) {
            auto* indicator = static_cast<AppIndicatorClass*>(klass);
            indicator->fallback = make_fallback_icon;
            indicator->unfallback = drop_fallback_icon;
        },
        sizeof(AppIndicator), nullptr, GTypeFlags{});
    return type;
}

AppIndicator* GtkShell::new_indicator(const std::string& id, const std::string& icon) {
    auto* indicator = APP_INDICATOR(g_object_new(indicator_type(), "id", id.c_str(), "category", "ApplicationStatus",
                                                 "icon-name", icon.c_str(), "icon-theme-path", icon_dir().c_str(),
                                                 nullptr));
    g_object_set_data(G_OBJECT(indicator), SHELL_KEY, this);
    return indicator;
}

GtkShell::Tray* GtkShell::tray_of(AppIndicator* indicator) {
    for (auto& [id, tray] : trays_)
        if (tray.indicator == indicator) return &tray;
    return nullptr;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

GtkStatusIcon* GtkShell::make_fallback_icon(AppIndicator* indicator) {
    auto* self = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(indicator), SHELL_KEY));
    Tray* tray = self ? self->tray_of(indicator) : nullptr;
    if (!tray || tray->fallback || !x11_display(gdk_display_get_default())) return nullptr;
    GtkStatusIcon* icon = new_status_icon(self->icon_dir() / (tray->icon + ".png"), tray->icon);
    gtk_status_icon_set_title(icon, app_indicator_get_id(indicator));
    if (const char* title = app_indicator_get_title(indicator)) gtk_status_icon_set_tooltip_text(icon, title);
    // A click of either button opens the menu, as a host's does.
    g_signal_connect(icon, "activate", G_CALLBACK(+[](GtkStatusIcon* icon, gpointer menu) {
                         popup(icon, GTK_WIDGET(menu), 1, gtk_get_current_event_time());
                     }),
                     tray->menu);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon* icon, guint button, guint time, gpointer menu) {
                         popup(icon, GTK_WIDGET(menu), button, time);
                     }),
                     tray->menu);
    g_signal_connect(icon, "notify::embedded", G_CALLBACK(+[](GObject* icon, GParamSpec*, gpointer self_ptr) {
                         auto* self = static_cast<GtkShell*>(self_ptr);
                         for (auto& [id, tray] : self->trays_)
                             if (tray.fallback == GTK_STATUS_ICON(icon))
                                 tray.embedded = gtk_status_icon_is_embedded(GTK_STATUS_ICON(icon));
                         self->update_tray_place();
                     }),
                     self);
    tray->fallback = icon;
    tray->embedded = gtk_status_icon_is_embedded(icon);
    self->update_tray_place();
    return icon;
}

void GtkShell::drop_fallback_icon(AppIndicator* indicator, GtkStatusIcon* icon) {
    auto* self = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(indicator), SHELL_KEY));
    Tray* tray = self ? self->tray_of(indicator) : nullptr;
    g_signal_handlers_disconnect_matched(icon, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, self);
    if (tray) g_signal_handlers_disconnect_matched(icon, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, tray->menu);
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(icon);
    if (!tray || tray->fallback != icon) return;
    tray->fallback = nullptr;
    tray->embedded = false;
    self->update_tray_place();
}

void GtkShell::set_fallback_image(Tray& tray) {
    if (!tray.fallback) return;
    std::filesystem::path file = icon_dir() / (tray.icon + ".png");
    std::error_code ec;
    if (std::filesystem::exists(file, ec))
        gtk_status_icon_set_from_file(tray.fallback, file.c_str());
    else
        gtk_status_icon_set_from_icon_name(tray.fallback, tray.icon.c_str());
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace orvel
