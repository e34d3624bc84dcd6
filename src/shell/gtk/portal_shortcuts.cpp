#include "shell/gtk/portal_shortcuts.hpp"

#include <cstdio>
#include <map>

namespace orvel {

namespace {

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";
constexpr const char* SESSION = "org.freedesktop.portal.Session";
constexpr int CALL_LIMIT_MS = 25'000;

std::string error_text(GError* error) {
    if (!error) return "no answer";
    if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    return text.size() > 200 ? text.substr(0, 200) + "\u2026" : text;
}

// The object path element for a bus name: ":1.42" becomes "1_42".
std::string path_element(const char* unique_name) {
    std::string out;
    for (const char* c = unique_name ? unique_name : ""; *c; ++c) {
        if (*c == ':') continue;
        out += *c == '.' ? '_' : *c;
    }
    return out;
}

// The string or object path under `key` of a results dictionary.
std::optional<std::string> path_result(GVariant* results, const char* key) {
    GVariant* value = g_variant_lookup_value(results, key, nullptr);
    if (!value) return std::nullopt;
    std::optional<std::string> out;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        out = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    if (out && !g_variant_is_object_path(out->c_str())) return std::nullopt;
    return out;
}

std::string response_error(guint32 response) {
    if (response == 1) return "the desktop's request to bind it was cancelled";
    return "the desktop portal ended the request to bind it";
}

}  // namespace

struct PortalShortcuts::State : std::enable_shared_from_this<State> {
    GDBusConnection* bus = nullptr;
    GCancellable* cancel = nullptr;
    std::vector<PortalShortcut> shortcuts;
    PortalCallbacks callbacks;
    std::string token_prefix;
    unsigned next_token = 0;
    std::string session;  // the session's object path, once created
    guint response_sub = 0;
    std::function<void(guint32, GVariant*)> on_response;  // of the request under way
    guint activated_sub = 0;

    using Weak = std::weak_ptr<State>;
    static gpointer hold(const std::shared_ptr<State>& s) { return new Weak(s); }
    static void drop(gpointer p) { delete static_cast<Weak*>(p); }
    // For one-shot callbacks: the state if it still lives, and the hold released.
    static std::shared_ptr<State> take(gpointer p) {
        std::shared_ptr<State> s = static_cast<Weak*>(p)->lock();
        drop(p);
        return s;
    }

    std::string token() { return token_prefix + std::to_string(++next_token); }

    bool closed = false;  // nothing is said after the session is closed
    void unavailable(const std::string& why) {
        if (!closed) callbacks.unavailable(why);
    }
    void outcome(const std::string& id, const HotkeyOutcome& result) {
        if (!closed) callbacks.outcome(id, result);
    }
    void all_fail(const std::string& why) {
        for (const auto& s : shortcuts) outcome(s.id, Err{why});
    }

    void start() {
        g_dbus_connection_call(bus, PORTAL, PORTAL_PATH, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", SHORTCUTS, "version"), G_VARIANT_TYPE("(v)"),
                               G_DBUS_CALL_FLAGS_NONE, CALL_LIMIT_MS, cancel, on_version, hold(shared_from_this()));
    }

    static void on_version(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        std::shared_ptr<State> self = take(data);
        if (!self) {
            if (reply) g_variant_unref(reply);
            if (error) g_error_free(error);
            return;
        }
        guint32 version = 0;
        if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(value);
            g_variant_unref(value);
            g_variant_unref(reply);
        }
        if (version == 0) {
            self->unavailable("no desktop portal here offers global shortcuts (" +
                              (error ? error_text(error) : std::string("no version")) + ")");
            if (error) g_error_free(error);
            return;
        }
        self->create_session();
    }

    // Calls a portal method that answers through a Request object's Response signal. The
    // signal is watched on the path the portal will use before the call, so that it can't be missed.
    void request(const char* method, const std::string& handle_token, GVariant* args,
                 std::function<void(guint32, GVariant*)> then) {
        on_response = std::move(then);
        std::string path = std::string(PORTAL_PATH) + "/request/" +
                           path_element(g_dbus_connection_get_unique_name(bus)) + "/" + handle_token;
        watch_response(path);
        response_path = path;
        g_dbus_connection_call(bus, PORTAL, PORTAL_PATH, SHORTCUTS, method, args, G_VARIANT_TYPE("(o)"),
                               G_DBUS_CALL_FLAGS_NONE, CALL_LIMIT_MS, cancel, on_request_reply,
                               hold(shared_from_this()));
    }
    std::string response_path;  // where the Response signal is watched

    void watch_response(const std::string& path) {
        if (response_sub) g_dbus_connection_signal_unsubscribe(bus, response_sub);
        response_sub = g_dbus_connection_signal_subscribe(bus, PORTAL, REQUEST, "Response", path.c_str(), nullptr,
                                                          G_DBUS_SIGNAL_FLAGS_NONE, on_response_signal,
                                                          hold(shared_from_this()), drop);
    }

    static void on_request_reply(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        std::shared_ptr<State> self = take(data);
        if (self && !reply) {
            self->finish_request();
            self->all_fail("the desktop portal refused it (" + error_text(error) + ")");
        } else if (self) {
            // An older portal picks its own path: follow it. Watching the same path anew
            // could drop a Response already on its way.
            const char* handle = nullptr;
            g_variant_get(reply, "(&o)", &handle);
            if (self->response_sub && self->response_path != handle) {
                self->response_path = handle;
                self->watch_response(handle);
            }
        }
        if (reply) g_variant_unref(reply);
        if (error) g_error_free(error);
    }

    void finish_request() {
        if (response_sub) g_dbus_connection_signal_unsubscribe(bus, response_sub);
        response_sub = 0;
        on_response = nullptr;
    }

    static void on_response_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                                   GVariant* params, gpointer data) {
        std::shared_ptr<State> self = static_cast<Weak*>(data)->lock();
        if (!self || !self->on_response || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
        guint32 response = 0;
        GVariant* results = nullptr;
        g_variant_get(params, "(u@a{sv})", &response, &results);
        auto then = std::exchange(self->on_response, nullptr);
        self->finish_request();
        then(response, results);
        g_variant_unref(results);
    }

    void create_session() {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        const std::string handle_token = token();
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle_token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token().c_str()));
        request("CreateSession", handle_token, g_variant_new("(a{sv})", &options), [this](guint32 response, GVariant* results) {
            std::optional<std::string> handle = response == 0 ? path_result(results, "session_handle") : std::nullopt;
            if (!handle) {
                all_fail(response == 0 ? "the desktop portal gave no session" : response_error(response));
                return;
            }
            session = *handle;
            bind();
        });
    }

    void bind() {
        activated_sub = g_dbus_connection_signal_subscribe(bus, PORTAL, SHORTCUTS, "Activated", PORTAL_PATH, nullptr,
                                                           G_DBUS_SIGNAL_FLAGS_NONE, on_activated,
                                                           hold(shared_from_this()), drop);
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        for (const auto& s : shortcuts) {
            GVariantBuilder info;
            g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&info, "{sv}", "description", g_variant_new_string(s.description.c_str()));
            if (s.trigger)
                g_variant_builder_add(&info, "{sv}", "preferred_trigger", g_variant_new_string(s.trigger->c_str()));
            g_variant_builder_add(&list, "(sa{sv})", s.id.c_str(), &info);
        }
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        const std::string handle_token = token();
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle_token.c_str()));
        request("BindShortcuts", handle_token, g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &list, "", &options),
                [this](guint32 response, GVariant* results) { bound(response, results); });
    }

    // Each shortcut the portal lists as bound works, with the trigger it describes.
    void bound(guint32 response, GVariant* results) {
        if (response != 0) {
            all_fail(response_error(response));
            return;
        }
        std::map<std::string, std::string> triggers;
        GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
        if (list) {
            GVariantIter iter;
            g_variant_iter_init(&iter, list);
            const char* id = nullptr;
            GVariant* info = nullptr;
            while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &info)) {
                const char* described = nullptr;
                std::string text;
                if (g_variant_lookup(info, "trigger_description", "&s", &described) && described)
                    text = std::string(described).substr(0, 100);
                triggers[id] = text;
                g_variant_unref(info);
            }
            g_variant_unref(list);
        }
        for (const auto& s : shortcuts) {
            auto it = triggers.find(s.id);
            if (it == triggers.end()) {
                outcome(s.id, Err{"the desktop portal did not bind it"});
                continue;
            }
            std::string how = "through the desktop portal";
            if (!it->second.empty()) how += " (" + it->second + ")";
            outcome(s.id, how);
        }
    }

    static void on_activated(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                             gpointer data) {
        std::shared_ptr<State> self = static_cast<Weak*>(data)->lock();
        if (!self || self->closed || !g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
        const char* session = nullptr;
        const char* id = nullptr;
        g_variant_get(params, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
        if (self->session.empty() || self->session != session) return;
        for (const auto& s : self->shortcuts)
            if (s.id == id) {
                self->callbacks.activated(s.id);
                return;
            }
    }

    void close() {
        closed = true;
        g_cancellable_cancel(cancel);
        finish_request();
        if (activated_sub) g_dbus_connection_signal_unsubscribe(bus, activated_sub);
        activated_sub = 0;
        if (!session.empty())
            g_dbus_connection_call(bus, PORTAL, session.c_str(), SESSION, "Close", nullptr, nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, CALL_LIMIT_MS, nullptr, nullptr, nullptr);
    }

    ~State() {
        g_object_unref(cancel);
        g_object_unref(bus);
    }
};

PortalShortcuts::PortalShortcuts(GDBusConnection* bus, std::vector<PortalShortcut> shortcuts,
                                 PortalCallbacks callbacks)
    : state_(std::make_shared<State>()) {
    state_->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    state_->cancel = g_cancellable_new();
    state_->shortcuts = std::move(shortcuts);
    state_->callbacks = std::move(callbacks);
    // Request paths must not be guessable by other clients of the bus.
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "orvel%08x%08x_", g_random_int(), g_random_int());
    state_->token_prefix = prefix;
    state_->start();
}

PortalShortcuts::~PortalShortcuts() { state_->close(); }

}  // namespace orvel
