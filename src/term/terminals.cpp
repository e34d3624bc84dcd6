#include "term/terminals.hpp"

#include <csignal>

namespace orvel {

Terminals& TERMINALS() {
    static Terminals terminals;
    return terminals;
}

void close_all_terminals() {
    Terminals& terminals = TERMINALS();
    std::lock_guard lock(terminals.mutex);
    auto sessions = std::move(terminals.sessions);
    terminals.sessions.clear();
    for (auto& [id, session] : sessions) {
        (void)session->child.kill(SIGKILL);
        session.reset();
    }
}

}  // namespace orvel
