#include "term/term_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "common/process.hpp"

namespace orvel {

namespace {

// How often a writer waiting on a full terminal checks that it was closed.
constexpr int CLOSED_CHECK_MS = 100;

}  // namespace

Result<std::shared_ptr<TermInput>> TermInput::start(UniqueFd fd) {
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return Err{proc::os_error_text(errno)};
    auto input = std::make_shared<TermInput>(std::move(fd));
    try {
        std::thread([input] { input->run(); }).detach();
    } catch (const std::system_error& e) {
        return Err{std::string("couldn't start the terminal's writer: ") + e.what()};
    }
    return input;
}

Status TermInput::write(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (failed_) return Err{*failed_};
    if (bytes.empty()) return ok_status();
    if (queued_ + in_flight_ >= TERM_INPUT_LIMIT) return Err{TERMINAL_NOT_READING};
    queued_ += bytes.size();
    // Keystrokes join the last chunk; a paste fills chunks of its own.
    while (!bytes.empty()) {
        if (chunks_.empty() || chunks_.back().size() >= TERM_INPUT_CHUNK) chunks_.emplace_back();
        std::string& last = chunks_.back();
        std::size_t take = std::min(bytes.size(), TERM_INPUT_CHUNK - last.size());
        last.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
    }
    wake_.notify_one();
    return ok_status();
}

void TermInput::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_.notify_one();
}

void TermInput::run() {
    std::string chunk;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            in_flight_ = 0;
            wake_.wait(lock, [&] { return closed_ || !chunks_.empty(); });
            if (closed_) return;
            chunk = std::move(chunks_.front());
            chunks_.pop_front();
            queued_ -= chunk.size();
            in_flight_ = chunk.size();
        }
        std::string_view rest = chunk;
        while (!rest.empty()) {
            ssize_t n = ::write(fd_.get(), rest.data(), rest.size());
            if (n > 0) {
                rest.remove_prefix(static_cast<std::size_t>(n));
                std::lock_guard lock(mutex_);
                in_flight_ = rest.size();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                {
                    std::lock_guard lock(mutex_);
                    if (closed_) return;
                }
                pollfd room{fd_.get(), POLLOUT, 0};
                (void)::poll(&room, 1, CLOSED_CHECK_MS);
                continue;
            }
            std::lock_guard lock(mutex_);
            failed_ = proc::os_error_text(n < 0 ? errno : EIO);
            chunks_.clear();
            queued_ = 0;
            in_flight_ = 0;
            return;
        }
    }
}

}  // namespace orvel
