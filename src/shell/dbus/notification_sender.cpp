#include "shell/dbus/notification_sender.hpp"

#include "shell/notification_text.hpp"

namespace orvel {

namespace {

constexpr const char* NAME = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";

// A call ended because its sender is gone: nothing of the sender may be touched.
bool cancelled(GError* error) { return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// D-Bus carries UTF-8 only.
bool sendable(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace

NotificationSender::NotificationSender(GDBusConnection* bus, NotificationSenderOptions options)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), options_(std::move(options)), cancel_(g_cancellable_new()) {
    owner_watch_ = g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                      "NameOwnerChanged", "/org/freedesktop/DBus", NAME,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, this, nullptr);
}

NotificationSender::~NotificationSender() {
    g_cancellable_cancel(cancel_);
    g_dbus_connection_signal_unsubscribe(bus_, owner_watch_);
    g_object_unref(cancel_);
    g_object_unref(bus_);
}

void NotificationSender::send(std::string title, std::string body, std::string icon) {
    if (!sendable(title) || !sendable(body)) return;
    if (!sendable(icon)) icon.clear();
    // The server lags: what is already waiting goes first, this one is dropped.
    if (waiting_.size() >= options_.max_waiting) return;
    waiting_.push_back(Waiting{std::move(title), std::move(body), std::move(icon)});
    next();
}

void NotificationSender::next() {
    if (calling_ || waiting_.empty()) return;
    if (!capabilities_) return ask_capabilities();
    Waiting n = std::move(waiting_.front());
    waiting_.pop_front();
    notify(n, *capabilities_);
}

void NotificationSender::ask_capabilities() {
    calling_ = true;
    asked_at_ = owner_changes_;
    g_dbus_connection_call(bus_, NAME, PATH, NAME, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(options_.time_limit.count()), cancel_,
                           on_capabilities, this);
}

void NotificationSender::on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (cancelled(error)) return g_error_free(error);
    auto* self = static_cast<NotificationSender*>(data);
    self->calling_ = false;
    if (!reply) {
        // No server answered in time: what waited for it is dropped, and the next one asks again.
        g_error_free(error);
        self->waiting_.clear();
        return;
    }
    std::vector<std::string> capabilities;
    GVariantIter* iter = nullptr;
    const gchar* capability = nullptr;
    g_variant_get(reply, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &capability)) capabilities.emplace_back(capability);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    // From a server that left meanwhile they are no one's: the next call asks its successor.
    if (self->asked_at_ == self->owner_changes_) self->capabilities_ = std::move(capabilities);
    self->next();
}

void NotificationSender::notify(const Waiting& n, const std::vector<std::string>& capabilities) {
    const NotificationText text = notification_text(n.title, n.body, capabilities);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!n.icon.empty()) g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(n.icon.c_str()));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(options_.desktop_entry.c_str()));
    GVariant* params = g_variant_new("(susssasa{sv}i)", options_.app_name.c_str(), 0u, "", text.title.c_str(),
                                     text.body.c_str(), &actions, &hints, -1);
    calling_ = true;
    g_dbus_connection_call(bus_, NAME, PATH, NAME, "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                           static_cast<gint>(options_.time_limit.count()), cancel_, on_notified, this);
}

void NotificationSender::on_notified(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (cancelled(error)) return g_error_free(error);
    // Shown or not, nothing is reported.
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    auto* self = static_cast<NotificationSender*>(data);
    self->calling_ = false;
    self->next();
}

void NotificationSender::on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                          GVariant*, gpointer data) {
    auto* self = static_cast<NotificationSender*>(data);
    self->capabilities_.reset();
    ++self->owner_changes_;
}

}  // namespace orvel
