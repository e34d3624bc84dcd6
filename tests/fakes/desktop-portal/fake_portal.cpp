// A stand-in for the desktop portal's GlobalShortcuts interface on a test's session bus.
// It prints one JSON line per call it receives ({"ready":true} once it owns the name) and
// reads commands on standard input: "activate <id>" emits Activated for the last session.
// --bind=all (default) binds every shortcut, --bind=cancel answers as a user who cancelled,
// --version=0 offers no GlobalShortcuts interface at all.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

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
    auto* response = new Response{sender, {}, 0, nullptr};
    if (std::strcmp(method, "CreateSession") == 0) {
        GVariant* options = g_variant_get_child_value(params, 0);
        std::string token = option(options, "handle_token");
        std::string session_token = option(options, "session_handle_token");
        if (session_token.empty()) session_token = "s" + std::to_string(++next_session);
        std::string element = request_path(sender, "").substr(std::strlen("/org/freedesktop/portal/desktop/request/"));
        last_session = "/org/freedesktop/portal/desktop/session/" + element + session_token;
        g_dbus_connection_register_object(bus, last_session.c_str(), session_info->interfaces[0], &SESSION_VTABLE,
                                          nullptr, nullptr, nullptr);
        say("{\"call\":\"CreateSession\",\"handle_token\":" + json_string(token.c_str()) +
            ",\"session_handle_token\":" + json_string(session_token.c_str()) + "}");
        response->path = request_path(sender, token);
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(last_session.c_str()));
        response->results = g_variant_builder_end(&results);
        g_variant_unref(options);
    } else {
        const char* session = nullptr;
        GVariant* shortcuts = nullptr;
        const char* parent = nullptr;
        GVariant* options = nullptr;
        g_variant_get(params, "(&o@a(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, &options);
        std::string line = "{\"call\":\"BindShortcuts\",\"session\":" + json_string(session) + ",\"shortcuts\":[";
        GVariantBuilder bound;
        g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts);
        const char* id = nullptr;
        GVariant* info = nullptr;
        bool first = true;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &info)) {
            std::string trigger = option(info, "preferred_trigger");
            line += std::string(first ? "" : ",") + "{\"id\":" + json_string(id) +
                    ",\"description\":" + json_string(option(info, "description").c_str()) +
                    ",\"preferred_trigger\":" + json_string(trigger.c_str()) + "}";
            first = false;
            GVariantBuilder described;
            g_variant_builder_init(&described, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&described, "{sv}", "description",
                                  g_variant_new_string(option(info, "description").c_str()));
            g_variant_builder_add(&described, "{sv}", "trigger_description",
                                  g_variant_new_string(("Press " + trigger).c_str()));
            g_variant_builder_add(&bound, "(s@a{sv})", id, g_variant_builder_end(&described));
            g_variant_unref(info);
        }
        say(line + "]}");
        response->path = request_path(sender, option(options, "handle_token"));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        if (bind_mode == "cancel") {
            response->code = 1;
            g_variant_builder_clear(&bound);
        } else {
            g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
        }
        response->results = g_variant_builder_end(&results);
        g_variant_unref(shortcuts);
        g_variant_unref(options);
    }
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

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer loop) {
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }
    g_strchomp(line);
    if (std::strncmp(line, "activate ", 9) == 0 && !last_session.empty()) {
        g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                      g_variant_new("(ost@a{sv})", last_session.c_str(), line + 9,
                                                    static_cast<guint64>(g_get_monotonic_time() / 1000),
                                                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                      nullptr);
        say(std::string("{\"emitted\":\"Activated\",\"id\":") + json_string(line + 9) + "}");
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
