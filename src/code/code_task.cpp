#include <utility>

#include "code/code_ops.hpp"
#include "app/app.hpp"
#include "relay/op_queue.hpp"
#include "relay/relay_state.hpp"

namespace orvel {

namespace asio = boost::asio;

asio::awaitable<Result<json>> run_code_op(asio::thread_pool& blocking, std::string op, json message,
                                          CodeTimings timings, StillWanted wanted) {
    if (op == "claude") co_return co_await claude_op(blocking, message, wanted);
    if (op == "code_repos") co_return code_repos_op();
    if (op == "claude_attach") co_return co_await claude_attach_op(blocking, message, timings.terminal_settle);
    if (op == "claude_answer") co_return co_await claude_answer_op(blocking, message, timings.answer, std::move(wanted));
    if (op == "claude_transcript") co_return claude_transcript_op(message);
    co_return Err{"Unknown op " + op};
}

asio::awaitable<void> code_task(std::shared_ptr<RelayState> relay, std::uint64_t generation, std::uint64_t connection,
                                std::string op, json message) {
    if (!connection_current(*relay, generation, connection)) co_return;
    // A run outlives a blip of the link: it stays wanted, and its reply goes out on whichever
    // connection is up, while the link's generation is the one that received it. A brain that
    // never asked (another brain, address or name: the generation moved) gets nothing.
    StillWanted wanted = [relay, generation] { return generation_current(*relay, generation); };
    const json id = message.contains("id") ? message["id"] : json(nullptr);
    Result<json> result =
        co_await run_code_op(relay->app.runtime().blocking(), std::move(op), std::move(message), {}, wanted);
    send_on_generation(*relay, generation, op_reply(id, std::move(result), std::nullopt));
}

}  // namespace orvel
