// What the brain may ask of Claude Code: the argument filter, limits, working folders,
// agent ids, and the file-system ops (project folders, transcripts) on fixture trees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "claude_fixture.hpp"
#include "code/claude.hpp"
#include "code/code_ops.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::ClaudeHome;

const std::string SETTINGS = R"({"worktree":{"bgIsolation":"none"}})";
const std::string MODES_ONLY = "Only the auto, plan and acceptEdits permission modes";

TEST(ClaudeArgs, FilterInTheOrderOfItsChecks) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> refusal;
    };
    const std::string not_ours = NOT_A_CLAUDE_COMMAND;
    const std::vector<Case> cases = {
        {{}, not_ours},
        // The two plain shapes run without --bg.
        {{"agents"}, std::nullopt},
        {{"agents", "--json", "--all", "--json"}, std::nullopt},
        {{"stop", "abcd"}, std::nullopt},
        {{"rm", "0123-ABCD-ef"}, std::nullopt},
        {{"logs", "123456789012345678901234567890123456"}, std::nullopt},
        // Anything else about them falls to the general rule.
        {{"agents", "--verbose"}, not_ours},
        {{"agents", "--bg", "--verbose"}, std::nullopt},
        {{"stop", "abc"}, not_ours},
        {{"stop", "abcg"}, not_ours},
        {{"stop", "abcd", "extra"}, not_ours},
        {{"stop", "abcd", "--bg"}, std::nullopt},
        {{"status"}, not_ours},
        {{"-p", "hello"}, not_ours},
        {{"--BG", "-p", "hello"}, not_ours},
        {{"-p", "hello", "--bg"}, std::nullopt},
        // Refused flags: the first in the list is named.
        {{"--bg", "--add-dir", "/"}, "--add-dir isn't allowed"},
        {{"--mcp-config", "x.json", "--bg", "--add-dir", "/"}, "--mcp-config isn't allowed"},
        {{"--bg", "--dangerously-skip-permissions"}, "--dangerously-skip-permissions isn't allowed"},
        {{"--bg", "--allow-dangerously-skip-permissions"}, "--allow-dangerously-skip-permissions isn't allowed"},
        {{"--bg", "--plugin-dir", "p"}, "--plugin-dir isn't allowed"},
        {{"--bg", "--agents", "{}"}, "--agents isn't allowed"},
        {{"--bg", "--add-dirs"}, std::nullopt},
        // Pre-approved tools can approve every shell command: both spellings, wherever they stand.
        {{"--bg", "--allowedTools", "Bash"}, "--allowedTools isn't allowed"},
        {{"--bg", "--allowed-tools", "Read"}, "--allowed-tools isn't allowed"},
        {{"--bg", "--allowedTools=Bash"}, "--allowedTools isn't allowed"},
        {{"--bg", "--allowed-tools=Bash(rm:*)"}, "--allowed-tools isn't allowed"},
        {{"--bg", "-p", "hi", "--", "--allowedTools", "Bash"}, "--allowedTools isn't allowed"},
        {{"--allowed-tools", "Bash", "--bg"}, "--allowed-tools isn't allowed"},
        {{"--bg", "--disallowedTools", "Bash"}, std::nullopt},
        // "--bg" after "--" is an ordinary argument, not the flag.
        {{"-p", "--", "--bg"}, not_ours},
        {{"--", "--bg"}, not_ours},
        {{"-p", "hi", "--bg", "--", "--bg"}, std::nullopt},
        // Refused flags come before the settings check.
        {{"--bg", "--settings", "{}", "--add-dir", "/"}, "--add-dir isn't allowed"},
        // Settings: only the one value, wherever --settings appears.
        {{"--bg", "--settings"}, "--settings isn't allowed"},
        {{"--bg", "--settings", "{}"}, "--settings isn't allowed"},
        {{"--bg", "--settings", SETTINGS}, std::nullopt},
        {{"--bg", "--settings", SETTINGS + " "}, "--settings isn't allowed"},
        // Settings come before the permission mode.
        {{"--bg", "--settings", "{}", "--permission-mode", "x"}, "--settings isn't allowed"},
        {{"--bg", "--permission-mode"}, MODES_ONLY},
        {{"--bg", "--permission-mode", "bypassPermissions"}, MODES_ONLY},
        {{"--bg", "--permission-mode", "Plan"}, MODES_ONLY},
        {{"--bg", "--permission-mode", "auto"}, std::nullopt},
        {{"--bg", "--permission-mode", "plan", "--settings", SETTINGS}, std::nullopt},
        {{"--permission-mode", "acceptEdits", "--bg"}, std::nullopt},
        // Every occurrence counts, not only the first.
        {{"--bg", "--settings", SETTINGS, "--settings", "{}"}, "--settings isn't allowed"},
        {{"--bg", "--permission-mode", "plan", "--permission-mode", "bypassPermissions"}, MODES_ONLY},
        // The --flag=value spellings.
        {{"--bg", "--add-dir=/etc"}, "--add-dir isn't allowed"},
        {{"--bg", "--mcp-config={}"}, "--mcp-config isn't allowed"},
        {{"--bg", "--plugin-dir=p"}, "--plugin-dir isn't allowed"},
        {{"--bg", "--agents={}"}, "--agents isn't allowed"},
        {{"--bg", "--dangerously-skip-permissions=true"}, "--dangerously-skip-permissions isn't allowed"},
        {{"--bg", "--allow-dangerously-skip-permissions="}, "--allow-dangerously-skip-permissions isn't allowed"},
        {{"--bg", "--settings=" + SETTINGS}, std::nullopt},
        {{"--bg", "--settings={}"}, "--settings isn't allowed"},
        {{"--bg", "--settings="}, "--settings isn't allowed"},
        {{"--bg", "--permission-mode=plan"}, std::nullopt},
        {{"--bg", "--permission-mode=bypassPermissions"}, MODES_ONLY},
        {{"--bg", "--permission-mode=plan", "--permission-mode", "default"}, MODES_ONLY},
    };
    for (const auto& c : cases) {
        std::string shown = json(c.args).dump();
        EXPECT_EQ(claude_args_refusal(c.args), c.refusal) << shown;
    }
}

TEST(ClaudeArgs, OnlyStringElementsAreKept) {
    EXPECT_EQ(string_args(json::array({1, "--bg", nullptr, "-p", json::object(), json::array({"x"}), true, "hi"})),
              (std::vector<std::string>{"--bg", "-p", "hi"}));
    for (const json& not_a_list : {json("--bg -p hi"), json(nullptr), json::object({{"0", "--bg"}}), json(3)})
        EXPECT_TRUE(string_args(not_a_list).empty()) << not_a_list.dump();
}

TEST(ClaudeArgs, LimitInSeconds) {
    struct Case {
        const char* message;
        long long seconds;
    };
    for (const Case& c : std::vector<Case>{{R"({})", 90},
                                           {R"({"seconds": 0})", 0},
                                           {R"({"seconds": 45})", 45},
                                           {R"({"seconds": 300})", 300},
                                           {R"({"seconds": 1000})", 300},
                                           {R"({"seconds": 18446744073709551615})", 300},
                                           {R"({"seconds": -5})", 90},
                                           {R"({"seconds": 2.5})", 90},
                                           {R"({"seconds": 60.0})", 90},
                                           {R"({"seconds": "60"})", 90},
                                           {R"({"seconds": true})", 90},
                                           {R"({"seconds": null})", 90}}) {
        EXPECT_EQ(claude_limit(parse_json(c.message)).count(), c.seconds) << c.message;
    }
}

TEST(AgentId, LengthAndAlphabet) {
    for (const char* yes : {"abcd", "ABCD", "0000", "----", "0123456789abcdefABCDEF", "123456789012345678901234567890123456",
                            "0a1b2c3d-4e5f-6789-abcd-ef0123456789"})
        EXPECT_TRUE(is_agent_id(yes)) << yes;
    for (const char* no : {"", "abc", "1234567890123456789012345678901234567", "abcg", "ab cd", "ab_cd", "ab.cd",
                           "abcd\n", "\xc3\xa9\xc3\xa9", "ABCDEFG"})
        EXPECT_FALSE(is_agent_id(no)) << no;
}

// The machine's own install places, which a test home cannot hide.
bool claude_installed_system_wide() {
    struct stat st {};
    return ::stat("/opt/homebrew/bin/claude", &st) == 0 || ::stat("/usr/local/bin/claude", &st) == 0;
}

TEST(FindClaude, FirstOfTheUsualPlacesThatExists) {
    if (claude_installed_system_wide()) GTEST_SKIP() << "claude is installed on this machine";
    ClaudeHome h(false);
    EXPECT_EQ(find_claude(), std::nullopt);
    // A dangling link does not count; any kind of file does.
    fs::create_directories(h.home / ".local/bin");
    fs::create_symlink(h.root / "nowhere", h.home / ".local/bin/claude");
    EXPECT_EQ(find_claude(), std::nullopt);
    fs::create_directories(h.home / ".claude/local/claude");
    EXPECT_EQ(find_claude(), (h.home / ".claude/local/claude").string());
    fs::remove(h.home / ".local/bin/claude");
    fs::create_symlink(test::FAKE_CLAUDE, h.home / ".local/bin/claude");
    EXPECT_EQ(find_claude(), (h.home / ".local/bin/claude").string());
    // Nothing is remembered between calls.
    fs::remove(h.home / ".local/bin/claude");
    EXPECT_EQ(find_claude(), (h.home / ".claude/local/claude").string());
}

// A home outside /tmp, so that the home root and the tmp root can be told apart.
class WorkingFolder : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory("/var/tmp")) GTEST_SKIP() << "no /var/tmp";
        h.emplace(false, "/var/tmp/");
        fs::create_directories(h->home / "proj/sub");
        h->write("notes.txt", "x");
        fs::create_directories(h->root / "home2/x");
        fs::create_symlink("/etc", h->home / "to-etc");
        std::string tmpl = "/tmp/orvel-cwd-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        tmp = tmpl;
        fs::create_symlink(h->home / "proj", tmp / "to-proj");
    }
    void TearDown() override {
        std::error_code ec;
        if (!tmp.empty()) fs::remove_all(tmp, ec);
    }
    Result<std::optional<std::string>> resolve(const json& cwd) { return resolve_cwd(json{{"cwd", cwd}}); }

    std::optional<ClaudeHome> h;
    fs::path tmp;
};

TEST_F(WorkingFolder, RealFoldersUnderHomeOrTmpOnly) {
    const std::string home = fs::canonical(h->home).string();
    struct Case {
        json cwd;
        std::optional<std::string> folder;  // the resolved folder, when accepted
        std::string refusal;                // else this
    };
    const std::vector<Case> cases = {
        {h->home.string(), home, ""},
        {(h->home / "proj/sub/..").string(), home + "/proj", ""},
        {tmp.string(), tmp.string(), ""},
        // The result is where the link leads.
        {(tmp / "to-proj").string(), home + "/proj", ""},
        {(h->home / "to-etc").string(), std::nullopt, (h->home / "to-etc").string() + " isn't a folder Qev can use"},
        {"/etc", std::nullopt, "/etc isn't a folder Qev can use"},
        {"/", std::nullopt, "/ isn't a folder Qev can use"},
        {(h->home / "notes.txt").string(), std::nullopt, (h->home / "notes.txt").string() + " isn't a folder Qev can use"},
        // Whole components: home2 merely starts with home's name.
        {(h->root / "home2/x").string(), std::nullopt, (h->root / "home2/x").string() + " isn't a folder Qev can use"},
        // No tilde or variable expansion.
        {"~", std::nullopt, "No folder ~"},
        {"$HOME/proj", std::nullopt, "No folder $HOME/proj"},
        {(h->home / "missing").string(), std::nullopt, "No folder " + (h->home / "missing").string()},
    };
    for (const auto& c : cases) {
        auto r = resolve(c.cwd);
        if (c.folder) {
            ASSERT_TRUE(r) << c.cwd << ": " << r.error();
            EXPECT_EQ(*r, c.folder) << c.cwd;
        } else {
            ASSERT_FALSE(r) << c.cwd;
            EXPECT_EQ(r.error(), c.refusal);
        }
    }
    // No folder asked for.
    for (const json& message : {json::object(), json{{"cwd", ""}}, json{{"cwd", 7}}, json{{"cwd", nullptr}}}) {
        auto r = resolve_cwd(message);
        ASSERT_TRUE(r) << message.dump();
        EXPECT_EQ(*r, std::nullopt) << message.dump();
    }
}

TEST_F(WorkingFolder, WithoutAHomeOnlyTmpCounts) {
    for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("")}) {
        test::ScopedEnv no_home("HOME", home);
        EXPECT_FALSE(resolve(h->home.string()));
        auto r = resolve(tmp.string());
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, tmp.string());
    }
}

TEST(CodeRepos, TwoLevelsOfTheUsualRoots) {
    ClaudeHome h(false);
    for (const char* git_folder : {"Developer/alpha/.git", "Developer/alpha/nested/.git", "Developer/.hidden/.git",
                                   "Developer/group/beta/.git", "Developer/group/.gamma/.git",
                                   "Developer/group/deep/inner/.git", "Developer/plain/sub/.git", "code/lower/.git",
                                   "Code/upper/.git", "Documents/GitHub/gh/.git", "Elsewhere/ignored/.git",
                                   "Developer/bad\xff/.git"})
        h.mkdir(git_folder);
    // A ".git" file (a worktree) is no repository, but the folder is searched one level on.
    h.write("Developer/worktree/.git", "gitdir: /elsewhere");
    h.mkdir("Developer/worktree/inside/.git");
    h.write("Code/file", "x");
    // A linked repository keeps the link's path.
    fs::create_directories(h.root / "outside/linked/.git");
    fs::create_directories(h.home / "Projects");
    fs::create_symlink(h.root / "outside/linked", h.home / "Projects/linked");

    json repos = code_repos_op()["repos"];
    const std::string home = h.home.string();
    std::set<std::pair<std::string, std::string>> found;
    std::vector<std::string> roots_in_order;
    for (const auto& r : repos) {
        found.emplace(r["name"], r["path"]);
        std::string rest = r["path"].get<std::string>().substr(home.size() + 1);
        std::string root = rest.substr(0, rest.find('/'));
        if (roots_in_order.empty() || roots_in_order.back() != root) roots_in_order.push_back(root);
    }
    const std::set<std::pair<std::string, std::string>> expected = {
        {"alpha", home + "/Developer/alpha"},
        {"beta", home + "/Developer/group/beta"},
        {"inside", home + "/Developer/worktree/inside"},
        {"sub", home + "/Developer/plain/sub"},
        {"bad\xEF\xBF\xBD", home + "/Developer/bad\xEF\xBF\xBD"},
        {"linked", home + "/Projects/linked"},
        {"upper", home + "/Code/upper"},
        {"lower", home + "/code/lower"},
        {"gh", home + "/Documents/GitHub/gh"},
    };
    EXPECT_EQ(found, expected) << repos.dump(1);
    EXPECT_EQ(repos.size(), expected.size());
    EXPECT_EQ(roots_in_order, (std::vector<std::string>{"Developer", "Projects", "Code", "code", "Documents"}));
}

TEST(CodeRepos, NoRootsNoRepos) {
    ClaudeHome h(false);
    EXPECT_EQ(code_repos_op(), json({{"repos", json::array()}}));
}

TEST(Transcript, TextFromTheTail) {
    const std::size_t cap = TRANSCRIPT_TAIL_BYTES;
    struct Case {
        std::string tail;
        std::uint64_t size;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a\nb\n", 4, "a\nb\n"},
        {std::string(cap - 2, 'x') + "\nz", cap, std::string(cap - 2, 'x') + "\nz"},
        // Cut: the partial first line goes, line feed included.
        {"tail of a line\nnext\n", cap + 1, "next\n"},
        {"no line feed at all", cap + 100, ""},
        {"\n", cap + 1, ""},
        {"ok \xff\n", 5, "ok \xEF\xBF\xBD\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(transcript_text(c.tail, c.size), c.text) << c.tail.substr(0, 40);
}

class TranscriptOp : public testing::Test {
protected:
    Result<json> transcript(const json& session) { return claude_transcript_op(json{{"session_id", session}}); }
    const std::string session = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
    ClaudeHome h{false};
};

TEST_F(TranscriptOp, FindsTheSessionInAnyProject) {
    h.write(".claude/projects/a-file", "x");
    h.mkdir(".claude/projects/-home-first");
    h.write(".claude/projects/-home-second/" + session + ".jsonl", "{\"n\":1}\n\xff\n");
    auto r = transcript(session);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, json({{"text", "{\"n\":1}\n\xEF\xBF\xBD\n"}}));
}

TEST_F(TranscriptOp, LastBytesFromTheFirstWholeLine) {
    const std::size_t cap = TRANSCRIPT_TAIL_BYTES;
    const std::string line = std::string(99, 'y') + "\n";
    std::string exact;
    while (exact.size() < cap) exact += line;
    ASSERT_EQ(exact.size(), cap);
    struct Case {
        std::string file;
        std::string text;
    };
    const std::vector<Case> cases = {
        {exact, exact},
        {"L" + exact, exact.substr(line.size())},
        {"Z" + std::string(cap, 'x'), ""},
    };
    for (const auto& c : cases) {
        h.write(".claude/projects/p/" + session + ".jsonl", c.file);
        auto r = transcript(session);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ((*r)["text"].get<std::string>().size(), c.text.size());
        EXPECT_TRUE((*r)["text"] == c.text);
    }
}

TEST_F(TranscriptOp, Refusals) {
    EXPECT_EQ(transcript(session).error(), "No such file or directory (os error 2)");
    h.mkdir(".claude/projects/p");
    EXPECT_EQ(transcript(session).error(), "No transcript for that session yet");
    h.mkdir(".claude/projects/p/" + session + ".jsonl");
    EXPECT_EQ(transcript(session).error(), "Is a directory (os error 21)");
    for (const json& bad : {json("0a1b2c3d-4e5f-6789-abcd-ef012345678g"), json("0a1b2c3d-4e5f-6789-abcd-ef012345678"),
                            json(session + "0"), json(""), json(5), json(nullptr)})
        EXPECT_EQ(transcript(bad).error(), "Not a session id") << bad.dump();
    EXPECT_EQ(claude_transcript_op(json::object()).error(), "Not a session id");
}

}  // namespace
}  // namespace orvel
