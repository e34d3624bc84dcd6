#pragma once
// Desktop notifications over D-Bus (org.freedesktop.Notifications), sent without waiting: a
// server that hangs, or whose start never completes, must not hold the thread that sends.
// GIO only, so that it is tested without a display.
#include <gio/gio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

struct NotificationSenderOptions {
    std::string app_name;
    std::string desktop_entry;
    // For each call to the server; past it the call counts as failed.
    std::chrono::milliseconds time_limit{10000};
    // Notifications waiting for the server; past these, a new one is dropped.
    std::size_t max_waiting = 8;
};

// Lives on one thread with a GLib main context (the thread-default one when made) and is used
// only there. One call to the server at a time. The server's capabilities are asked once per
// server, again whenever the name changes owner; a notification that fails is dropped quietly.
class NotificationSender {
public:
    NotificationSender(GDBusConnection* bus, NotificationSenderOptions options);
    ~NotificationSender();
    NotificationSender(const NotificationSender&) = delete;
    NotificationSender& operator=(const NotificationSender&) = delete;

    // Plain-text title and body; `icon` is the path of a PNG file, or empty. Returns at once.
    void send(std::string title, std::string body, std::string icon);

private:
    struct Waiting {
        std::string title, body, icon;
    };
    void next();
    void ask_capabilities();
    void notify(const Waiting& n, const std::vector<std::string>& capabilities);
    static void on_capabilities(GObject* bus, GAsyncResult* result, gpointer self);
    static void on_notified(GObject* bus, GAsyncResult* result, gpointer self);
    static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                 gpointer self);

    GDBusConnection* bus_;
    NotificationSenderOptions options_;
    // Ends the calls still out when the sender goes: their callbacks then touch nothing of it.
    GCancellable* cancel_;
    guint owner_watch_ = 0;
    std::deque<Waiting> waiting_;
    bool calling_ = false;
    std::optional<std::vector<std::string>> capabilities_;  // of the name's current owner
    std::uint64_t owner_changes_ = 0;
    std::uint64_t asked_at_ = 0;  // owner_changes_ when the capabilities were asked
};

}  // namespace orvel
