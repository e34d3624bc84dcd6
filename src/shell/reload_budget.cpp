#include "shell/reload_budget.hpp"

namespace orvel {

PageRecovery ReloadBudget::on_process_ended(Clock::time_point now) {
    while (!attempts_.empty() && now - attempts_.front() >= per_) attempts_.pop_front();
    if (attempts_.size() > reloads_) return PageRecovery::Leave;
    const PageRecovery recovery = attempts_.size() < reloads_ ? PageRecovery::Reload : PageRecovery::ShowFallback;
    attempts_.push_back(now);
    return recovery;
}

const char* recovery_text(PageRecovery recovery) {
    switch (recovery) {
        case PageRecovery::Reload:
            return "reloading";
        case PageRecovery::ShowFallback:
            return "showing the fallback page";
        case PageRecovery::Leave:
            break;
    }
    return "too many in a minute; left as it is";
}

}  // namespace orvel
