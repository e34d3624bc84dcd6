// A text frame of the brain on the computer link, as the link's dispatcher takes it.
// An operation goes on as the operation task runs it: its fields are read into the
// driver's tool arguments (no driver is installed here, so the tool call itself fails)
// and its reply is built; the reply must always be JSON the brain can read back.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "driver/driver_state.hpp"
#include "driver/ops.hpp"
#include "relay/link_frame.hpp"
#include "relay/op_queue.hpp"
#include "relay/relay_state.hpp"

using namespace orvel;
namespace asio = boost::asio;

namespace {

struct Driverless {
    asio::io_context io;
    asio::thread_pool blocking{1};
    std::shared_ptr<DriverState> driver;

    Driverless() : driver(std::make_shared<DriverState>(io.get_executor(), std::nullopt)) {
        driver->discovery = DiscoveryEnv{std::nullopt, std::nullopt, {}};  // nowhere to find one
    }

    OpResult run(json message) {
        std::optional<OpResult> result;
        asio::co_spawn(io, run_into(result, driver, blocking, std::move(message)), [](std::exception_ptr e) {
            if (e) std::rethrow_exception(e);
        });
        io.restart();
        io.run();
        if (!result) std::abort();
        return std::move(*result);
    }

    static asio::awaitable<void> run_into(std::optional<OpResult>& result, std::shared_ptr<DriverState> driver,
                                          asio::thread_pool& blocking, json message) {
        result = co_await run_op(std::move(driver), blocking, std::move(message));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Driverless* driverless = new Driverless();
    LinkFrame frame = read_link_frame(std::string_view(reinterpret_cast<const char*>(data), size));
    switch (frame.kind) {
        case LinkFrame::Kind::Operation: {
            const json id = frame.message["id"];
            const std::string* op = text_member(frame.message, "op");
            OpResult result = Err{"not run"};
            if (!op || !is_code_op(*op)) {
                (void)is_input_op(op ? *op : "");
                result = driverless->run(std::move(frame.message));
            }
            const json reply = op_reply(id, result);
            const json back = parse_json(to_text(reply));
            if (!back.is_object() || back["id"] != id) std::abort();
            break;
        }
        case LinkFrame::Kind::Ask:
        case LinkFrame::Kind::Activity: (void)activity_kind(frame.message); break;
        case LinkFrame::Kind::Ping:
        case LinkFrame::Kind::Ignored: break;
    }
    return 0;
}
