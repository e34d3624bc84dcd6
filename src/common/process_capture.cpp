// Running a child to its end with stdout and stderr collected.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "common/process.hpp"
#include "common/use_tuple.hpp"

namespace orvel::proc {

namespace {

namespace asio = boost::asio;

constexpr size_t kChunk = 64 * 1024;

// Out and err are always piped; a piped stdin is closed at once, since nobody
// here writes to it and the child would otherwise wait for input forever.
Result<Child> spawn_for_capture(Command& cmd) {
    cmd.out = Stdio::Pipe;
    cmd.err = Stdio::Pipe;
    auto child = spawn(cmd);
    if (child) child->stdin_fd().reset();
    return child;
}

std::string error_text(const boost::system::error_code& ec) {
    if (ec.category() == boost::system::system_category()) return os_error_text(ec.value());
    return ec.message();
}

asio::awaitable<boost::system::error_code> read_to_end(asio::posix::stream_descriptor& from, std::string& into) {
    std::string chunk(kChunk, '\0');
    for (;;) {
        auto [ec, n] = co_await from.async_read_some(asio::buffer(chunk), use_tuple);
        into.append(chunk.data(), n);
        if (ec == asio::error::eof) co_return boost::system::error_code{};
        if (ec) co_return ec;
    }
}

// Hands a pipe end over to a descriptor object on ex.
Result<asio::posix::stream_descriptor> adopt(const asio::any_io_executor& ex, UniqueFd& fd) {
    asio::posix::stream_descriptor d(ex);
    boost::system::error_code ec;
    d.assign(fd.get(), ec);
    if (ec) return Err{error_text(ec)};  // fd stays with the UniqueFd and closes with it
    fd.release();
    return d;
}

// Once a child has exited, what it wrote is in the pipes already: this long is enough to
// read it, while a job it left behind may hold them open for good.
constexpr std::chrono::milliseconds EXIT_DRAIN{100};
// How often the child's exit is checked while its pipes stay open.
constexpr std::chrono::milliseconds EXIT_CHECK{20};

// Reads both pipes to their end, at once, until `deadline` when one is given. With
// `until_exit`, reading also stops a short drain after the child has exited. False when
// the deadline passed first.
Result<bool> drain_pipes(Child& child, Output& into, std::optional<std::chrono::steady_clock::time_point> deadline,
                         bool until_exit = false) {
    using Clock = std::chrono::steady_clock;
    pollfd fds[2] = {{child.stdout_fd().get(), POLLIN, 0}, {child.stderr_fd().get(), POLLIN, 0}};
    std::string* sinks[2] = {&into.out, &into.err};
    int open_streams = 2;
    std::optional<Clock::time_point> drained_by;  // set once the child has exited
    std::string chunk(kChunk, '\0');
    while (open_streams > 0) {
        const auto now = Clock::now();
        if (drained_by && now >= *drained_by) return true;
        std::optional<Clock::time_point> until = deadline;
        if (drained_by && (!until || *drained_by < *until)) until = drained_by;
        int timeout = -1;
        if (until) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now);
            if (left.count() <= 0) return false;
            timeout = static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
        }
        if (until_exit && !drained_by) timeout = timeout < 0 ? EXIT_CHECK.count() : std::min<int>(timeout, EXIT_CHECK.count());
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Err{os_error_text(errno)};
        }
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, chunk.data(), chunk.size());
            if (n > 0) {
                sinks[i]->append(chunk.data(), static_cast<size_t>(n));
            } else if (n == 0) {
                fds[i].fd = -1;  // poll skips negative entries
                --open_streams;
            } else if (errno != EINTR && errno != EAGAIN) {
                return Err{os_error_text(errno)};
            }
        }
        if (until_exit && !drained_by && child.has_ended()) drained_by = Clock::now() + EXIT_DRAIN;
    }
    return true;
}

// Both pipes to their end, then the exit.
asio::awaitable<std::optional<Result<Output>>> collect(Child& child) {
    using namespace asio::experimental::awaitable_operators;
    auto ex = co_await asio::this_coro::executor;
    auto out = adopt(ex, child.stdout_fd());
    if (!out) co_return Err{out.error()};
    auto err = adopt(ex, child.stderr_fd());
    if (!err) co_return Err{err.error()};

    Output result;
    // Both at once: a child blocked writing one pipe never gets to close the other.
    auto [out_ec, err_ec] = co_await (read_to_end(*out, result.out) && read_to_end(*err, result.err));
    if (out_ec) co_return Err{error_text(out_ec)};
    if (err_ec) co_return Err{error_text(err_ec)};
    result.status = co_await child.async_wait();
    co_return result;
}

}  // namespace

Result<Output> run_capture(Command cmd) {
    auto spawned = spawn_for_capture(cmd);
    if (!spawned) return Err{spawned.error()};
    Output result;
    if (auto drained = drain_pipes(*spawned, result, std::nullopt); !drained) return Err{drained.error()};
    result.status = spawned->wait();
    return result;
}

Result<std::optional<Output>> run_capture_in_session(Command cmd, std::chrono::milliseconds limit) {
    cmd.new_session = true;
    auto spawned = spawn_for_capture(cmd);
    if (!spawned) return Err{spawned.error()};
    Child& child = *spawned;
    const auto deadline = std::chrono::steady_clock::now() + limit;

    Output result;
    auto drained = drain_pipes(child, result, deadline, true);
    if (!drained) {
        (void)child.kill_group(SIGKILL);
        return Err{drained.error()};
    }
    // Unreaped until the group is killed, so that its id still names this group.
    bool ended = *drained && child.has_ended();
    while (*drained && !ended && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(EXIT_CHECK);
        ended = child.has_ended();
    }
    // Whatever it started goes too: a job left behind, or everything when the limit passed.
    (void)child.kill_group(SIGKILL);
    // Reaped when the Child is dropped.
    if (!ended) return std::optional<Output>{};
    result.status = child.wait();
    return std::optional<Output>{std::move(result)};
}

asio::awaitable<Result<Output>> async_run_capture(Command cmd) {
    auto spawned = spawn_for_capture(cmd);
    if (!spawned) co_return Err{spawned.error()};
    co_return *co_await collect(*spawned);
}

asio::awaitable<Result<std::optional<Output>>> async_run_capture(Command cmd, std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    auto spawned = spawn_for_capture(cmd);
    if (!spawned) co_return Err{spawned.error()};
    asio::steady_timer limit_timer(co_await asio::this_coro::executor, limit);
    // The loser is cancelled: a late child keeps running and is reaped when `spawned` goes.
    auto first = co_await (collect(*spawned) || limit_timer.async_wait(asio::use_awaitable));
    if (first.index() == 1) co_return std::optional<Output>{};
    Result<Output>& done = *std::get<0>(first);
    if (!done) co_return Err{done.error()};
    co_return std::optional<Output>{std::move(*done)};
}

}  // namespace orvel::proc
