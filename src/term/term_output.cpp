#include "term/term_output.hpp"

#include <algorithm>

namespace orvel {

bool TermOutput::wait_for_room(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return closed_ || out_ + bytes <= TERM_UNACKED_LIMIT; });
    return !closed_;
}

void TermOutput::sent(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    out_ += bytes;
}

void TermOutput::taken(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    out_ -= std::min(bytes, out_);
    room_.notify_all();
}

void TermOutput::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    room_.notify_all();
}

}  // namespace orvel
