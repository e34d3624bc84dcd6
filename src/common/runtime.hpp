#pragma once
// The asynchronous runtime (one io_context run by a few worker threads) and the
// blocking pool for work that would hold a runtime thread.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>
#include <vector>

namespace orvel {

class Runtime {
public:
    explicit Runtime(unsigned workers = 3, unsigned blocking_threads = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io() { return io_; }
    boost::asio::any_io_executor executor() { return io_.get_executor(); }
    boost::asio::thread_pool& blocking() { return blocking_; }

    // Starts a task on the runtime without waiting for it.
    template <class T>
    void spawn(boost::asio::awaitable<T> task) {
        boost::asio::co_spawn(io_, std::move(task), boost::asio::detached);
    }

    // Runs a task to completion, blocking the calling thread (never a runtime thread).
    template <class T>
    T block_on(boost::asio::awaitable<T> task) {
        return boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future).get();
    }

    // Stops the workers; pending tasks are abandoned.
    void stop();

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    boost::asio::thread_pool blocking_;
    std::vector<std::thread> threads_;
};

}  // namespace orvel
