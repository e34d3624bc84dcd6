#include "relay/op_queue.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "code/code_ops.hpp"
#include "common/text.hpp"
#include "app/app.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"

namespace orvel {

namespace asio = boost::asio;

bool is_input_op(std::string_view op) {
    for (std::string_view name : {"key", "move", "drag", "type", "click", "scroll", "clipboard_write"})
        if (op == name) return true;
    return false;
}

bool is_code_op(std::string_view op) {
    for (std::string_view name : {"claude", "code_repos", "claude_attach", "claude_answer", "claude_transcript"})
        if (op == name) return true;
    return false;
}

json op_reply(const json& id, OpResult result, std::optional<std::size_t> error_chars) {
    if (!result) {
        std::string error = utf8_lossy(result.error());
        if (error_chars) error = cut_chars(error, *error_chars);
        return json{{"error", std::move(error)}, {"id", id}, {"ok", false}};
    }
    json reply = result->is_object() ? std::move(*result) : json::object();
    reply["id"] = id;
    reply["ok"] = true;
    return reply;
}

namespace {

json failure(const json& id, const char* text) { return op_reply(id, Err{text}); }

asio::awaitable<void> op_task(std::shared_ptr<RelayState> relay, std::shared_ptr<UnboundedQueue<json>> queue,
                              std::shared_ptr<std::atomic<bool>> aborted, std::uint64_t generation,
                              std::uint64_t connection) {
    while (auto message = co_await queue->pop()) {
        if (aborted->load()) co_return;
        // Queued on a connection that has been superseded: its brain may be gone, and the
        // brain that is current never asked for it.
        if (!connection_current(*relay, generation, connection)) co_return;
        const json id = message->is_object() && message->contains("id") ? (*message)["id"] : json(nullptr);
        auto op_it = message->is_object() ? message->find("op") : message->end();
        const std::string op = message->is_object() && op_it != message->end() && op_it->is_string()
                                   ? op_it->get<std::string>()
                                   : "";
        if (!settings_snapshot(*relay->store).sharing) {
            send_on_connection(*relay, connection, failure(id, SHARING_OFF_TEXT));
            continue;
        }
        if (is_code_op(op)) {
            // Beside the queue: the next operation does not wait for it.
            relay->app.runtime().spawn(code_task(relay, generation, connection, op, std::move(*message)));
            continue;
        }
        if (is_input_op(op) && !current_activity(*relay)) {
            send_on_connection(*relay, connection, failure(id, NOT_GRANTED_TEXT));
            continue;
        }
        OpResult result = co_await run_op(relay->driver, relay->app.runtime().blocking(), std::move(*message));
        if (aborted->load()) co_return;
        send_on_connection(*relay, connection, op_reply(id, std::move(result)));
    }
}

}  // namespace

OpTask start_op_task(std::shared_ptr<RelayState> relay, std::uint64_t generation, std::uint64_t connection) {
    auto strand = asio::make_strand(relay->app.runtime().io());
    OpTask task{std::make_shared<UnboundedQueue<json>>(strand), std::make_shared<std::atomic<bool>>(false),
                std::make_shared<asio::cancellation_signal>(), strand};
    // The completion handler keeps the signal alive as long as the task can use its slot.
    asio::co_spawn(strand, op_task(std::move(relay), task.queue, task.aborted, generation, connection),
                   asio::bind_cancellation_slot(task.cancel->slot(), [cancel = task.cancel](std::exception_ptr) {}));
    return task;
}

void OpTask::abort() {
    aborted->store(true);
    queue->close();
    // The signal belongs to the task's strand: emit it there.
    asio::post(strand, [cancel = cancel] { cancel->emit(asio::cancellation_type::terminal); });
}

}  // namespace orvel
