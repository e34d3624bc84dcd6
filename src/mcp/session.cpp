#include "mcp/session.hpp"

#include "driver/driver_state.hpp"

namespace orvel {

// The driver protocol comes with driver support; until then no session ever starts.
boost::asio::awaitable<Status> start_session(std::shared_ptr<DriverState>) {
    co_return Err{"Cua Driver isn't supported in this build yet"};
}

boost::asio::awaitable<void> end_session(std::shared_ptr<McpSession>) { co_return; }

}  // namespace orvel
