// The tray menu's widgets, kept in step with the menu model. Rows are updated in place:
// a tray host addresses rows by ids it learnt earlier, so a rebuilt row would turn a click
// on it into an error.
#include "shell/gtk/gtk_shell.hpp"

#include "shell/accelerator.hpp"
#include "shell/menu_rows.hpp"
#include "shell/gtk/display_time.hpp"

namespace orvel {
namespace {

MenuItem without_children(const MenuItem& item) {
    MenuItem copy = item;
    copy.children.clear();
    return copy;
}

// Toggles a check row without reporting it as chosen.
void set_checked(GtkWidget* widget, bool checked, gpointer self) {
    auto* check = GTK_CHECK_MENU_ITEM(widget);
    if (gtk_check_menu_item_get_active(check) == checked) return;
    g_signal_handlers_block_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, self);
    gtk_check_menu_item_set_active(check, checked);
    g_signal_handlers_unblock_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, self);
}

}  // namespace

void GtkShell::on_tray_item(GtkMenuItem* item, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    GtkWidget* widget = GTK_WIDGET(item);
    if (!gtk_widget_is_sensitive(widget)) {
        // A host can send a click to a row it shows greyed out; GTK has already toggled a check row.
        if (GTK_IS_CHECK_MENU_ITEM(item))
            set_checked(widget, !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)), self);
        return;
    }
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "orvel-id"));
    if (id && self->tray_handler_) self->tray_handler_(id, input_time_now());
}

void GtkShell::set_row_accelerator(TrayRow& row, const std::optional<std::string>& accelerator) {
    if (row.model.accelerator == accelerator) return;
    if (!tray_accels_) tray_accels_ = gtk_accel_group_new();
    auto parse = [](const std::optional<std::string>& text, guint& key, GdkModifierType& mods) {
        key = 0;
        mods = GdkModifierType{};
        if (!text) return;
        if (Result<std::string> gtk_accel = to_gtk_accelerator(*text)) gtk_accelerator_parse(gtk_accel->c_str(), &key, &mods);
    };
    guint key = 0;
    GdkModifierType mods{};
    parse(row.model.accelerator, key, mods);
    if (key) gtk_widget_remove_accelerator(row.widget, tray_accels_, key, mods);
    // Visible accelerators reach the exported menu as its shortcut property.
    parse(accelerator, key, mods);
    if (key) gtk_widget_add_accelerator(row.widget, "activate", tray_accels_, key, mods, GTK_ACCEL_VISIBLE);
    row.model.accelerator = accelerator;
}

GtkShell::TrayRow GtkShell::new_row(const MenuItem& item) {
    TrayRow row;
    switch (item.kind) {
        case MenuItem::Kind::Separator:
            row.widget = gtk_separator_menu_item_new();
            break;
        case MenuItem::Kind::Submenu:
            row.widget = gtk_menu_item_new_with_label(item.text.c_str());
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(row.widget), gtk_menu_new());
            break;
        case MenuItem::Kind::Check:
            row.widget = gtk_check_menu_item_new_with_label(item.text.c_str());
            // Set before the handler is connected, so that building never fires an action.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(row.widget), item.checked);
            break;
        case MenuItem::Kind::Item:
            row.widget = gtk_menu_item_new_with_label(item.text.c_str());
            break;
    }
    gtk_widget_set_sensitive(row.widget, item.enabled);
    row.model = without_children(item);
    row.model.accelerator.reset();
    set_row_accelerator(row, item.accelerator);
    if (!item.id.empty() && item.kind != MenuItem::Kind::Submenu && item.kind != MenuItem::Kind::Separator) {
        g_object_set_data_full(G_OBJECT(row.widget), "orvel-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(row.widget, "activate", G_CALLBACK(on_tray_item), this);
    }
    if (item.kind == MenuItem::Kind::Submenu)
        sync_menu(gtk_menu_item_get_submenu(GTK_MENU_ITEM(row.widget)), row.children, item.children);
    gtk_widget_show_all(row.widget);
    return row;
}

void GtkShell::update_row(TrayRow& row, const MenuItem& item) {
    if (row.model.text != item.text) gtk_menu_item_set_label(GTK_MENU_ITEM(row.widget), item.text.c_str());
    if (row.model.enabled != item.enabled) gtk_widget_set_sensitive(row.widget, item.enabled);
    if (item.kind == MenuItem::Kind::Check) set_checked(row.widget, item.checked, this);
    set_row_accelerator(row, item.accelerator);
    if (item.kind == MenuItem::Kind::Submenu)
        sync_menu(gtk_menu_item_get_submenu(GTK_MENU_ITEM(row.widget)), row.children, item.children);
    row.model = without_children(item);
}

void GtkShell::sync_menu(GtkWidget* shell_menu, std::vector<TrayRow>& rows, const Menu& menu) {
    std::vector<MenuItem> shown;
    for (const TrayRow& row : rows) shown.push_back(row.model);
    std::vector<std::optional<std::size_t>> kept = kept_rows(shown, menu);
    std::vector<TrayRow> next;
    std::size_t from = 0;  // rows before it are kept or gone
    auto drop_until = [&](std::size_t end) {
        for (; from < end; ++from) gtk_widget_destroy(rows[from].widget);
    };
    for (std::size_t i = 0; i < menu.size(); ++i) {
        if (kept[i]) {
            drop_until(*kept[i]);
            next.push_back(std::move(rows[from++]));
            update_row(next.back(), menu[i]);
        } else {
            // The shell now holds next's rows, then the shown ones from `from` on.
            next.push_back(new_row(menu[i]));
            gtk_menu_shell_insert(GTK_MENU_SHELL(shell_menu), next.back().widget, static_cast<gint>(i));
        }
    }
    drop_until(rows.size());
    rows = std::move(next);
}

}  // namespace orvel
