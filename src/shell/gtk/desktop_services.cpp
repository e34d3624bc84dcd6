// Desktop notifications and the opener.
#include "shell/gtk/gtk_shell.hpp"

#include <optional>
#include <string>

#include "common/version.hpp"

namespace orvel {

// The application's icon as a PNG file of our own, for the "image-path" hint: the program
// installs no icon into a theme that a name could find.
std::optional<std::string> GtkShell::notification_icon() {
    if (!icon_.rgba) return std::nullopt;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon_.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon_.width, icon_.height,
                                                 icon_.width * 4, nullptr, nullptr);
    gchar* data = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
    std::string png(data, size);
    g_free(data);
    Result<std::string> file = icon_file(png);
    if (!file) return std::nullopt;
    return *file;
}

Status GtkShell::notify(const std::string& title, const std::string& body) {
    on_main([this, title, body] {
        if (!notifications_) {
            // No session bus: nothing to show, nothing to report.
            GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
            if (!bus) return;
            notifications_ = std::make_unique<NotificationSender>(
                bus, NotificationSenderOptions{.app_name = APP_NAME, .desktop_entry = APP_ID});
        }
        notifications_->send(title, body, notification_icon().value_or(""));
    });
    return ok_status();
}

Status GtkShell::open_url(const std::string& url) {
    return on_main_sync<Status>([url]() -> Status {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return ok_status();
        std::string text = error ? error->message : "the address could not be opened";
        if (error) g_error_free(error);
        return Err{text};
    });
}

}  // namespace orvel
