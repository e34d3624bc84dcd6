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

constexpr const char* NOT_BOUND = "the desktop portal did not bind it";

// Our shortcuts that a results dictionary lists as bound, each with the trigger it describes.
using Bound = std::map<std::string, std::string>;
void read_bound(GVariant* results, const std::vector<PortalShortcut>& ours, Bound& bound) {
    GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (!list) return;
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const char* id = nullptr;
    GVariant* info = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &info)) {
        const char* described = nullptr;
        std::string text;
        if (g_variant_lookup(info, "trigger_description", "&s", &described) && described)
            text = std::string(described).substr(0, 100);
        g_variant_unref(info);
        for (const auto& s : ours)
            if (s.id == id) bound[s.id] = text;
    }
    g_variant_unref(list);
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
    Bound bound;          // what the portal has said it bound so far
    // The last press: a desktop that still holds an earlier session of the same token
    // (a set replaced in this run) repeats each press for it, with the same time stamp.
    std::pair<std::string, guint64> last_activation;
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
    void not_bound(const std::string& id, const std::string& why) {
        if (!closed) callbacks.not_bound(id, why);
    }
    // Each shortcut bound so far works; the others are left to the shell, or declined.
    void report(const std::string& why_not, bool declined = false) {
        for (const auto& s : shortcuts) {
            auto it = bound.find(s.id);
            if (it == bound.end()) {
                if (declined)
                    outcome(s.id, Err{why_not});
                else
                    not_bound(s.id, why_not);
                continue;
            }
            std::string how = "through the desktop portal";
            if (!it->second.empty()) how += " (" + it->second + ")";
            outcome(s.id, how);
        }
    }
    bool all_bound() const {
        for (const auto& s : shortcuts)
            if (!bound.count(s.id)) return false;
        return true;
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
            self->report("the desktop portal refused it (" + error_text(error) + ")");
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

    GVariant* shortcut_list() const {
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
        return g_variant_builder_end(&list);
    }

    // The shortcuts go with the session too: KDE 5.27 binds only those (and answers
    // BindShortcuts with them alone), where a documented portal ignores them there.
    void create_session() {
        activated_sub = g_dbus_connection_signal_subscribe(bus, PORTAL, SHORTCUTS, "Activated", PORTAL_PATH, nullptr,
                                                           G_DBUS_SIGNAL_FLAGS_NONE, on_activated,
                                                           hold(shared_from_this()), drop);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        const std::string handle_token = token();
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle_token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(PORTAL_SESSION_TOKEN));
        g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list());
        request("CreateSession", handle_token, g_variant_new("(a{sv})", &options), [this](guint32 response, GVariant* results) {
            std::optional<std::string> handle = response == 0 ? path_result(results, "session_handle") : std::nullopt;
            if (!handle) {
                if (response == 1)
                    report(response_error(response), true);
                else
                    report(response == 0 ? "the desktop portal gave no session" : response_error(response));
                return;
            }
            session = *handle;
            read_bound(results, shortcuts, bound);
            // Bound already: binding again would only open the desktop's shortcut settings.
            if (all_bound())
                report(NOT_BOUND);
            else
                bind();
        });
    }

    void bind() {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        const std::string handle_token = token();
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle_token.c_str()));
        request("BindShortcuts", handle_token,
                g_variant_new("(o@a(sa{sv})sa{sv})", session.c_str(), shortcut_list(), "", &options),
                [this](guint32 response, GVariant* results) {
                    if (response == 0) read_bound(results, shortcuts, bound);
                    report(response == 0 ? NOT_BOUND : response_error(response), response == 1);
                });
    }

    static void on_activated(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                             gpointer data) {
        std::shared_ptr<State> self = static_cast<Weak*>(data)->lock();
        if (!self || self->closed || !g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
        const char* session = nullptr;
        const char* id = nullptr;
        guint64 timestamp = 0;
        g_variant_get(params, "(&o&st@a{sv})", &session, &id, &timestamp, nullptr);
        if (self->session.empty() || self->session != session) return;
        auto press = std::make_pair(std::string(id), timestamp);
        if (press == self->last_activation) return;
        self->last_activation = press;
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
