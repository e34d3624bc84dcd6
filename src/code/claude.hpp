#pragma once
// Claude Code on this computer: finding the program and the rules for what the brain
// may run with it.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/platform.hpp"
#include "common/result.hpp"

namespace orvel {

inline constexpr std::chrono::seconds CLAUDE_DEFAULT_LIMIT{90};
inline constexpr std::chrono::seconds CLAUDE_MAX_LIMIT{300};
inline constexpr const char* NOT_A_CLAUDE_COMMAND = "Not a claude command Qev uses";
inline constexpr const char* NOT_AN_AGENT_ID = "Not an agent id";
// Never reaches a brain: the connection it would go out on has been replaced.
inline constexpr const char* NO_LONGER_WANTED = "The connection that asked for this has ended";
inline const std::string CLAUDE_NOT_INSTALLED = std::string("Claude Code isn't installed on ") + PLATFORM.this_computer;
inline constexpr const char* CLAUDE_DOWNLOAD_ADDRESS = "https://docs.anthropic.com/en/docs/claude-code/setup";

// HOME, or the empty text when it is unset.
std::string home_folder();
// `home` joined with a relative path; an empty home leaves the path relative.
std::string under_home(const std::string& relative);

// A folder, following links.
bool is_folder(const std::string& path);

// 4 to 36 characters, each "-", a digit or a hexadecimal letter in either case.
bool is_agent_id(std::string_view text);

// The path of the `claude` program: the first of the usual places that exists.
std::optional<std::string> find_claude();

// The string elements of an array, in order; anything else gives none.
std::vector<std::string> string_args(const json& value);

// Why the brain may not run `claude` with these arguments; none when it may.
std::optional<std::string> claude_args_refusal(const std::vector<std::string>& args);

// `seconds` of the op when it is a whole number of 0 or more, capped; else the default.
std::chrono::seconds claude_limit(const json& message);

// The working folder the op asks for, resolved: none when it asks for none, else a real
// folder under the home folder or /tmp, or the refusal.
Result<std::optional<std::string>> resolve_cwd(const json& message);

}  // namespace orvel
