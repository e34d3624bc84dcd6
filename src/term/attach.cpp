#include "term/attach.hpp"

#include <signal.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstdlib>

#include "code/claude.hpp"
#include "common/use_tuple.hpp"
#include "term/login_path.hpp"

namespace orvel {

namespace {

namespace asio = boost::asio;

// Reads and forgets whatever the terminal shows, so that the agent never blocks on a
// full terminal; ends with the terminal.
asio::awaitable<void> drain_pty(asio::posix::stream_descriptor reader) {
    std::string buffer(TERM_READ_SIZE, '\0');
    for (;;) {
        auto [ec, n] = co_await reader.async_read_some(asio::buffer(buffer), use_tuple);
        (void)n;
        if (ec) co_return;
    }
}

// Kills the attached process when the answer ends some other way (its task cancelled).
struct KillUnlessHungUp {
    proc::Child& child;
    bool hung_up = false;
    ~KillUnlessHungUp() {
        if (!hung_up) (void)child.kill(SIGKILL);
    }
};

proc::Command attach_command(const std::string& program, const std::string& agent) {
    proc::Command cmd{.program = program, .args = {"attach", agent}};
    if (!std::getenv("SHELL")) {
        if (auto shell = user_database_shell()) cmd.env_set["SHELL"] = *shell;
    }
    cmd.env_set["PATH"] = login_path();
    cmd.env_set["TERM"] = "xterm-256color";
    cmd.env_set["COLORTERM"] = "truecolor";
    if (std::string home = home_folder(); !home.empty()) cmd.cwd = home;
    return cmd;
}

}  // namespace

Result<AttachedPty> open_attach_pty(const std::string& agent, std::uint16_t cols, std::uint16_t rows) {
    if (!is_agent_id(agent)) return Err{NOT_AN_AGENT_ID};
    std::optional<std::string> program = find_claude();
    if (!program) return Err{CLAUDE_NOT_INSTALLED};
    auto pty = Pty::open(cols, rows);
    if (!pty) return Err{pty.error()};
    auto child = pty->spawn(attach_command(*program, agent));
    if (!child) return Err{child.error()};
    return AttachedPty{std::move(*pty), std::move(*child)};
}

asio::awaitable<Status> answer_prompt(std::string agent, bool allow, AnswerTimings timings,
                                      std::function<bool()> wanted) {
    auto ex = co_await asio::this_coro::executor;
    auto attached = open_attach_pty(agent, 120, 40);
    if (!attached) co_return Err{attached.error()};
    KillUnlessHungUp guard{attached->child};
    auto reader = attached->pty.clone_reader();
    if (!reader) co_return Err{reader.error()};
    auto writer = attached->pty.take_writer();
    if (!writer) co_return Err{writer.error()};
    asio::posix::stream_descriptor drained(ex);
    boost::system::error_code assigned;
    drained.assign(reader->get(), assigned);
    // Without a drain the key still goes in; the agent's screen may just stall.
    if (!assigned) {
        reader->release();
        asio::co_spawn(ex, drain_pty(std::move(drained)), asio::detached);
    }

    asio::steady_timer timer(ex, timings.before_key);
    co_await timer.async_wait(use_tuple);
    if (wanted && !wanted()) {
        co_await async_hang_up(attached->child);
        guard.hung_up = true;
        co_return Err{NO_LONGER_WANTED};
    }
    Status typed = write_all(writer->get(), allow ? "\r" : "\x1b");
    if (typed) {
        timer.expires_after(timings.after_key);
        co_await timer.async_wait(use_tuple);
    }
    co_await async_hang_up(attached->child);
    guard.hung_up = true;
    co_return typed;
}

}  // namespace orvel
