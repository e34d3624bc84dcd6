// The Claude Code ops run directly against the `claude` double and a recording terminal
// emulator (the link's part is in code_link_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <boost/asio/post.hpp>
#include <functional>
#include <future>
#include <thread>

#include "app_fixture.hpp"
#include "claude_fixture.hpp"
#include "code/claude.hpp"
#include "code/code_ops.hpp"
#include "common/runtime.hpp"
#include "term/login_path.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The children here are Node programs: give them time to start on a loaded machine.
bool wait_long(const std::function<bool()>& done) { return testing_app::wait_until(done, 30s); }

// In an optional: what co_spawn hands back must be default-constructible.
boost::asio::awaitable<std::optional<Result<json>>> op_task(boost::asio::thread_pool& pool, std::string name,
                                                            json message, CodeTimings timings, StillWanted wanted = {}) {
    co_return co_await run_code_op(pool, std::move(name), std::move(message), timings, std::move(wanted));
}

// Counts the task's end.
boost::asio::awaitable<std::optional<Result<json>>> counted(boost::asio::awaitable<std::optional<Result<json>>> task,
                                                            std::atomic<int>& ended) {
    auto r = co_await std::move(task);
    ended.fetch_add(1);
    co_return r;
}

class CodeOps : public testing::Test {
protected:
    Result<json> op(const std::string& name, json message, CodeTimings timings = fast, StillWanted wanted = {}) {
        return *runtime.block_on(op_task(runtime.blocking(), name, std::move(message), timings, std::move(wanted)));
    }
    // A still-wanted hook that holds the key back until the agent `id` has started (its
    // hang-up handler is in place by then), so that Node's start-up time on a loaded
    // machine never decides the test.
    StillWanted once_started(const std::string& id) {
        return [this, id] {
            return wait_long([&] {
                for (const auto& e : home.agent_events("start"))
                    if (e.value("id", "") == id) return true;
                return false;
            });
        };
    }
    Result<json> claude(std::vector<std::string> args, json extra = json::object()) {
        json message{{"op", "claude"}, {"id", 1}, {"args", args}};
        message.update(extra);
        return op("claude", message);
    }

    static constexpr CodeTimings fast{200ms, {300ms, 300ms}};
    test::ClaudeHome home;
    Runtime runtime{2, 2};
};

TEST_F(CodeOps, ClaudeRunReportsItsCodeAndBothStreams) {
    const std::vector<std::string> args = {"--bg", "-p", "say \"hi\"; $(id)", "--fake-stdout", "out \xe2\x9c\x93",
                                           "--fake-stderr", "err", "--fake-exit", "3"};
    auto r = claude(args);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, json({{"code", 3}, {"stderr", "err"}, {"stdout", "out \xe2\x9c\x93"}}));
    auto runs = home.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["argv"], json(args));
    EXPECT_EQ(runs[0]["cwd"], fs::current_path().string());
    EXPECT_EQ(runs[0]["env"]["PATH"], login_path());
    EXPECT_EQ(runs[0]["env"]["FAKE_CLAUDE_RECORD"], home.record.string()) << "the rest is inherited";
    EXPECT_EQ(runs[0]["tty"], false);
}

TEST_F(CodeOps, ClaudeRunEndings) {
    struct Case {
        std::vector<std::string> fake;
        json result;
    };
    const std::string big(1'000'000, 'o');
    const std::vector<Case> cases = {
        {{"--fake-signal", "SIGKILL"}, {{"code", 1}, {"stderr", ""}, {"stdout", ""}}},
        {{"--fake-stdout", "partial", "--fake-signal", "SIGTERM"}, {{"code", 1}, {"stderr", ""}, {"stdout", "partial"}}},
        {{"--fake-bad-utf8"}, {{"code", 0}, {"stderr", ""}, {"stdout", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"}}},
        // Standard error fills first while nobody would read standard output yet.
        {{"--fake-big", "1000000"}, {{"code", 0}, {"stderr", std::string(1'000'000, 'e')}, {"stdout", big}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--bg"};
        args.insert(args.end(), c.fake.begin(), c.fake.end());
        auto r = claude(args);
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(*r == c.result) << json(c.fake).dump();
    }
}

TEST_F(CodeOps, ClaudeRunInTheGivenFolder) {
    home.mkdir("proj");
    fs::create_symlink(home.home / "proj", home.home / "link");
    auto r = claude({"--bg"}, {{"cwd", (home.home / "link").string()}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(home.runs().at(0)["cwd"], fs::canonical(home.home / "proj").string());
}

TEST_F(CodeOps, AnOverrunIsReportedAndTheChildKeepsRunning) {
    const fs::path done = home.root / "done";
    auto started = std::chrono::steady_clock::now();
    auto r = claude({"--bg", "--fake-sleep", "2", "--fake-done", done.string()}, {{"seconds", 1}});
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Claude Code didn't answer in time");
    // A loaded machine may not have let the child record itself within the limit.
    ASSERT_TRUE(wait_long([&] { return home.runs().size() == 1u; }));
    const int pid = home.runs()[0]["pid"];
    // Not killed: it gets to finish, and is reaped then rather than left a zombie.
    EXPECT_TRUE(wait_long([&] { return fs::exists(done); }));
    EXPECT_TRUE(wait_long([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
}

TEST_F(CodeOps, ClaudeRefusalsInOrder) {
    fs::remove(home.home / ".local/bin/claude");
    const std::string not_installed =
        "Claude Code isn't installed on this computer (" + std::string(CLAUDE_DOWNLOAD_ADDRESS) + ")";
    const std::string long_folder = "/nowhere/" + std::string(600, 'x');
    struct Case {
        json message;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{{"args", "--bg"}}, NOT_A_CLAUDE_COMMAND},
        {{{"args", {"--bg", "--add-dir", "/"}}, {"cwd", "/etc"}}, "--add-dir isn't allowed"},
        {{{"args", {"--bg"}}, {"cwd", "/etc"}}, "/etc isn't a folder Qev can use"},
        // Errors are whole, however long.
        {{{"args", {"--bg"}}, {"cwd", long_folder}}, "No folder " + long_folder},
        {{{"args", {"--bg"}}}, not_installed},
    };
    struct stat st {};
    const bool system_wide = ::stat("/opt/homebrew/bin/claude", &st) == 0 || ::stat("/usr/local/bin/claude", &st) == 0;
    for (const auto& c : cases) {
        if (system_wide && c.error == not_installed) continue;
        auto r = op("claude", c.message);
        ASSERT_FALSE(r) << c.message.dump();
        EXPECT_EQ(r.error(), c.error);
    }
}

class AttachOp : public CodeOps {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "orvel-bin-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        bin = tmpl;
        fs::create_symlink(test::FAKE_TERMINAL_EMULATOR, bin / "x-terminal-emulator");
        const char* path = std::getenv("PATH");
        path_.emplace("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
        record_.emplace("FAKE_TERMINAL_RECORD", (bin / "terminal.jsonl").string());
    }
    void TearDown() override {
        // An emulator that stays open is closed here (it is still unreaped, so its pid is
        // still its own); the application reaps it.
        for (const auto& line : test::json_lines(bin / "terminal.jsonl"))
            if (line["mode"] == "stay") ::kill(line["pid"].get<int>(), SIGTERM);
        path_.reset();
        std::error_code ec;
        fs::remove_all(bin, ec);
    }
    std::vector<json> terminals() { return test::json_lines(bin / "terminal.jsonl"); }

    fs::path bin;
    std::optional<test::ScopedEnv> path_, record_, mode_;
};

TEST_F(AttachOp, OpensTheAgentInATerminalEmulator) {
    // One that stays open counts once the short wait is over; one that hands its window
    // over and exits 0 counts too (a long wait, so that only its exit can end it).
    struct Case {
        const char* mode;
        std::chrono::milliseconds settle;
    };
    for (const Case& c : {Case{"stay", 200ms}, Case{"exit0", 60'000ms}}) {
        SCOPED_TRACE(c.mode);
        mode_.emplace("FAKE_TERMINAL_MODE", c.mode);
        const std::size_t before = terminals().size();
        auto r = op("claude_attach", {{"op", "claude_attach"}, {"agent", "abcd-1234"}}, CodeTimings{c.settle, {}});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, json({{"opened", true}}));
        ASSERT_TRUE(wait_long([&] { return terminals().size() == before + 1; }));
        EXPECT_EQ(terminals().back()["argv"], json({"-e", home.claude_path(), "attach", "abcd-1234"}));
        // As the pages' terminals: a `claude` whose interpreter is on the login path starts here too.
        EXPECT_EQ(terminals().back()["path"], login_path());
    }
    // The one that stayed open is still running, in a session of its own.
    const int stayed = terminals().front()["pid"];
    EXPECT_TRUE(test::running(stayed));
    EXPECT_EQ(::getsid(stayed), stayed);
}

TEST_F(AttachOp, Failures) {
    const CodeTimings patient{60'000ms, {}};
    mode_.emplace("FAKE_TERMINAL_MODE", "fail");
    EXPECT_EQ(op("claude_attach", {{"agent", "abcd"}}, patient).error(), "Couldn't open Terminal");
    EXPECT_EQ(terminals().size(), 1u);
    {
        // No emulator at all.
        test::ScopedEnv empty_path("PATH", home.root.string());
        EXPECT_EQ(op("claude_attach", {{"agent", "abcd"}}, patient).error(), "Couldn't open Terminal");
    }
    for (const json& agent : {json("abc"), json("wxyz"), json(1234), json(nullptr)})
        EXPECT_EQ(op("claude_attach", {{"agent", agent}}).error(), NOT_AN_AGENT_ID) << agent;
    EXPECT_EQ(op("claude_attach", json::object()).error(), NOT_AN_AGENT_ID);
    fs::remove(home.home / ".local/bin/claude");
    struct stat st {};
    if (::stat("/opt/homebrew/bin/claude", &st) != 0 && ::stat("/usr/local/bin/claude", &st) != 0) {
        EXPECT_EQ(op("claude_attach", {{"agent", "abcd"}}).error(), CLAUDE_NOT_INSTALLED);
    }
    EXPECT_EQ(terminals().size(), 1u);
}

// Escape, with short waits: unlike Return it reaches the agent the same whether or not it
// has switched its terminal to raw mode yet (Return, with the real waits, is in
// code_link_test.cpp).
TEST_F(CodeOps, AnswerTypesOneKeyThenHangsUp) {
    auto r = op("claude_answer", {{"agent", "abcd0001"}, {"allow", false}}, CodeTimings{200ms, {300ms, 1'000ms}},
                once_started("abcd0001"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, json({{"answered", true}}));
    ASSERT_TRUE(wait_long([&] { return !home.agent_events("hup").empty(); }));
    auto bytes = home.agent_events("byte");
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes[0]["value"], 0x1B);
    EXPECT_LE(bytes[0]["t"].get<double>(), home.agent_events("hup")[0]["t"].get<double>());
    auto start = home.agent_events("start");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0]["cols"], 120);
    EXPECT_EQ(start[0]["rows"], 40);
}

// Answers wait on timers: eight at once leave the blocking pool (two threads here, where
// screenshots are re-encoded) free for other work, and each still types its key.
TEST_F(CodeOps, AnswersAtOnceLeaveTheBlockingPoolFree) {
    (void)login_path();  // asked once per process; not what is tested here
    const CodeTimings slow{200ms, {5'000ms, 1'000ms}};
    std::atomic<int> answered{0};
    std::vector<std::future<std::optional<Result<json>>>> answers;
    for (int i = 1; i <= 8; ++i) {
        const std::string agent = "abcd000" + std::to_string(i);
        json message{{"agent", agent}, {"allow", false}};
        answers.push_back(boost::asio::co_spawn(
            runtime.io(), counted(op_task(runtime.blocking(), "claude_answer", message, slow, once_started(agent)), answered),
            boost::asio::use_future));
    }
    // Every agent attached: the answers are all under way.
    ASSERT_TRUE(testing_app::wait_until([&] { return home.agent_events("start").size() == 8; }, 60s));
    // Queued on the pool while they wait, as a screenshot would be.
    std::promise<int> ran;
    boost::asio::post(runtime.blocking(), [&] { ran.set_value(answered.load()); });
    auto seen = ran.get_future();
    ASSERT_EQ(seen.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(seen.get(), 0) << "the pool's job waited for answers to end";

    for (auto& a : answers) {
        ASSERT_EQ(a.wait_for(60s), std::future_status::ready);
        auto r = *a.get();
        EXPECT_TRUE(r) << r.error();
    }
    ASSERT_TRUE(wait_long([&] { return home.agent_events("hup").size() == 8; }));
    auto bytes = home.agent_events("byte");
    ASSERT_EQ(bytes.size(), 8u);
    for (const auto& b : bytes) EXPECT_EQ(b["value"], 0x1B);
}

TEST_F(CodeOps, AnswerRefusals) {
    // The key is checked before the agent.
    for (const json& allow : {json("true"), json(1), json(nullptr)})
        EXPECT_EQ(op("claude_answer", {{"agent", "no"}, {"allow", allow}}).error(), "Say allow true or false");
    EXPECT_EQ(op("claude_answer", {{"agent", "no"}}).error(), "Say allow true or false");
    EXPECT_EQ(op("claude_answer", {{"agent", "no"}, {"allow", true}}).error(), NOT_AN_AGENT_ID);
    EXPECT_EQ(op("claude_answer", {{"allow", false}}).error(), NOT_AN_AGENT_ID);
    EXPECT_TRUE(home.runs().empty());
}

}  // namespace
}  // namespace orvel
