#pragma once
// The brain's operations on one connection: run one at a time, in arrival order, behind the gates.
#include <atomic>
#include <cstdint>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <optional>
#include <string_view>

#include "common/json.hpp"
#include "common/unbounded_queue.hpp"
#include "driver/ops.hpp"

namespace orvel {

class RelayState;

inline constexpr std::size_t OP_ERROR_CHARS = 500;
inline constexpr const char* SHARING_OFF_TEXT = "Sharing is turned off on this computer";
inline constexpr const char* NOT_GRANTED_TEXT = "Stopped on this computer: control has to be granted again";

bool is_input_op(std::string_view op);
bool is_code_op(std::string_view op);

// The reply for an operation: the result's keys with "id" and "ok": true, or the error, cut to
// `error_chars` characters unless none is given. Takes the result: a screenshot's picture is
// moved into the reply, not copied.
json op_reply(const json& id, OpResult result, std::optional<std::size_t> error_chars = OP_ERROR_CHARS);

// The operation task of one connection.
struct OpTask {
    std::shared_ptr<UnboundedQueue<json>> queue;
    std::shared_ptr<std::atomic<bool>> aborted;
    std::shared_ptr<boost::asio::cancellation_signal> cancel;
    boost::asio::strand<boost::asio::io_context::executor_type> strand;

    // The running operation is abandoned without a reply; the queued ones are dropped.
    void abort();
};

// The operation task of `connection`, made by the link task holding `generation`. Replies go
// out on that connection only; once it is superseded no further operation starts.
OpTask start_op_task(std::shared_ptr<RelayState> relay, std::uint64_t generation, std::uint64_t connection);

}  // namespace orvel
