#pragma once
// The brain's computer operations, each carried out as a Cua Driver tool call.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <memory>

#include "common/json.hpp"
#include "common/result.hpp"
#include "driver/driver_state.hpp"

namespace orvel {

class App;

// An object whose keys go into the reply, or an error text.
using OpResult = Result<json>;

// Runs one operation message; `blocking` takes the screenshot work.
boost::asio::awaitable<OpResult> run_op(std::shared_ptr<DriverState> driver, boost::asio::thread_pool& blocking,
                                        json msg);
// The same with the application's driver state and blocking pool.
boost::asio::awaitable<OpResult> run_op(App& app, json msg);

// Halves away from zero.
double round_coordinate(double value);

}  // namespace orvel
