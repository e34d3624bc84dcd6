#pragma once
#include <optional>
#include <string>

namespace orvel {

// Path of the `claude` program, when found.
std::optional<std::string> find_claude();

}  // namespace orvel
