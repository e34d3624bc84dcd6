// The ops on a running agent: "claude_attach" opens it in a terminal window,
// "claude_answer" answers its prompt.
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>

#include "code/claude.hpp"
#include "code/code_ops.hpp"
#include "common/process.hpp"
#include "term/login_path.hpp"

namespace orvel {

namespace {

namespace asio = boost::asio;

constexpr const char* NO_TERMINAL = "Couldn't open Terminal";

// Outside the coroutine: g++ 12 cannot keep a braced list's array in a coroutine frame.
// Its own session: the window outlives a signal to this application's process group. The
// emulator is found as we find programs; it runs with the login search path, like the
// pages' terminals, so that a `claude` run by an interpreter on that path starts there too.
proc::Command terminal_command(const std::string& emulator, const std::string& program, const std::string& agent,
                               const std::string& path) {
    return proc::Command{.program = emulator,
                         .args = {"-e", program, "attach", agent},
                         .env_set = {{"PATH", path}},
                         .new_session = true};
}

std::string agent_of(const json& message) {
    const std::string* agent = text_member(message, "agent");
    return agent ? *agent : "";
}

}  // namespace

asio::awaitable<Result<json>> claude_attach_op(asio::thread_pool& blocking, const json& message,
                                               std::chrono::milliseconds settle) {
    using namespace asio::experimental::awaitable_operators;
    const std::string agent = agent_of(message);
    if (!is_agent_id(agent)) co_return Err{NOT_AN_AGENT_ID};
    std::optional<std::string> program = find_claude();
    if (!program) co_return Err{CLAUDE_NOT_INSTALLED};

    auto emulator = proc::find_program("x-terminal-emulator");
    if (!emulator) co_return Err{NO_TERMINAL};
    const std::string path = co_await async_login_path(blocking);
    auto terminal = proc::spawn(terminal_command(*emulator, *program, agent, path));
    if (!terminal) co_return Err{NO_TERMINAL};
    // An emulator stays open with its window; one that fails says so quickly.
    asio::steady_timer settled(co_await asio::this_coro::executor, settle);
    auto first = co_await (terminal->async_wait() || settled.async_wait(asio::use_awaitable));
    if (first.index() == 0 && !std::get<0>(first).success()) co_return Err{NO_TERMINAL};
    // Still running: it is reaped whenever it ends.
    co_return json{{"opened", true}};
}

asio::awaitable<Result<json>> claude_answer_op(asio::thread_pool& blocking, const json& message,
                                               AnswerTimings timings, StillWanted wanted) {
    const std::string agent = agent_of(message);
    auto allow = message.find("allow");
    if (allow == message.end() || !allow->is_boolean()) co_return Err{"Say allow true or false"};
    const bool yes = allow->get<bool>();
    // The attach reads the login search path: never wait for it on a runtime thread.
    if (is_agent_id(agent)) (void)co_await async_login_path(blocking);
    Status answered = co_await answer_prompt(agent, yes, timings, std::move(wanted));
    if (!answered) co_return Err{answered.error()};
    co_return json{{"answered", true}};
}

}  // namespace orvel
