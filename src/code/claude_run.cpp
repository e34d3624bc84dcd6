// The "claude" op: runs `claude` with an allowed argument list and reports how it ended.
#include <boost/asio/this_coro.hpp>

#include "code/claude.hpp"
#include "code/code_ops.hpp"
#include "common/process.hpp"
#include "common/text.hpp"
#include "term/login_path.hpp"

namespace orvel {

boost::asio::awaitable<Result<json>> claude_op(boost::asio::thread_pool& blocking, const json& message,
                                               const StillWanted& wanted) {
    auto args_it = message.find("args");
    std::vector<std::string> args = args_it == message.end() ? std::vector<std::string>{} : string_args(*args_it);
    if (auto refusal = claude_args_refusal(args)) co_return Err{*refusal};
    const std::chrono::seconds limit = claude_limit(message);
    auto cwd = resolve_cwd(message);
    if (!cwd) co_return Err{cwd.error()};
    std::optional<std::string> program = find_claude();
    if (!program) co_return Err{CLAUDE_NOT_INSTALLED + " (" + CLAUDE_DOWNLOAD_ADDRESS + ")"};

    proc::Command cmd{.program = *program, .args = std::move(args)};
    if (*cwd) cmd.cwd = **cwd;
    cmd.env_set["PATH"] = co_await async_login_path(blocking);
    // The first run may have waited for the login shell: the brain may be gone meanwhile.
    if (wanted && !wanted()) co_return Err{NO_LONGER_WANTED};
    cmd.in = proc::Stdio::Null;
    auto run = co_await proc::async_run_capture(std::move(cmd), limit);
    if (!run) co_return Err{run.error()};
    if (!*run) co_return Err{"Claude Code didn't answer in time"};
    const proc::Output& output = **run;
    // An end by a signal has no exit code of its own.
    int code = output.status.signal != 0 ? 1 : output.status.code;
    co_return json{{"code", code}, {"stderr", utf8_lossy(output.err)}, {"stdout", utf8_lossy(output.out)}};
}

}  // namespace orvel
