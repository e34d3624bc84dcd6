// System-wide hotkeys through keybinder (X11 only).
#include "shell/gtk/gtk_shell.hpp"

#include <keybinder.h>

#include "shell/accelerator.hpp"

namespace orvel {

void GtkShell::on_hotkey(const char*, void* data) {
    auto* hotkey = static_cast<Hotkey*>(data);
    if (hotkey->action) hotkey->action(keybinder_get_current_event_time());
}

void GtkShell::unregister_all_hotkeys() {
    on_main([this] {
        for (auto& hotkey : hotkeys_) keybinder_unbind(hotkey->gtk_accelerator.c_str(), on_hotkey);
        hotkeys_.clear();
    });
}

Status GtkShell::register_hotkey(const std::string& accelerator, std::function<void(EventTime)> on_press) {
    Result<std::string> gtk_accel = to_gtk_accelerator(accelerator);
    if (!gtk_accel) return Err{gtk_accel.error()};
    return on_main_sync<Status>([this, gtk = *gtk_accel, on_press]() -> Status {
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

}  // namespace orvel
