#include "code/claude.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/text.hpp"

namespace orvel {

namespace {

// Flags that would widen what an agent may touch or bypass its permission prompts. A list of
// pre-approved tools can approve every shell command, as strong as skipping the prompts.
// Refused wherever they stand, after a "--" too.
constexpr std::array<std::string_view, 8> REFUSED_FLAGS = {
    "--dangerously-skip-permissions", "--allow-dangerously-skip-permissions", "--mcp-config", "--plugin-dir",
    "--add-dir", "--agents", "--allowedTools", "--allowed-tools"};
constexpr std::string_view SETTINGS_FLAG = "--settings";
constexpr std::string_view ALLOWED_SETTINGS = R"({"worktree":{"bgIsolation":"none"}})";
constexpr std::string_view PERMISSION_FLAG = "--permission-mode";
constexpr std::array<std::string_view, 3> ALLOWED_MODES = {"acceptEdits", "auto", "plan"};

bool is_one_of(std::string_view value, const auto& allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// The lists that run without "--bg": managing agents, not starting one.
bool is_plain_shape(const std::vector<std::string>& args) {
    if (args.size() == 2 && is_one_of(args[0], std::array<std::string_view, 3>{"rm", "stop", "logs"}))
        return is_agent_id(args[1]);
    if (args[0] != "agents") return false;
    return std::all_of(args.begin() + 1, args.end(), [](const std::string& a) { return a == "--all" || a == "--json"; });
}

// Every occurrence of a flag that takes a value, as "--flag value" or "--flag=value":
// each value must be one of `allowed`.
bool values_allowed(const std::vector<std::string>& args, std::string_view flag, const auto& allowed) {
    const std::string joined = std::string(flag) + "=";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == flag) {
            if (i + 1 == args.size() || !is_one_of(args[i + 1], allowed)) return false;
        } else if (starts_with(args[i], joined)) {
            if (!is_one_of(std::string_view(args[i]).substr(joined.size()), allowed)) return false;
        }
    }
    return true;
}

std::optional<std::string> real_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// Whole components: /home/ann/x is under /home/ann, /home/anna is not.
bool is_under(const std::string& path, const std::string& root) {
    if (!starts_with(path, root)) return false;
    return path.size() == root.size() || ends_with(root, "/") || path[root.size()] == '/';
}

}  // namespace

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string home_folder() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

std::string under_home(const std::string& relative) {
    std::string home = home_folder();
    if (home.empty()) return relative;
    return home + (ends_with(home, "/") ? "" : "/") + relative;
}

bool is_agent_id(std::string_view text) {
    if (text.size() < 4 || text.size() > 36) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

std::optional<std::string> find_claude() {
    for (const std::string& candidate : {under_home(".local/bin/claude"), under_home(".claude/local/claude"),
                                         std::string("/opt/homebrew/bin/claude"), std::string("/usr/local/bin/claude")}) {
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> string_args(const json& value) {
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    for (const auto& element : value)
        if (element.is_string()) out.push_back(element.get<std::string>());
    return out;
}

std::optional<std::string> claude_args_refusal(const std::vector<std::string>& args) {
    if (args.empty()) return NOT_A_CLAUDE_COMMAND;
    if (is_plain_shape(args)) return std::nullopt;
    // After "--" every argument is an ordinary one: a "--bg" there starts nothing in the background.
    const auto options_end = std::find(args.begin(), args.end(), "--");
    if (std::find(args.begin(), options_end, "--bg") == options_end) return NOT_A_CLAUDE_COMMAND;
    for (const auto& arg : args) {
        for (std::string_view flag : REFUSED_FLAGS)
            if (arg == flag || starts_with(arg, std::string(flag) + "=")) return std::string(flag) + " isn't allowed";
    }
    if (!values_allowed(args, SETTINGS_FLAG, std::array{ALLOWED_SETTINGS})) return "--settings isn't allowed";
    if (!values_allowed(args, PERMISSION_FLAG, ALLOWED_MODES))
        return "Only the auto, plan and acceptEdits permission modes";
    return std::nullopt;
}

std::chrono::seconds claude_limit(const json& message) {
    auto it = message.find("seconds");
    if (it == message.end() || !it->is_number_integer()) return CLAUDE_DEFAULT_LIMIT;
    if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) return CLAUDE_DEFAULT_LIMIT;
    const auto cap = static_cast<std::uint64_t>(CLAUDE_MAX_LIMIT.count());
    return std::chrono::seconds(std::min(it->get<std::uint64_t>(), cap));
}

Result<std::optional<std::string>> resolve_cwd(const json& message) {
    const std::string* given = text_member(message, "cwd");
    if (!given || given->empty()) return std::optional<std::string>{};
    std::optional<std::string> resolved = real_path(*given);
    if (!resolved) return Err{"No folder " + *given};

    std::vector<std::string> roots;
    if (std::string home = home_folder(); !home.empty()) roots.push_back(real_path(home).value_or(home));
    roots.push_back(real_path("/tmp").value_or("/tmp"));
    bool under_a_root = std::any_of(roots.begin(), roots.end(), [&](const std::string& r) { return is_under(*resolved, r); });
    if (under_a_root && is_folder(*resolved)) return std::optional<std::string>{*resolved};
    return Err{*given + " isn't a folder Qev can use"};
}

}  // namespace orvel
