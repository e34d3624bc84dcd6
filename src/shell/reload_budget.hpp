#pragma once
// What a window does when the process behind its page ends. Counting the reloads and
// fallbacks of the last minute: under the limit the page is reloaded, at the limit the
// fallback page is shown, past it the window is left alone, so that a page that keeps
// ending its process never makes a busy loop.
#include <chrono>
#include <cstddef>
#include <deque>

namespace orvel {

enum class PageRecovery { Reload, ShowFallback, Leave };

class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReloadBudget(std::size_t reloads = 3, Clock::duration per = std::chrono::seconds(60))
        : reloads_(reloads), per_(per) {}

    // The page's process ended at `now`: what to do about it.
    PageRecovery on_process_ended(Clock::time_point now);

private:
    std::size_t reloads_;
    Clock::duration per_;
    std::deque<Clock::time_point> attempts_;  // reloads and fallbacks within the last `per_`
};

// The line's last part for standard error, e.g. "reloading".
const char* recovery_text(PageRecovery recovery);

}  // namespace orvel
