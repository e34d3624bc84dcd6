#pragma once
// What the shell needs to know about the application before any window exists:
// identity, page scripts, and which of the shell's own page operations each window may use.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

struct AppContext {
    std::string product_name;
    std::string identifier;
    std::string version;
    std::string package_name;
    std::string authors;
    std::string description;
    std::string frontend_dir;
    std::vector<std::string> bundle_icons;
    // Scripts placed at document start in every page, in order.
    std::vector<std::string> page_scripts;
    // Shell page operation -> window labels whose pages may call it.
    std::map<std::string, std::set<std::string>, std::less<>> permissions;
};

// The shell's own page operations.
inline constexpr const char* OP_EVENT_LISTEN = "event.listen";
inline constexpr const char* OP_EVENT_UNLISTEN = "event.unlisten";
inline constexpr const char* OP_WINDOW_START_DRAGGING = "window.start_dragging";
// The window's own page again, after the page that says it stopped working.
inline constexpr const char* OP_WINDOW_RELOAD = "window.reload";
inline constexpr const char* OP_WINDOW_FIT_WIDTH = "window.fit_width";

// The shell operation that a page API message ("listen", "start_dragging", ...) asks for;
// null for messages that are not shell operations.
const char* shell_operation_of(std::string_view message_op);

AppContext build_app_context();

// A shell operation is allowed when its entry lists the page's window and the page is ours.
// The application's page commands never go through this table.
bool shell_operation_allowed(const AppContext& context, std::string_view operation, std::string_view window_label,
                             bool own_origin);

}  // namespace orvel
