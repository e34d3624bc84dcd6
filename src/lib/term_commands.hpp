#pragma once
// Bodies of the terminal commands; `args` holds the arguments as read by the dispatcher.
#include <boost/asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"

namespace orvel {

class App;

// On the runtime: a terminal opened before the login search path is known waits for it
// there, never on the main thread.
boost::asio::awaitable<Result<ordered_json>> term_open_command(App& app, json args, std::string window);
Result<ordered_json> term_write_command(App& app, const json& args);
Result<ordered_json> term_resize_command(App& app, const json& args);
Result<ordered_json> term_close_command(App& app, const json& args);
Result<ordered_json> term_ack_command(App& app, const json& args);

}  // namespace orvel
