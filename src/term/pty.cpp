#include "term/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <thread>

namespace orvel {

namespace {

Err os_err(int errnum) { return Err{proc::os_error_text(errnum)}; }

winsize window_size(std::uint16_t cols, std::uint16_t rows) {
    winsize size{};
    size.ws_col = std::max(cols, MIN_TERM_COLS);
    size.ws_row = std::max(rows, MIN_TERM_ROWS);
    return size;
}

Result<UniqueFd> duplicate(const UniqueFd& fd) {
    int copy = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return os_err(errno);
    return UniqueFd(copy);
}

}  // namespace

Result<Pty> Pty::open(std::uint16_t cols, std::uint16_t rows) {
    Pty pty;
    pty.master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pty.master_) return os_err(errno);
    if (::grantpt(pty.master_.get()) != 0 || ::unlockpt(pty.master_.get()) != 0) return os_err(errno);
    char name[128];
    if (int rc = ::ptsname_r(pty.master_.get(), name, sizeof name)) return os_err(rc);
    pty.slave_path_ = name;
    // Held until the spawn, so that the terminal side is never without an owner before it.
    pty.slave_.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pty.slave_) return os_err(errno);
    if (Status sized = pty.resize(cols, rows); !sized) return Err{sized.error()};
    return pty;
}

Result<proc::Child> Pty::spawn(proc::Command cmd) {
    cmd.terminal = slave_path_;
    auto child = proc::spawn(cmd);
    // Only the child keeps the terminal side open, so the master sees the end once it is gone.
    slave_.reset();
    return child;
}

Result<UniqueFd> Pty::clone_reader() const { return duplicate(master_); }
Result<UniqueFd> Pty::take_writer() const { return duplicate(master_); }

Status Pty::resize(std::uint16_t cols, std::uint16_t rows) const {
    winsize size = window_size(cols, rows);
    if (::ioctl(master_.get(), TIOCSWINSZ, &size) != 0) return os_err(errno);
    return ok_status();
}

namespace {

// The reader, the writer and the master share one open file: when one side is made
// non-blocking, so is the other, and its calls wait here instead.
void wait_until_ready(int fd, short events) {
    pollfd ready{fd, events, 0};
    (void)::poll(&ready, 1, -1);
}

}  // namespace

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                wait_until_ready(fd, POLLOUT);
                continue;
            }
            return os_err(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
}

std::size_t read_some(int fd, char* buffer) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, TERM_READ_SIZE);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_until_ready(fd, POLLIN);
            continue;
        }
        if (errno != EINTR) return 0;
    }
}

std::size_t read_coalesced(int fd, char* buffer) {
    std::size_t n = read_some(fd, buffer);
    while (n > 0 && n < TERM_READ_SIZE) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) break;
        ssize_t more = ::read(fd, buffer + n, TERM_READ_SIZE - n);
        if (more < 0 && errno == EINTR) continue;
        if (more <= 0) break;  // the end or a failure: the next read_some tells
        n += static_cast<std::size_t>(more);
    }
    return n;
}

namespace {

constexpr std::chrono::milliseconds HANG_UP_CHECK{50};
constexpr int HANG_UP_CHECKS = 5;

}  // namespace

void hang_up(proc::Child& child) { hang_up_all({&child}); }

void hang_up_all(const std::vector<proc::Child*>& children) {
    std::vector<proc::Child*> left;
    for (proc::Child* child : children) {
        if (child->kill(SIGHUP))
            left.push_back(child);
        else
            (void)child->try_wait();  // already gone: reap it
    }
    for (int check = 0; check < HANG_UP_CHECKS && !left.empty(); ++check) {
        if (check > 0) std::this_thread::sleep_for(HANG_UP_CHECK);
        std::erase_if(left, [](proc::Child* child) { return child->try_wait().has_value(); });
    }
    for (proc::Child* child : left) (void)child->kill(SIGKILL);
    for (proc::Child* child : left) child->wait();
}

boost::asio::awaitable<void> async_hang_up(proc::Child& child) {
    namespace asio = boost::asio;
    using namespace asio::experimental::awaitable_operators;
    if (!child.kill(SIGHUP)) {
        (void)child.try_wait();  // already gone: reap it
        co_return;
    }
    asio::steady_timer grace(co_await asio::this_coro::executor, HANG_UP_CHECK * (HANG_UP_CHECKS - 1));
    auto first = co_await (child.async_wait() || grace.async_wait(asio::use_awaitable));
    if (first.index() == 0) co_return;
    (void)child.kill(SIGKILL);
    (void)co_await child.async_wait();
}

}  // namespace orvel
