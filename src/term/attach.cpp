#include "term/attach.hpp"

#include <cstdlib>
#include <system_error>
#include <thread>

#include "code/claude.hpp"
#include "term/login_path.hpp"

namespace orvel {

namespace {

// Reads and forgets whatever the terminal shows, so that the agent never blocks on a
// full terminal; ends with the terminal.
void drain_pty(UniqueFd reader) {
    std::string buffer(TERM_READ_SIZE, '\0');
    while (read_some(reader.get(), buffer.data()) > 0) {
    }
}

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

Status answer_prompt(const std::string& agent, bool allow, AnswerTimings timings,
                     const std::function<bool()>& wanted) {
    auto attached = open_attach_pty(agent, 120, 40);
    if (!attached) return Err{attached.error()};
    // On a failure below the terminal closes, which hangs up the child.
    auto reader = attached->pty.clone_reader();
    if (!reader) return Err{reader.error()};
    auto writer = attached->pty.take_writer();
    if (!writer) return Err{writer.error()};
    try {
        std::thread(drain_pty, std::move(*reader)).detach();
    } catch (const std::system_error&) {
        // Without a drain the key still goes in; the agent's screen may just stall.
    }

    std::this_thread::sleep_for(timings.before_key);
    if (wanted && !wanted()) {
        hang_up(attached->child);
        return Err{NO_LONGER_WANTED};
    }
    Status typed = write_all(writer->get(), allow ? "\r" : "\x1b");
    if (typed) std::this_thread::sleep_for(timings.after_key);
    hang_up(attached->child);
    return typed;
}

}  // namespace orvel
