#pragma once
// The live protocol session with Cua Driver.
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "common/result.hpp"

namespace orvel {

class DriverState;

class McpSession {
public:
    virtual ~McpSession() = default;
};

// Starts a session when none is live; failures are recorded in the driver status.
boost::asio::awaitable<Status> start_session(std::shared_ptr<DriverState> driver);
// Ends the driver process: up to 1.5 s to end by itself, then SIGKILL.
boost::asio::awaitable<void> end_session(std::shared_ptr<McpSession> session);

}  // namespace orvel
