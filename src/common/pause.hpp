#pragma once
// Waits without holding a runtime thread.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>

#include "common/use_tuple.hpp"

namespace orvel {

inline boost::asio::awaitable<void> pause(std::chrono::milliseconds how_long) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, how_long);
    co_await timer.async_wait(use_tuple);
}

}  // namespace orvel
