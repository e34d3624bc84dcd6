#include "code/claude.hpp"

namespace orvel {

// The search comes with the Claude Code operations.
std::optional<std::string> find_claude() { return std::nullopt; }

}  // namespace orvel
