#pragma once
// The brain's Claude Code operations. Each runs in a task of its own beside the
// operation queue and answers the brain itself.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "term/attach.hpp"

namespace orvel {

class RelayState;

inline constexpr std::size_t TRANSCRIPT_TAIL_BYTES = 600'000;

// Timings the tests shorten.
struct CodeTimings {
    // A terminal emulator keeps running: one still running after this has opened.
    std::chrono::milliseconds terminal_settle{1'000};
    AnswerTimings answer{};
};

// Whether an op may still act: false once the link that asked for it has moved on.
using StillWanted = std::function<bool()>;

// One op by name; its result object or its error text.
boost::asio::awaitable<Result<json>> run_code_op(boost::asio::thread_pool& blocking, std::string op, json message,
                                                 CodeTimings timings = {}, StillWanted wanted = {});

// Runs one op received on `connection` of the link task holding `generation`, and sends its
// reply (the error text whole) on whichever connection of that generation is up: a reconnect to
// the same brain keeps it. Once the generation has moved the op starts nothing more and its
// reply is dropped.
boost::asio::awaitable<void> code_task(std::shared_ptr<RelayState> relay, std::uint64_t generation,
                                       std::uint64_t connection, std::string op, json message);

// The ops, one by one.
boost::asio::awaitable<Result<json>> claude_op(boost::asio::thread_pool& blocking, const json& message,
                                               const StillWanted& wanted);
json code_repos_op();
boost::asio::awaitable<Result<json>> claude_attach_op(boost::asio::thread_pool& blocking, const json& message,
                                                      std::chrono::milliseconds settle);
boost::asio::awaitable<Result<json>> claude_answer_op(boost::asio::thread_pool& blocking, const json& message,
                                                      AnswerTimings timings, StillWanted wanted);
Result<json> claude_transcript_op(const json& message);

// The text of a transcript from its last bytes: `tail` is the end of a file of `size`
// bytes. When the file was cut, the partial first line goes.
std::string transcript_text(std::string_view tail, std::uint64_t size);

}  // namespace orvel
