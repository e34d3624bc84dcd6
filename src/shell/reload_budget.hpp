#pragma once
// What a window does when the process behind its page ends. Counting the reloads and
// give-ups of the last minute: under the limit the page is reloaded, at the limit the
// window gives up on its page, past it the window is left alone, so that a page that
// keeps ending its process never makes a busy loop.
#include <chrono>
#include <cstddef>
#include <deque>

namespace orvel {

enum class PageRecovery { Reload, GiveUp, Leave };

class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReloadBudget(std::size_t reloads = 3, Clock::duration per = std::chrono::seconds(60))
        : reloads_(reloads), per_(per) {}

    // The page's process ended at `now`: what to do about it.
    PageRecovery on_process_ended(Clock::time_point now);
    // The user asked for the page again: the count starts over.
    void reset() { attempts_.clear(); }

private:
    std::size_t reloads_;
    Clock::duration per_;
    std::deque<Clock::time_point> attempts_;  // reloads and give-ups within the last `per_`
};

// The line's last part for standard error, e.g. "reloading". A window gives up by closing
// (`closes`) or by showing that it stopped working.
const char* recovery_text(PageRecovery recovery, bool closes);

}  // namespace orvel
