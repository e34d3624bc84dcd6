// A stand-in for the desktop portal's GlobalShortcuts interface on a test's session bus.
// It prints one JSON line per call it receives ({"ready":true} once it owns the name) and
// reads commands on standard input: "activate <id>" emits Activated for the last session;
// "repeat" emits the last Activated again with its time stamp, as Plasma does for a session
// of the same token that the client closed and made anew.
// --bind=all (default) binds every shortcut BindShortcuts lists, as the documentation has it
// (CreateSession's "shortcuts" option means nothing there); --bind=none answers BindShortcuts
// with an empty list; --bind=cancel answers as a user who cancelled; --bind=kde5.27 answers as
// Plasma 5.27's portal does: it binds the shortcuts offered at CreateSession (its answer lists
// them), and BindShortcuts binds nothing new, answers with the session's shortcuts (none when
// CreateSession had none) and opens the desktop's shortcut settings for the session token
// ({"opened":"systemsettings://kcm_keys/<token>"}). --version=0 offers no GlobalShortcuts
// interface at all.
#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const char* INTROSPECTION = R"xml(
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

const char* SESSION_INTROSPECTION = R"xml(
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

GDBusConnection* bus = nullptr;
GDBusNodeInfo* session_info = nullptr;
std::string bind_mode = "all";
std::string last_session;
unsigned next_session = 0;

// A bound shortcut as the portal answers it.
struct Bound {
    std::string id, description, trigger_description;
};
// kde5.27: each session's shortcuts, as offered at CreateSession, and its token.
struct Session {
    std::string token;
    std::vector<Bound> shortcuts;
};
std::map<std::string, Session> sessions;

std::string json_string(const char* s) {
    std::string out = "\"";
    for (const char* c = s; *c; ++c) {
        unsigned char u = static_cast<unsigned char>(*c);
        if (*c == '"' || *c == '\\') {
            out += '\\';
            out += *c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string option(GVariant* options, const char* key) {
    const char* value = nullptr;
    if (g_variant_lookup(options, key, "&s", &value) && value) return value;
    return {};
}

// "CTRL+SHIFT+space" as KDE describes it: "Ctrl+Shift+Space"; "Escape" reads "Esc".
std::string kde_trigger(const std::string& trigger) {
    static const std::map<std::string, std::string> names{
        {"CTRL", "Ctrl"}, {"SHIFT", "Shift"}, {"ALT", "Alt"}, {"LOGO", "Meta"}, {"Escape", "Esc"}};
    std::string out;
    std::size_t start = 0;
    while (start <= trigger.size()) {
        std::size_t end = trigger.find('+', start);
        if (end == std::string::npos) end = trigger.size();
        std::string part = trigger.substr(start, end - start);
        auto it = names.find(part);
        if (it != names.end()) part = it->second;
        else if (!part.empty()) part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
        out += (out.empty() ? "" : "+") + part;
        start = end + 1;
    }
    return out;
}

// The shortcuts of an a(sa{sv}) list, read as a portal reads them; `line` gets their JSON.
std::vector<Bound> read_shortcuts(GVariant* list, bool kde, std::string& line) {
    std::vector<Bound> out;
    line = "[";
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const char* id = nullptr;
    GVariant* info = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &info)) {
        std::string trigger = option(info, "preferred_trigger");
        std::string description = option(info, "description");
        line += std::string(out.empty() ? "" : ",") + "{\"id\":" + json_string(id) +
                ",\"description\":" + json_string(description.c_str()) +
                ",\"preferred_trigger\":" + json_string(trigger.c_str()) + "}";
        out.push_back({id, description, kde ? kde_trigger(trigger) : "Press " + trigger});
        g_variant_unref(info);
    }
    line += "]";
    return out;
}

GVariant* bound_list(const std::vector<Bound>& shortcuts) {
    GVariantBuilder bound;
    g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& b : shortcuts) {
        GVariantBuilder described;
        g_variant_builder_init(&described, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&described, "{sv}", "description", g_variant_new_string(b.description.c_str()));
        g_variant_builder_add(&described, "{sv}", "trigger_description",
                              g_variant_new_string(b.trigger_description.c_str()));
        g_variant_builder_add(&bound, "(s@a{sv})", b.id.c_str(), g_variant_builder_end(&described));
    }
    return g_variant_builder_end(&bound);
}

std::string request_path(const char* sender, const std::string& token) {
    std::string element;
    for (const char* c = sender; *c; ++c)
        if (*c != ':') element += *c == '.' ? '_' : *c;
    return "/org/freedesktop/portal/desktop/request/" + element + "/" + token;
}

struct Response {
    std::string destination, path;
    guint32 code;
    GVariant* results;  // floating until sent
};

// The answer goes out after the method's reply, as a portal's does.
gboolean send_response(gpointer data) {
    auto* r = static_cast<Response*>(data);
    g_dbus_connection_emit_signal(bus, r->destination.c_str(), r->path.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(u@a{sv})", r->code, r->results), nullptr);
    delete r;
    return G_SOURCE_REMOVE;
}

void on_session_call(GDBusConnection*, const char*, const char* path, const char*, const char* method, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer) {
    say(std::string("{\"call\":") + json_string(method) + ",\"session\":" + json_string(path) + "}");
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable SESSION_VTABLE = {on_session_call, nullptr, nullptr, {}};

void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
    const bool kde = bind_mode == "kde5.27";
    auto* response = new Response{sender, {}, 0, nullptr};
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (std::strcmp(method, "CreateSession") == 0) {
        GVariant* options = g_variant_get_child_value(params, 0);
        std::string token = option(options, "handle_token");
        std::string session_token = option(options, "session_handle_token");
        if (session_token.empty()) session_token = "s" + std::to_string(++next_session);
        std::string element = request_path(sender, "").substr(std::strlen("/org/freedesktop/portal/desktop/request/"));
        last_session = "/org/freedesktop/portal/desktop/session/" + element + session_token;
        g_dbus_connection_register_object(bus, last_session.c_str(), session_info->interfaces[0], &SESSION_VTABLE,
                                          nullptr, nullptr, nullptr);
        std::string offered = "null";
        std::vector<Bound> shortcuts;
        if (GVariant* list = g_variant_lookup_value(options, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
            shortcuts = read_shortcuts(list, kde, offered);
            g_variant_unref(list);
        }
        say("{\"call\":\"CreateSession\",\"handle_token\":" + json_string(token.c_str()) +
            ",\"session_handle_token\":" + json_string(session_token.c_str()) + ",\"shortcuts\":" + offered + "}");
        response->path = request_path(sender, token);
        g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(last_session.c_str()));
        if (kde) {
            g_variant_builder_add(&results, "{sv}", "shortcuts", bound_list(shortcuts));
            sessions[last_session] = {session_token, shortcuts};
        }
        g_variant_unref(options);
    } else {
        const char* session = nullptr;
        GVariant* shortcuts = nullptr;
        const char* parent = nullptr;
        GVariant* options = nullptr;
        g_variant_get(params, "(&o@a(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, &options);
        std::string listed;
        std::vector<Bound> bound = read_shortcuts(shortcuts, kde, listed);
        say("{\"call\":\"BindShortcuts\",\"session\":" + json_string(session) + ",\"shortcuts\":" + listed + "}");
        response->path = request_path(sender, option(options, "handle_token"));
        if (bind_mode == "cancel") {
            response->code = 1;
        } else if (kde) {
            const Session& known = sessions[session];
            g_variant_builder_add(&results, "{sv}", "shortcuts", bound_list(known.shortcuts));
            say("{\"opened\":" + json_string(("systemsettings://kcm_keys/" + known.token).c_str()) + "}");
        } else {
            if (bind_mode == "none") bound.clear();
            g_variant_builder_add(&results, "{sv}", "shortcuts", bound_list(bound));
        }
        g_variant_unref(shortcuts);
        g_variant_unref(options);
    }
    response->results = g_variant_builder_end(&results);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", response->path.c_str()));
    g_idle_add(send_response, response);
}

GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* name, GError** error,
                 gpointer) {
    if (std::strcmp(name, "version") == 0) return g_variant_new_uint32(1);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

const GDBusInterfaceVTable VTABLE = {on_call, on_get, nullptr, {}};

void emit_activated(const std::string& id, guint64 timestamp) {
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                  g_variant_new("(ost@a{sv})", last_session.c_str(), id.c_str(), timestamp,
                                                g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                  nullptr);
    say(std::string("{\"emitted\":\"Activated\",\"id\":") + json_string(id.c_str()) + "}");
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer loop) {
    static std::pair<std::string, guint64> last;
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }
    g_strchomp(line);
    if (std::strncmp(line, "activate ", 9) == 0 && !last_session.empty()) {
        // Each press its own time stamp, as a key's are.
        last = {line + 9, std::max(static_cast<guint64>(g_get_monotonic_time() / 1000), last.second + 1)};
        emit_activated(last.first, last.second);
    } else if (std::strcmp(line, "repeat") == 0 && !last.first.empty()) {
        emit_activated(last.first, last.second);
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    bool offer = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--bind=", 7) == 0) bind_mode = argv[i] + 7;
        if (std::strcmp(argv[i], "--version=0") == 0) offer = false;
    }
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "fake portal: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
    session_info = g_dbus_node_info_new_for_xml(SESSION_INTROSPECTION, nullptr);
    if (offer)
        g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &VTABLE,
                                          nullptr, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, &error);
    if (!owned) {
        std::fprintf(stderr, "fake portal: %s\n", error->message);
        return 1;
    }
    g_variant_unref(owned);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, loop);
    say("{\"ready\":true}");
    g_main_loop_run(loop);
    return 0;
}
