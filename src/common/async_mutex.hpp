#pragma once
// A mutex for coroutines: waiting for it suspends the task instead of blocking a thread.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>

namespace orvel {

class AsyncMutex {
public:
    explicit AsyncMutex(boost::asio::any_io_executor ex) : slots_(ex, 1) {}

    // Releases the mutex when destroyed.
    class Guard {
    public:
        explicit Guard(AsyncMutex* m) : m_(m) {}
        Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (m_) m_->unlock();
        }

    private:
        AsyncMutex* m_;
    };

    // Waiters are served in arrival order: the one-slot channel queues senders. It is the
    // concurrent kind, because tasks on several runtime threads take the same mutex.
    boost::asio::awaitable<Guard> lock() {
        co_await slots_.async_send(boost::system::error_code{}, boost::asio::use_awaitable);
        co_return Guard(this);
    }

    // The same, giving up at `deadline`: none then. The race runs on a strand of its own:
    // its two sides completing at once on two runtime threads freed the group's state
    // while the other side still used it.
    boost::asio::awaitable<std::optional<Guard>> lock_until(std::chrono::steady_clock::time_point deadline) {
        auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
        co_return co_await boost::asio::co_spawn(strand, race_for_lock(deadline), boost::asio::use_awaitable);
    }

private:
    boost::asio::awaitable<std::optional<Guard>> race_for_lock(std::chrono::steady_clock::time_point deadline) {
        using namespace boost::asio::experimental::awaitable_operators;
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
        auto first = co_await (lock() || timer.async_wait(boost::asio::use_awaitable));
        if (first.index() != 0) co_return std::nullopt;
        co_return std::optional<Guard>(std::move(std::get<0>(first)));
    }

    void unlock() {
        slots_.try_receive([](boost::system::error_code) {});
    }

    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> slots_;
};

}  // namespace orvel
