// Desktop notifications and the opener.
#include "shell/gtk/gtk_shell.hpp"

#include <libnotify/notify.h>

#include <optional>
#include <string>
#include <vector>

#include "common/version.hpp"
#include "shell/notification_text.hpp"

namespace orvel {

namespace {

// What the notification server says it can do, asked for each notification: the server may
// change while the application runs.
std::vector<std::string> server_capabilities() {
    std::vector<std::string> out;
    GList* caps = notify_get_server_caps();
    for (GList* c = caps; c; c = c->next) out.emplace_back(static_cast<const char*>(c->data));
    g_list_free_full(caps, g_free);
    return out;
}

}  // namespace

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
        if (!notify_is_initted() && !notify_init(APP_NAME)) return;
        NotificationText text = notification_text(title, body, server_capabilities());
        NotifyNotification* n = notify_notification_new(text.title.c_str(), text.body.c_str(), nullptr);
        if (std::optional<std::string> icon = notification_icon())
            notify_notification_set_hint(n, "image-path", g_variant_new_string(icon->c_str()));
        notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(APP_ID));
        GError* error = nullptr;
        notify_notification_show(n, &error);  // no server: nothing to show, nothing to report
        if (error) g_error_free(error);
        g_object_unref(n);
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
