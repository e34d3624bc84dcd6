#pragma once
// The open agent terminals, by id.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/process.hpp"
#include "common/unique_fd.hpp"

namespace orvel {

struct TermSession {
    proc::Child child;
    UniqueFd master;  // the pseudo-terminal; closed when the session is dropped
};

struct Terminals {
    std::mutex mutex;  // also held across writes, resizes and kills
    std::map<std::string, std::unique_ptr<TermSession>> sessions;
};

Terminals& TERMINALS();

// Empties the map and kills every terminal's child (at exit).
void close_all_terminals();

}  // namespace orvel
