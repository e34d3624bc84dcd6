#pragma once
// Awaits an asynchronous operation without throwing: the result is a tuple of its error
// code and values.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvel {

inline constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace orvel
