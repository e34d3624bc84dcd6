#include "shell/reload_budget.hpp"

namespace orvel {

PageRecovery ReloadBudget::on_process_ended(Clock::time_point now) {
    while (!attempts_.empty() && now - attempts_.front() >= per_) attempts_.pop_front();
    if (attempts_.size() > reloads_) return PageRecovery::Leave;
    const PageRecovery recovery = attempts_.size() < reloads_ ? PageRecovery::Reload : PageRecovery::GiveUp;
    attempts_.push_back(now);
    return recovery;
}

const char* recovery_text(PageRecovery recovery, bool closes) {
    switch (recovery) {
        case PageRecovery::Reload:
            return "reloading";
        case PageRecovery::GiveUp:
            return closes ? "closing the window" : "showing that the window stopped working";
        case PageRecovery::Leave:
            break;
    }
    return "too many in a minute; left as it is";
}

}  // namespace orvel
