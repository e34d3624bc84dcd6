#pragma once
// The live protocol session with Cua Driver: one `cua-driver mcp` process
// speaking JSON-RPC, one JSON value per line, on its stdin and stdout.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/async_mutex.hpp"
#include "common/json.hpp"
#include "common/line_reader.hpp"
#include "common/process.hpp"
#include "common/result.hpp"

namespace orvel {

class DriverState;

inline constexpr std::chrono::milliseconds MCP_END_GRACE{1'500};
// A screenshot's answer is a line of a megabyte or more: read in big pieces, through a
// pipe big enough to take it whole, instead of a hundred small round trips.
inline constexpr std::size_t MCP_READ_CHUNK = 256 * 1024;
inline constexpr int MCP_PIPE_BYTES = 1024 * 1024;
// The memory of a long answer is kept for the next one up to this size (a large screen's
// picture); one beyond it, a junk line of any length, is let go once read.
inline constexpr std::size_t MCP_KEPT_LINE_BYTES = 16 * 1024 * 1024;
inline constexpr std::size_t MCP_STDERR_CHUNK = 8 * 1024;
inline constexpr std::size_t DRIVER_STDERR_CHARS = 300;

// What a reply slot carries: a result, or an error text.
struct McpReply {
    std::optional<std::string> error;
    json result;
};

// One-shot: the output reader sends at most one reply into it.
using McpReplySlot =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, McpReply)>;

// What the session shares with its output reader.
struct McpPending {
    std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<McpReplySlot>> slots;
    std::atomic<bool> alive{true};  // false once the driver's stdout has ended
};

class McpSession {
public:
    // Takes the child's stdin; the caller takes stdout and stderr for the readers.
    McpSession(boost::asio::any_io_executor ex, proc::Child child);
    // Kills the driver (SIGKILL) when it still runs.
    ~McpSession();
    McpSession(const McpSession&) = delete;
    McpSession& operator=(const McpSession&) = delete;

    bool alive() const { return pending->alive.load(std::memory_order_acquire); }

    std::string server_name;
    std::string server_version;
    std::vector<std::string> tools;

    std::shared_ptr<McpPending> pending = std::make_shared<McpPending>();
    AsyncMutex stdin_lock;
    boost::asio::posix::stream_descriptor stdin_pipe;
    AsyncMutex child_lock;
    proc::Child child;
    std::atomic<std::uint64_t> next_id{1};
    std::atomic<bool> started{false};  // the handshake is over
};

// Ends the session at once: no more requests go out, and the driver is killed (its end
// fails what is still waiting).
void kill_session(McpSession& session);

// Starts a session when none is live; failures are recorded in the driver status.
// The start runs as a task of its own: a caller cancelled while it runs stops
// waiting (operation_aborted is thrown), and the start goes on for the next caller.
boost::asio::awaitable<Status> start_session(std::shared_ptr<DriverState> driver);

// One request and its reply, failing after `limit`, which bounds the write of the request
// too. When the limit passes, the session is ended (the driver killed), so that the next
// call starts a fresh one. A cancelled caller gets operation_aborted thrown, never an
// error text.
boost::asio::awaitable<Result<json>> mcp_request(std::shared_ptr<McpSession> session, std::string method,
                                                 json params, std::chrono::milliseconds limit);
// "tools/call" with {"arguments": arguments, "name": name}.
boost::asio::awaitable<Result<json>> tools_call(std::shared_ptr<McpSession> session, std::string name,
                                                json arguments, std::chrono::milliseconds limit);
// Writes one notification line within `limit` (else the session is ended); waits for no answer.
boost::asio::awaitable<Status> mcp_notify(std::shared_ptr<McpSession> session, std::string method, json params,
                                          std::chrono::milliseconds limit);

// The text "name" of every item that has one, in order.
std::vector<std::string> tool_names(const json& items);

// Applies the reply rule to one line of the driver's stdout: the id and what
// to deliver, or nothing when the line is not a reply.
std::optional<std::pair<std::uint64_t, McpReply>> parse_reply(std::string_view line);

// How the two readers cut their stream: stdout in whole lines of any length, stderr
// keeping of each line no more than its first DRIVER_STDERR_CHARS characters take.
LineSplitter mcp_stdout_lines();
LineSplitter mcp_stderr_lines();
// Readers of the driver's stdout and stderr; each ends with its output.
boost::asio::awaitable<void> mcp_stdout_reader(boost::asio::posix::stream_descriptor out,
                                               std::shared_ptr<McpPending> pending);
boost::asio::awaitable<void> mcp_stderr_reader(boost::asio::posix::stream_descriptor err,
                                               std::weak_ptr<DriverState> driver);

// Ends the driver process: up to 1.5 s to end by itself, then SIGKILL. A write in progress
// gets the same grace, never more.
boost::asio::awaitable<void> end_session(std::shared_ptr<McpSession> session);
boost::asio::awaitable<void> end_session(std::shared_ptr<McpSession> session, std::chrono::milliseconds grace);

// At exit: kills a driver whose start is still in progress (its start then fails).
void abandon_start(DriverState& driver);
// At exit, when time is up: kills the driver last started, whatever it is doing.
void kill_driver_now(DriverState& driver);

}  // namespace orvel
