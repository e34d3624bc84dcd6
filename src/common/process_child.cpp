// Waiting for, signalling and letting go of a spawned child.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "common/process.hpp"
#include "common/process_internal.hpp"

namespace orvel::proc {

namespace {

// The child keeps running; a thread waits for it so that no zombie stays behind.
void reap_in_background(int pid) noexcept {
    try {
        std::thread([pid] {
            int wstatus = 0;
            while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to spare: the child stays a zombie until this process exits.
    }
}

}  // namespace

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      pidfd_(std::move(o.pidfd_)),
      status_(std::exchange(o.status_, std::nullopt)),
      in_(std::move(o.in_)),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)) {}

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        abandon();
        pid_ = std::exchange(o.pid_, -1);
        pidfd_ = std::move(o.pidfd_);
        status_ = std::exchange(o.status_, std::nullopt);
        in_ = std::move(o.in_);
        out_ = std::move(o.out_);
        err_ = std::move(o.err_);
    }
    return *this;
}

Child::~Child() { abandon(); }

void Child::abandon() noexcept {
    if (pid_ > 0 && !try_wait()) reap_in_background(pid_);
    pid_ = -1;
    status_.reset();
    pidfd_.reset();
}

std::optional<ExitStatus> Child::reap_if_ended() {
    if (status_) return status_;
    // Never waitpid(-1) or (0): that would reap some other Child's process.
    if (pid_ <= 0) return ExitStatus{};
    int wstatus = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &wstatus, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        status_ = detail::decode_wait_status(wstatus);
    } else if (r < 0 && errno == ECHILD) {
        // Reaped behind our back (SIGCHLD ignored?): the status is lost and the
        // pid may already belong to someone else, so treat it as ended.
        status_ = ExitStatus{};
    }
    return status_;
}

Status Child::kill(int sig) {
    std::lock_guard lock(mu_);
    if (pid_ <= 0 || status_) return Err{os_error_text(ESRCH)};
#ifdef SYS_pidfd_send_signal
    if (pidfd_) {
        if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), sig, nullptr, 0) == 0) return ok_status();
        return Err{os_error_text(errno)};
    }
#endif
    // Not reaped (checked under the lock every reap takes), so the pid is still ours.
    if (::kill(pid_, sig) == 0) return ok_status();
    return Err{os_error_text(errno)};
}

Status Child::kill_group(int sig) {
    std::lock_guard lock(mu_);
    // Unreaped, the leader keeps its pid, and so the group's id, from being reused.
    if (pid_ <= 0 || status_) return Err{os_error_text(ESRCH)};
    if (::kill(-pid_, sig) == 0) return ok_status();
    return Err{os_error_text(errno)};
}

std::optional<ExitStatus> Child::try_wait() {
    std::lock_guard lock(mu_);
    return reap_if_ended();
}

bool Child::has_ended() {
    std::lock_guard lock(mu_);
    if (status_ || pid_ <= 0) return true;
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    // si_pid stays 0 while it runs; ECHILD: reaped elsewhere, so gone.
    return r < 0 ? errno == ECHILD : info.si_pid != 0;
}

ExitStatus Child::wait() {
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (auto s = reap_if_ended()) return *s;
        }
        // Wait for the end without reaping: the reap itself happens under the
        // lock above, and kill() from another thread is not held up meanwhile.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno != EINTR &&
            errno != ECHILD)
            return ExitStatus{};
    }
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto delay = std::chrono::milliseconds(1);
    for (;;) {
        if (auto s = try_wait()) return s;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) return std::nullopt;
        if (pidfd_) {
            // Readable once the process has ended; the reap happens in try_wait.
            pollfd ended{pidfd_.get(), POLLIN, 0};
            (void)::poll(&ended, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000)));
            continue;
        }
        std::this_thread::sleep_for(std::min(delay, left));
        delay = std::min(delay * 2, std::chrono::milliseconds(50));
    }
}

boost::asio::awaitable<ExitStatus> Child::async_wait() {
    namespace asio = boost::asio;
    if (auto s = try_wait()) co_return *s;
    auto ex = co_await asio::this_coro::executor;

    if (pidfd_) {
        // A duplicate, because the descriptor object closes what it holds.
        int fd = ::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 0);
        if (fd >= 0) {
            asio::posix::stream_descriptor exited(ex);
            boost::system::error_code ec;
            exited.assign(fd, ec);
            if (!ec) {
                // A pidfd turns readable when the process ends. Starting a wait
                // re-arms the reactor, so an end that came before is not missed.
                for (;;) {
                    co_await exited.async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
                    if (auto s = try_wait()) co_return *s;
                }
            }
            ::close(fd);
        }
    }

    // No pidfd: poll, backing off to 50 ms.
    asio::steady_timer timer(ex);
    auto delay = std::chrono::milliseconds(1);
    for (;;) {
        timer.expires_after(delay);
        co_await timer.async_wait(asio::use_awaitable);
        if (auto s = try_wait()) co_return *s;
        delay = std::min(delay * 2, std::chrono::milliseconds(50));
    }
}

}  // namespace orvel::proc
