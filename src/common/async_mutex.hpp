#pragma once
// A mutex for coroutines: waiting for it suspends the task instead of blocking a thread.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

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

private:
    void unlock() {
        slots_.try_receive([](boost::system::error_code) {});
    }

    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> slots_;
};

}  // namespace orvel
