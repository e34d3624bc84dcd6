#include "app/context.hpp"

#include "common/version.hpp"
#include "app/bridge.hpp"

namespace orvel {

AppContext build_app_context() {
    AppContext c;
    c.product_name = APP_NAME;
    c.identifier = APP_ID;
    c.version = APP_VERSION;
    c.package_name = "orvel-agent";
    c.authors = "Qev Development Studio";
    c.description = "Orvel Agent: the desktop app for Qev, with computer use through Cua Driver";
    c.frontend_dir = "../dist-app";
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    c.page_scripts = {page_api_script()};
    // The overlay border has no entry anywhere: it may call none of these.
    const std::set<std::string> app_windows{"main", "quick", "pill"};
    for (const char* op : {OP_EVENT_LISTEN, OP_EVENT_UNLISTEN, OP_WINDOW_START_DRAGGING})
        c.permissions[op] = app_windows;
    // Only these two give up on a failing page by saying so; the overlays close instead.
    c.permissions[OP_WINDOW_RELOAD] = {"main", "quick"};
    // Only the pill's width follows its page.
    c.permissions[OP_WINDOW_FIT_WIDTH] = {"pill"};
    return c;
}

const char* shell_operation_of(std::string_view message_op) {
    if (message_op == "listen") return OP_EVENT_LISTEN;
    if (message_op == "unlisten") return OP_EVENT_UNLISTEN;
    if (message_op == "start_dragging") return OP_WINDOW_START_DRAGGING;
    if (message_op == "reload") return OP_WINDOW_RELOAD;
    if (message_op == "fit_width") return OP_WINDOW_FIT_WIDTH;
    return nullptr;
}

bool shell_operation_allowed(const AppContext& context, std::string_view operation, std::string_view window_label,
                             bool own_origin) {
    if (!own_origin) return false;
    auto it = context.permissions.find(operation);
    return it != context.permissions.end() && it->second.count(std::string(window_label)) > 0;
}

}  // namespace orvel
