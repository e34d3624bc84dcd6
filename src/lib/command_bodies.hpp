#pragma once
// Bodies of the page commands; `args` holds the arguments as read by the dispatcher.
#include <boost/asio/awaitable.hpp>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"

namespace orvel {

class App;
class Shell;
struct PlatformTraits;

Result<ordered_json> connection_get(App& app, const json& args);
Result<ordered_json> connection_list(App& app, const json& args);
Result<ordered_json> connection_save(App& app, const json& args);
Result<ordered_json> connection_use(App& app, const json& args);
Result<ordered_json> connection_remove(App& app, const json& args);
boost::asio::awaitable<Result<ordered_json>> connection_test(App& app, json args);

boost::asio::awaitable<Result<ordered_json>> computer_set_sharing(App& app, json args);
boost::asio::awaitable<Result<ordered_json>> computer_recheck(App& app, json args);
boost::asio::awaitable<Result<ordered_json>> computer_install_driver(App& app, json args);
Result<ordered_json> computer_open_permissions(App& app, const json& args);
Result<ordered_json> computer_set_options(App& app, const json& args);
// Opens the privacy pane for a permission kind through the opener, where the platform has one.
Result<ordered_json> open_permissions_pane(Shell& shell, const PlatformTraits& platform, const std::string& kind);

boost::asio::awaitable<Result<ordered_json>> voice_set_enabled(App& app, json args);
boost::asio::awaitable<Result<ordered_json>> voice_set_options(App& app, json args);

Result<ordered_json> app_settings(App& app, const json& args);
Result<ordered_json> app_set_settings(App& app, const json& args);
Result<ordered_json> app_open_external(App& app, const json& args);
Result<ordered_json> app_open_chat(App& app, const json& args);
Result<ordered_json> app_hide_quick(App& app, const json& args);
Result<ordered_json> app_resize_quick(App& app, const json& args);

}  // namespace orvel
