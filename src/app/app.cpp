#include "app/app.hpp"

#include <cstdio>
#include <cstdlib>

namespace orvel {

AppState& App::state() {
    std::lock_guard lock(state_mutex_);
    if (!state_) {
        std::fputs("state not managed: AppState was looked up before setup registered it\n", stderr);
        std::abort();
    }
    return *state_;
}

bool App::has_state() {
    std::lock_guard lock(state_mutex_);
    return state_ != nullptr;
}

void App::register_state(AppState state) {
    std::lock_guard lock(state_mutex_);
    state_ = std::make_unique<AppState>(std::move(state));
}

}  // namespace orvel
