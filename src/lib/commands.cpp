#include "lib/commands.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include "app/app.hpp"
#include "lib/command_bodies.hpp"
#include "lib/hotkeys.hpp"
#include "lib/status.hpp"
#include "lib/term_commands.hpp"

namespace orvel {
namespace {

using Main = std::function<Result<ordered_json>(App&, const json&)>;
using Runtime_ = std::function<boost::asio::awaitable<Result<ordered_json>>(App&, json)>;
using PageRuntime = std::function<boost::asio::awaitable<Result<ordered_json>>(App&, json, std::string window)>;

// Bodies that come with later work answer with a plain sentence naming the command.
Main not_yet_main(const std::string& name) {
    return [name](App&, const json&) -> Result<ordered_json> { return Err{name + " isn't available in this build yet"}; };
}

Runtime_ not_yet_runtime(const std::string& name) {
    return [name](App&, json) -> boost::asio::awaitable<Result<ordered_json>> {
        co_return Err{name + " isn't available in this build yet"};
    };
}

CommandDef main_cmd(std::string name, std::vector<ArgSpec> args, Main body = nullptr) {
    if (!body) body = not_yet_main(name);
    return CommandDef{std::move(name), RunsOn::MainThread, std::move(args), std::move(body), nullptr};
}

// A body that needs to know which page called it.
CommandDef page_runtime_cmd(std::string name, std::vector<ArgSpec> args, PageRuntime body) {
    return CommandDef{std::move(name), RunsOn::Runtime, std::move(args), nullptr, std::move(body)};
}

CommandDef runtime_cmd(std::string name, std::vector<ArgSpec> args, Runtime_ body = nullptr) {
    if (!body) body = not_yet_runtime(name);
    // The table lives for the whole run, and with it the body that the coroutine refers to.
    return page_runtime_cmd(std::move(name), std::move(args),
                            [body = std::move(body)](App& app, json a, std::string) { return body(app, std::move(a)); });
}

std::vector<CommandDef> make_table() {
    const ArgSpec id{"id", ArgType::String};
    const ArgSpec on{"on", ArgType::Bool};
    const ArgSpec cols{"cols", ArgType::U16};
    const ArgSpec rows{"rows", ArgType::U16};
    return {
        main_cmd("connection_get", {}, connection_get),
        main_cmd("connection_list", {}, connection_list),
        main_cmd("connection_save", {{"profile", ArgType::Record, &PROFILE_INPUT}}, connection_save),
        main_cmd("connection_use", {id}, connection_use),
        main_cmd("connection_remove", {id}, connection_remove),
        runtime_cmd("connection_test", {{"url", ArgType::String}, {"token", ArgType::String}}, connection_test),
        main_cmd("computer_status", {},
                 [](App& app, const json&) -> Result<ordered_json> { return ordered_json(computer_status_json(app)); }),
        runtime_cmd("computer_set_sharing", {on}, computer_set_sharing),
        runtime_cmd("computer_install_driver", {}, computer_install_driver),
        main_cmd("computer_open_permissions", {{"kind", ArgType::String}}, computer_open_permissions),
        runtime_cmd("computer_recheck", {}, computer_recheck),
        main_cmd("computer_set_options", {{"options", ArgType::Record, &COMPUTER_OPTIONS}}, computer_set_options),
        main_cmd("computer_stop_all", {}, [](App& app, const json&) -> Result<ordered_json> {
            stop_everything(app);
            return ordered_json(nullptr);
        }),
        main_cmd("voice_status", {},
                 [](App& app, const json&) -> Result<ordered_json> { return ordered_json(voice_status_json(app)); }),
        runtime_cmd("voice_set_enabled", {on}, voice_set_enabled),
        runtime_cmd("voice_set_options", {{"options", ArgType::Record, &VOICE_OPTIONS}}, voice_set_options),
        main_cmd("app_settings", {}, app_settings),
        main_cmd("app_set_settings", {{"settings", ArgType::Record, &APP_SETTINGS_INPUT}}, app_set_settings),
        main_cmd("app_open_external", {{"url", ArgType::String}}, app_open_external),
        main_cmd("app_open_chat", {{"chatId", ArgType::String}}, app_open_chat),
        main_cmd("app_hide_quick", {}, app_hide_quick),
        main_cmd("app_resize_quick", {{"height", ArgType::Number}}, app_resize_quick),
        // On the runtime: a terminal opened before the login search path is known waits there.
        page_runtime_cmd("term_open", {{"agent", ArgType::String}, cols, rows}, term_open_command),
        main_cmd("term_write", {id, {"data", ArgType::String}}, term_write_command),
        main_cmd("term_resize", {id, cols, rows}, term_resize_command),
        main_cmd("term_close", {id}, term_close_command),
        // The page has taken one "term:data" of this many bytes (at most 16,384).
        main_cmd("term_ack", {id, {"bytes", ArgType::U16}}, term_ack_command),
    };
}

boost::asio::awaitable<void> run_on_runtime(App& app, const CommandDef& def, CommandCall call) {
    Result<json> args = read_command_args(def.name, def.args, call.args);
    if (!args) {
        call.reply(Err{args.error()});
        co_return;
    }
    call.reply(co_await def.runtime_body(app, std::move(*args), call.window));
}

}  // namespace

const std::vector<CommandDef>& command_table() {
    static const std::vector<CommandDef> table = make_table();
    return table;
}

void invoke_handler(App& app, CommandCall call) {
    const auto& table = command_table();
    auto def = std::find_if(table.begin(), table.end(), [&](const CommandDef& d) { return d.name == call.name; });
    if (def == table.end()) {
        call.reply(Err{"command " + call.name + " not found"});
        return;
    }
    if (def->runs_on == RunsOn::Runtime) {
        // A strand of its own, as the waits it races must not complete on two threads at once.
        boost::asio::co_spawn(boost::asio::make_strand(app.runtime().io()), run_on_runtime(app, *def, std::move(call)),
                              boost::asio::detached);
        return;
    }
    Result<json> args = read_command_args(def->name, def->args, call.args);
    if (!args) {
        call.reply(Err{args.error()});
        return;
    }
    call.reply(def->main_body(app, *args));
}

}  // namespace orvel
