// Cua Driver's standard output through the session's line reader, with requests 0 to 7
// waiting, and every result it delivers through the readers of tool results; the same
// bytes as its standard error through the log reader. Each line is also read against the
// JSON library's own parser.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/unique_fd.hpp"
#include "driver/driver_state.hpp"
#include "driver/tools.hpp"
#include "common/text.hpp"
#include "mcp/session.hpp"

using namespace orvel;
namespace asio = boost::asio;

namespace {

constexpr std::uint64_t kWaiting = 8;

// A pipe already holding `bytes` and closed for writing; none when they do not fit.
std::optional<asio::posix::stream_descriptor> filled_pipe(asio::io_context& io, const std::uint8_t* bytes,
                                                          std::size_t size) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    int capacity = ::fcntl(write_end.get(), F_GETPIPE_SZ);
    if (size > static_cast<std::size_t>(capacity)) capacity = ::fcntl(write_end.get(), F_SETPIPE_SZ, 1 << 20);
    if (capacity < 0 || size > static_cast<std::size_t>(capacity)) return std::nullopt;
    for (std::size_t done = 0; done < size;) {
        ssize_t n = ::write(write_end.get(), bytes + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    return asio::posix::stream_descriptor(io, read_end.release());
}

void read_result(const json& result) {
    json payload = tool_result_payload(result);
    if (!payload.is_object()) std::abort();
    (void)tool_result_text(result);
    if (result.is_object() && result.contains("tools")) (void)tool_names(result["tools"]);
}

// Every line reads and writes as the JSON library's own parser and serializer would have
// it: the fast path for long strings changes nothing.
void check_line(std::string_view line) {
    json fast = parse_json(line);
    json plain = json_depth_within(line) ? json::parse(line, nullptr, false) : json(json::value_t::discarded);
    if (fast.is_discarded() != plain.is_discarded()) std::abort();
    if (!fast.is_discarded() && to_text(fast) != plain.dump(-1, ' ', false, json::error_handler_t::replace)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        check_line(text.substr(start, end - start));
        start = end + 1;
    }

    asio::io_context io;
    auto out = filled_pipe(io, data, size);
    auto err = filled_pipe(io, data, size);
    if (!out || !err) return 0;

    auto pending = std::make_shared<McpPending>();
    std::vector<std::shared_ptr<McpReplySlot>> slots;
    for (std::uint64_t id = 0; id < kWaiting; ++id) {
        slots.push_back(std::make_shared<McpReplySlot>(io, 1));
        pending->slots.emplace(id, slots.back());
    }
    auto driver = std::make_shared<DriverState>(io.get_executor(), std::nullopt);
    asio::co_spawn(io, mcp_stdout_reader(std::move(*out), pending), asio::detached);
    asio::co_spawn(io, mcp_stderr_reader(std::move(*err), driver), asio::detached);
    io.run();

    // Every request was answered or told that the driver stopped.
    if (pending->alive.load() || !pending->slots.empty()) std::abort();
    for (auto& slot : slots) {
        bool delivered = slot->try_receive([](boost::system::error_code ec, McpReply reply) {
            if (ec) std::abort();
            if (!reply.error) read_result(reply.result);
        });
        if (!delivered) std::abort();
    }
    for (const std::string& line : driver_log_tail(*driver))
        if (!is_valid_utf8(line)) std::abort();
    return 0;
}
