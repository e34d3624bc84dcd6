#pragma once
// An unbounded multi-producer queue with one asynchronous consumer.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "common/use_tuple.hpp"

namespace orvel {

// Always owned by a shared_ptr: a wake-up holds a weak handle to it.
template <class T>
class UnboundedQueue : public std::enable_shared_from_this<UnboundedQueue<T>> {
public:
    explicit UnboundedQueue(boost::asio::any_io_executor ex) : ex_(ex), bell_(ex, 1) {}

    // False once the queue is closed: the item is dropped.
    bool push(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            items_.push_back(std::move(item));
        }
        wake();
        return true;
    }

    // What is queued stays to be taken; nothing more is accepted.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake();
    }

    // The next item; none once the queue is closed and empty.
    boost::asio::awaitable<std::optional<T>> pop() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (!items_.empty()) {
                    T item = std::move(items_.front());
                    items_.pop_front();
                    co_return item;
                }
                if (closed_) co_return std::nullopt;
                waiting_ = true;
            }
            auto [ec] = co_await bell_.async_receive(use_tuple);
            if (ec) co_return std::nullopt;
        }
    }

private:
    // The bell is rung from a posted handler, never from the caller's stack: a
    // producer may be dropped while the runtime tears the waiting consumer down,
    // and touching the channel then would re-enter it. Posted work is never run
    // once the runtime is shutting down.
    void wake() {
        {
            std::lock_guard lock(mutex_);
            if (!waiting_) return;
            waiting_ = false;
        }
        boost::asio::post(ex_, [weak = this->weak_from_this()] {
            if (auto self = weak.lock()) (void)self->bell_.try_send(boost::system::error_code{});
        });
    }

    boost::asio::any_io_executor ex_;
    std::mutex mutex_;
    std::deque<T> items_;
    bool closed_ = false;
    bool waiting_ = false;  // the consumer is (about to be) parked on the bell
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> bell_;
};

}  // namespace orvel
