#include <string.h>

#include "common/process.hpp"

namespace orvel::proc {

std::string ExitStatus::text() const {
    if (signal > 0) {
        std::string out = "signal: " + std::to_string(signal);
        if (const char* name = ::sigabbrev_np(signal)) out += std::string(" (SIG") + name + ")";
        return out;
    }
    if (code >= 0) return "exit status: " + std::to_string(code);
    return "exit status unknown";
}

}  // namespace orvel::proc
