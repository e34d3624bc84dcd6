#pragma once
// A temporary home folder with the `claude` double installed where it is looked for first,
// and the files in which the double records its runs and its agent's terminal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "scoped_env.hpp"

namespace orvel::test {

inline const std::string FAKE_CLAUDE = std::string(ORVEL_SOURCE_DIR) + "/tests/fakes/claude";
inline const std::string FAKE_TERMINAL_EMULATOR = std::string(ORVEL_SOURCE_DIR) + "/tests/fakes/x-terminal-emulator";

// Present and not a zombie.
inline bool running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    return !all.empty() && all.find(") Z ") == std::string::npos;
}

// One JSON value per line; lines still being written are left out.
inline std::vector<json> json_lines(const std::filesystem::path& file) {
    std::vector<json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        json value = parse_json(line);
        if (!value.is_discarded()) out.push_back(std::move(value));
    }
    return out;
}

class ClaudeHome {
public:
    // `base` is where the temporary folder goes (the system's temporary folder by default).
    explicit ClaudeHome(bool installed = true, const std::string& base = ::testing::TempDir()) {
        std::string tmpl = base + "orvel-claude-XXXXXX";
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        root = tmpl;
        home = root / "home";
        record = root / "runs.jsonl";
        agent_log = root / "agent.jsonl";
        std::filesystem::create_directories(home);
        if (installed) {
            std::filesystem::create_directories(home / ".local/bin");
            std::filesystem::create_symlink(FAKE_CLAUDE, home / ".local/bin/claude");
        }
        home_env_.emplace("HOME", home.string());
        record_env_.emplace("FAKE_CLAUDE_RECORD", record.string());
        log_env_.emplace("FAKE_CLAUDE_AGENT_LOG", agent_log.string());
    }
    ~ClaudeHome() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    ClaudeHome(const ClaudeHome&) = delete;
    ClaudeHome& operator=(const ClaudeHome&) = delete;

    std::string claude_path() const { return (home / ".local/bin/claude").string(); }
    // Every run of the double: {"argv", "cwd", "env", "pid", "tty"}.
    std::vector<json> runs() const { return json_lines(record); }
    // What the attached agent saw: {"t", "kind", ...}.
    std::vector<json> agent_events() const { return json_lines(agent_log); }
    std::vector<json> agent_events(const std::string& kind) const {
        std::vector<json> out;
        for (auto& e : agent_events())
            if (e.value("kind", "") == kind) out.push_back(e);
        return out;
    }

    void write(const std::filesystem::path& relative, const std::string& content) const {
        std::filesystem::create_directories((home / relative).parent_path());
        std::ofstream(home / relative, std::ios::binary) << content;
    }
    void mkdir(const std::filesystem::path& relative) const { std::filesystem::create_directories(home / relative); }

    std::filesystem::path root, home, record, agent_log;

private:
    std::optional<ScopedEnv> home_env_, record_env_, log_env_;
};

}  // namespace orvel::test
