#pragma once
// Page input to one agent terminal: queued by the caller without waiting, written in order by
// a thread of its own, so that an agent that stops reading never holds up the main thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace orvel {

// Input the agent has not read yet: once this much waits, a write is refused. A single write
// may be larger: it is queued whole, in chunks.
inline constexpr std::size_t TERM_INPUT_LIMIT = 1024 * 1024;
inline constexpr std::size_t TERM_INPUT_CHUNK = 64 * 1024;
inline constexpr const char* TERMINAL_NOT_READING = "The agent isn't reading its input";

class TermInput {
public:
    // Starts the writer on `fd`, made non-blocking (and with it the terminal's reader,
    // which shares its open file: read_some waits for that).
    static Result<std::shared_ptr<TermInput>> start(UniqueFd fd);
    explicit TermInput(UniqueFd fd) : fd_(std::move(fd)) {}  // through start() only

    // Queues `bytes` behind everything queued before; refused whole while TERM_INPUT_LIMIT
    // or more waits unread, or with the error that stopped the writer.
    Status write(std::string_view bytes);
    // The writer stops soon after, dropping what is left.
    void close();

private:
    void run();

    UniqueFd fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> chunks_;  // each at most TERM_INPUT_CHUNK
    std::size_t queued_ = 0;          // bytes in chunks_
    std::size_t in_flight_ = 0;       // taken by the writer, not yet written
    bool closed_ = false;
    std::optional<std::string> failed_;
};

}  // namespace orvel
