// System-wide hotkeys: the desktop portal's GlobalShortcuts on Wayland and XWayland where
// a portal offers it, else keybinder's key grabs on X11.
#include "shell/gtk/gtk_shell.hpp"

#include <keybinder.h>

#include "shell/accelerator.hpp"
#include "shell/gtk/display_kind.hpp"
#include "shell/gtk/portal_shortcuts.hpp"

namespace orvel {

void GtkShell::on_hotkey(const char*, void* data) {
    auto* hotkey = static_cast<Hotkey*>(data);
    if (hotkey->action) hotkey->action(keybinder_get_current_event_time());
}

void GtkShell::clear_hotkeys() {
    portal_.reset();
    for (auto& hotkey : hotkeys_)
        if (hotkey->grabbed) keybinder_unbind(hotkey->gtk_accelerator.c_str(), on_hotkey);
    hotkeys_.clear();
}

void GtkShell::set_hotkeys(std::vector<HotkeyRequest> wanted, HotkeyOutcomeHandler on_outcome) {
    on_main([this, wanted = std::move(wanted), on_outcome = std::move(on_outcome)]() mutable {
        clear_hotkeys();
        std::vector<PortalShortcut> shortcuts;
        for (auto& hotkey : wanted) {
            Result<std::string> gtk = to_gtk_accelerator(hotkey.accelerator);
            if (!gtk) {
                on_outcome(hotkey.id, Err{gtk.error()});
                continue;
            }
            hotkeys_.push_back(std::make_unique<Hotkey>(Hotkey{hotkey.id, *gtk, std::move(hotkey.on_press)}));
            shortcuts.push_back({hotkey.id, hotkey.description, *to_portal_trigger(hotkey.accelerator)});
        }
        GdkDisplay* display = gdk_display_get_default();
        GDBusConnection* bus = app_ ? g_application_get_dbus_connection(G_APPLICATION(app_)) : nullptr;
        if (shortcuts.empty() || !wayland_session(display) || !bus) {
            grab_hotkeys(on_outcome, std::nullopt);
            return;
        }
        PortalCallbacks callbacks;
        callbacks.unavailable = [this, on_outcome](const std::string& why) { grab_hotkeys(on_outcome, why); };
        callbacks.outcome = on_outcome;
        // Under XWayland a key grab still works while an X11 window has the focus.
        callbacks.not_bound = [this, on_outcome](const std::string& id, const std::string& why) {
            for (auto& hotkey : hotkeys_)
                if (hotkey->id == id) grab_hotkey(*hotkey, on_outcome, why);
        };
        callbacks.activated = [this](const std::string& id) {
            for (auto& hotkey : hotkeys_)
                if (hotkey->id == id && hotkey->action) {
                    // The portal's time stamp is not the display server's: let GTK pick one.
                    hotkey->action(NO_EVENT_TIME);
                    return;
                }
        };
        portal_ = std::make_unique<PortalShortcuts>(bus, std::move(shortcuts), std::move(callbacks));
    });
}

// Key grabs for every hotkey of the current set; `no_portal` says why the portal was not
// used in a Wayland session.
void GtkShell::grab_hotkeys(const HotkeyOutcomeHandler& on_outcome, std::optional<std::string> no_portal) {
    for (auto& hotkey : hotkeys_) grab_hotkey(*hotkey, on_outcome, no_portal);
}

void GtkShell::grab_hotkey(Hotkey& hotkey, const HotkeyOutcomeHandler& on_outcome,
                           const std::optional<std::string>& no_portal) {
    if (!x11_display(gdk_display_get_default())) {
        on_outcome(hotkey.id, Err{no_portal ? "Wayland allows global hotkeys only through the desktop portal, "
                                              "and " + *no_portal
                                            : "global hotkeys need an X11 session or a desktop portal"});
        return;
    }
    if (!keybinder_ready_) {
        keybinder_init();
        keybinder_ready_ = true;
    }
    if (!keybinder_grab(hotkey)) {
        on_outcome(hotkey.id, Err{"the key combination is taken by another application"});
        return;
    }
    hotkey.grabbed = true;
    on_outcome(hotkey.id, no_portal ? "as an X11 key grab, which under XWayland fires only while an X11 "
                                      "window has the focus (" + *no_portal + ")"
                                    : std::string("as an X11 key grab"));
}

// keybinder says "Binding '…' failed!" itself when a key is taken; our own line says which
// hotkey and why, so that one message of keybinder's is kept out while it binds.
bool GtkShell::keybinder_grab(Hotkey& hotkey) {
    struct Quiet {
        static void handler(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
            if (message && g_str_has_prefix(message, "Binding '") && g_str_has_suffix(message, "' failed!")) return;
            g_log_default_handler(domain, level, message, nullptr);
        }
    };
    const guint handler = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, Quiet::handler, nullptr);
    const bool grabbed = keybinder_bind(hotkey.gtk_accelerator.c_str(), on_hotkey, &hotkey);
    g_log_remove_handler(nullptr, handler);
    return grabbed;
}

}  // namespace orvel