// Desktop notifications and the opener.
#include "shell/gtk/gtk_shell.hpp"

#include <libnotify/notify.h>

#include "common/version.hpp"

namespace orvel {

Status GtkShell::notify(const std::string& title, const std::string& body) {
    on_main([title, body] {
        if (!notify_is_initted() && !notify_init(APP_NAME)) return;
        NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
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
