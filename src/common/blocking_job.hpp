#pragma once
// Work that blocks a thread, handed to the blocking pool and awaited without holding a
// runtime thread.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace orvel {

namespace detail {

std::uint64_t next_job_number();

// In an optional: what co_spawn hands back must be default-constructible.
template <class R>
boost::asio::awaitable<std::optional<Result<R>>> call_job(std::function<Result<R>()> job) {
    co_return job();
}

}  // namespace detail

// The job's result; a job that throws becomes the runtime's description of the failure.
template <class R>
boost::asio::awaitable<Result<R>> run_blocking(boost::asio::thread_pool& pool, std::function<Result<R>()> job) {
    const std::uint64_t number = detail::next_job_number();
    try {
        co_return *co_await boost::asio::co_spawn(pool, detail::call_job<R>(std::move(job)), boost::asio::use_awaitable);
    } catch (const std::exception& e) {
        co_return Err{"task " + std::to_string(number) + " panicked with message " + e.what()};
    } catch (...) {
        co_return Err{"task " + std::to_string(number) + " panicked"};
    }
}

}  // namespace orvel
