// What pages may do: the page API's messages and their permissions, events to pages,
// navigation, new windows and script dialogs.
#include "shell/gtk/gtk_shell.hpp"

#include "common/text.hpp"

namespace orvel {

std::string page_origin(const char* uri) {
    if (!uri) return {};
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed) return {};
    std::string origin = std::string(g_uri_get_scheme(parsed)) + "://";
    if (const char* host = g_uri_get_host(parsed)) origin += host;
    if (int port = g_uri_get_port(parsed); port > 0) origin += ":" + std::to_string(port);
    g_uri_unref(parsed);
    return origin;
}

namespace {

bool is_web_link(std::string_view uri) { return starts_with(uri, "http://") || starts_with(uri, "https://"); }

// Holds one page promise until it is settled; a reply that is never given still settles it.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool settled = false;

    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        if (!settled) settle(ordered_json{{"ok", false}, {"error", "the command gave no answer"}});
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    void settle(const ordered_json& envelope) {
        if (settled) return;
        settled = true;
        std::string text = to_text(envelope);
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

ordered_json ok_envelope(ordered_json value) { return ordered_json{{"ok", true}, {"value", std::move(value)}}; }
ordered_json error_envelope(const std::string& text) { return ordered_json{{"ok", false}, {"error", text}}; }

}  // namespace

bool GtkShell::own_page(WebKitWebView* view) {
    return page_origin(webkit_web_view_get_uri(view)) == APP_ORIGIN;
}

gboolean GtkShell::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    if (page_origin(uri) == APP_ORIGIN || target == "about:blank" || target == "about:srcdoc") {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // A file the page made (an export) is saved, not shown.
    if (is_own_blob(uri) && page_origin(webkit_web_view_get_uri(view)) == APP_ORIGIN) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    // App windows never leave our pages; a clicked web link opens in the user's browser.
    if (is_web_link(target) && webkit_navigation_action_get_navigation_type(action) ==
                                   WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action)) {
        g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean GtkShell::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    // Pages get no alert, confirm or prompt: the answer is always "no".
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
        webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    return TRUE;
}

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->shell->handle_page_message(w, value, reply);
    return TRUE;
}

void GtkShell::handle_page_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        pending->settle(error_envelope("malformed message"));
        return;
    }
    char* raw = jsc_value_to_string(value);
    json message = parse_json(raw ? raw : "");
    g_free(raw);
    if (!message.is_object() || !message.contains("op") || !message["op"].is_string()) {
        pending->settle(error_envelope("malformed message"));
        return;
    }
    const std::string op = message["op"];
    bool own = own_page(w->view);

    if (op == "invoke") {
        // The app's commands are served to our own pages only, from any window.
        if (!own) {
            pending->settle(error_envelope("commands are only served to the application's own pages"));
            return;
        }
        const json* cmd = message.contains("cmd") ? &message["cmd"] : nullptr;
        if (!cmd || !cmd->is_string() || !command_handler_) {
            pending->settle(error_envelope("malformed message"));
            return;
        }
        json args = message.contains("args") ? message["args"] : json::object();
        command_handler_(CommandCall{
            cmd->get<std::string>(), std::move(args), w->label, [this, pending](Result<ordered_json> result) {
                ordered_json envelope = result ? ok_envelope(std::move(*result)) : error_envelope(result.error());
                on_main([pending, envelope] { pending->settle(envelope); });
            }});
        return;
    }

    const char* shell_op = shell_operation_of(op);
    if (!shell_op) {
        pending->settle(error_envelope("unknown operation"));
        return;
    }
    if (!shell_operation_allowed(context_, shell_op, w->label, own)) {
        pending->settle(error_envelope(std::string(shell_op) + " not allowed on window " + w->label));
        return;
    }
    if (shell_op == OP_EVENT_LISTEN)
        pending->settle(ok_envelope(next_listener_.fetch_add(1)));
    else if (shell_op == OP_WINDOW_START_DRAGGING && !start_dragging(w))
        pending->settle(error_envelope("no press to move the window with"));
    else if (shell_op == OP_WINDOW_FIT_WIDTH) {
        const json* width = message.contains("width") ? &message["width"] : nullptr;
        if (!width || !width->is_number() || !fit_width(w, width->get<double>()))
            pending->settle(error_envelope("the window's width does not follow its page"));
        else
            pending->settle(ok_envelope(nullptr));
    }
    else {
        pending->settle(ok_envelope(nullptr));
        if (shell_op == OP_WINDOW_RELOAD) reload_page(w);
    }
}

std::string dispatch_script(const std::string& event, const json& payload) {
    return "window.__orvelShellDispatch && window.__orvelShellDispatch(" + to_text(json(event)) + "," +
           to_text(payload) + ")";
}

Status GtkShell::emit(const std::string& event, const json& payload) {
    std::string script = dispatch_script(event, payload);
    on_main([this, script] {
        for (auto& [label, w] : windows_)
            if (own_page(w->view))
                webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr);
    });
    return ok_status();
}

}  // namespace orvel
