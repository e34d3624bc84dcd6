#pragma once
// `claude attach` on a running agent, in a pseudo-terminal of our own.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "common/process.hpp"
#include "common/result.hpp"
#include "term/pty.hpp"

namespace orvel {

struct AttachedPty {
    Pty pty;
    proc::Child child;
};

// Checks the agent id, finds `claude` and starts `claude attach <agent>` on a new terminal
// with the login search path. Waits for that path when it is not there yet.
Result<AttachedPty> open_attach_pty(const std::string& agent, std::uint16_t cols, std::uint16_t rows);

struct AnswerTimings {
    std::chrono::milliseconds before_key{3'500};  // the agent draws its prompt first
    std::chrono::milliseconds after_key{1'500};
};

// Attaches to an agent waiting on a prompt, types Return (allow) or Escape (deny) and
// detaches. Its waits are timers, so any number may run at once; the login search path
// must be there already (async_login_path), since the attach reads it. When `wanted` says
// no by the time the key is due, it detaches without typing.
boost::asio::awaitable<Status> answer_prompt(std::string agent, bool allow, AnswerTimings timings = {},
                                             std::function<bool()> wanted = {});

}  // namespace orvel
