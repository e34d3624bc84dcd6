#pragma once
// The page commands: one table of names, arguments and where each body runs.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "lib/command_args.hpp"
#include "shell/shell.hpp"

namespace orvel {

class App;

enum class RunsOn { MainThread, Runtime };

struct CommandDef {
    std::string name;
    RunsOn runs_on;
    std::vector<ArgSpec> args;
    // Exactly one of the two, as runs_on says. `args` holds the values read, by key.
    std::function<Result<ordered_json>(App&, const json& args)> main_body;
    // `window` is the label of the calling page's window.
    std::function<boost::asio::awaitable<Result<ordered_json>>(App&, json args, std::string window)> runtime_body;
};

const std::vector<CommandDef>& command_table();

// The command handler installed into the shell.
void invoke_handler(App& app, CommandCall call);

}  // namespace orvel
