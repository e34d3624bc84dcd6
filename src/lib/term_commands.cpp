#include "lib/term_commands.hpp"

#include <cstdint>

#include "app/app.hpp"
#include "lib/status.hpp"
#include "term/login_path.hpp"
#include "term/terminals.hpp"

namespace orvel {

namespace {

Result<ordered_json> null_or_error(const Status& done) {
    if (!done) return Err{done.error()};
    return ordered_json(nullptr);
}

std::uint16_t u16(const json& args, const char* key) { return args.at(key).get<std::uint16_t>(); }

}  // namespace

boost::asio::awaitable<Result<ordered_json>> term_open_command(App& app, json args, std::string window) {
    // The page as it was when it asked: it may be replaced during the wait.
    const TermOwner owner = term_owner(window);
    (void)co_await async_login_path(app.runtime().blocking());
    auto emit = [&app](const std::string& event, const json& payload) { (void)emit_to_pages(app, event, payload); };
    auto id = term_open(args.at("agent").get<std::string>(), u16(args, "cols"), u16(args, "rows"), owner, emit);
    if (!id) co_return Err{id.error()};
    co_return ordered_json(*id);
}

Result<ordered_json> term_write_command(App&, const json& args) {
    return null_or_error(term_write(args.at("id").get<std::string>(), args.at("data").get<std::string>()));
}

Result<ordered_json> term_resize_command(App&, const json& args) {
    return null_or_error(term_resize(args.at("id").get<std::string>(), u16(args, "cols"), u16(args, "rows")));
}

Result<ordered_json> term_ack_command(App&, const json& args) {
    return null_or_error(term_ack(args.at("id").get<std::string>(), u16(args, "bytes")));
}

Result<ordered_json> term_close_command(App&, const json& args) {
    term_close(args.at("id").get<std::string>());
    return ordered_json(nullptr);
}

}  // namespace orvel
