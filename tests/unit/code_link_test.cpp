// Claude Code ops from the brain double over the real link, against the `claude` double.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "claude_fixture.hpp"
#include "link_fixture.hpp"
#include "lib/connection_ops.hpp"
#include "store/settings.hpp"

namespace orvel::testing_app {
namespace {

namespace fs = std::filesystem;

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class CodeLinkTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        start();
        wait_linked();
    }
    // An operation and its reply, waiting as long as the op may take.
    json op(json message) {
        return brain.control("/__control/link/call", {{"message", message}, {"timeout_ms", 60000}})["reply"];
    }
    // The raw reply frames of connection `n` for an id.
    std::vector<std::string> reply_frames(std::size_t n, const json& id) {
        std::vector<std::string> out;
        json all = connections();
        if (all.size() < n) return out;
        for (const auto& f : all[n - 1]["frames"])
            if (f["kind"] == "text" && f["json"].is_object() && f["json"].contains("ok") && f["json"]["id"] == id)
                out.push_back(f["text"]);
        return out;
    }

    test::ClaudeHome home;
};

TEST_F(CodeLinkTest, ARunAnswersWithItsCodeAndOutputInSortedKeys) {
    json reply = op({{"op", "claude"},
                     {"id", "r1"},
                     {"args", {"--bg", "-p", "hello", "--fake-stdout", "o", "--fake-stderr", "e", "--fake-exit", "3"}}});
    EXPECT_EQ(reply, json({{"code", 3}, {"id", "r1"}, {"ok", true}, {"stderr", "e"}, {"stdout", "o"}}));
    auto frames = reply_frames(1, "r1");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], R"({"code":3,"id":"r1","ok":true,"stderr":"e","stdout":"o"})");

    // A signal has no code of its own; the id comes back whatever its type.
    json id = {{"n", 1}};
    EXPECT_EQ(op({{"op", "claude"}, {"id", id}, {"args", {"--bg", "--fake-signal", "SIGKILL"}}}),
              json({{"code", 1}, {"id", id}, {"ok", true}, {"stderr", ""}, {"stdout", ""}}));
}

// Asio opens the link's and the events stream's sockets without close-on-exec: a run that
// got them could write into the link, and would keep it open at the brain after we closed it.
TEST_F(CodeLinkTest, ARunGetsNoneOfOurDescriptors) {
    ASSERT_TRUE(wait_until(
        [&] {
            json events = brain.get("/__control/events/connections")["connections"];
            return !events.empty() && events.back()["close"].is_null();
        },
        10s));
    json reply = op({{"op", "claude"}, {"id", "fds"}, {"args", {"--bg", "-p", "x"}}});
    ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    auto runs = home.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["inherited"], json::array()) << runs[0]["inherited"].dump();
}

TEST_F(CodeLinkTest, ErrorsAreSentWhole) {
    const std::string folder = "/nowhere/" + std::string(600, 'x');
    EXPECT_EQ(op({{"op", "claude"}, {"id", 2}, {"args", {"--bg"}}, {"cwd", folder}}),
              json({{"error", "No folder " + folder}, {"id", 2}, {"ok", false}}));
    EXPECT_EQ(op({{"op", "claude_transcript"}, {"id", 3}}),
              json({{"error", "Not a session id"}, {"id", 3}, {"ok", false}}));
    EXPECT_EQ(op({{"op", "code_repos"}, {"id", 4}}), json({{"id", 4}, {"ok", true}, {"repos", json::array()}}));
}

TEST_F(CodeLinkTest, AnOverrunAnswersAndTheChildKeepsRunning) {
    const fs::path done = home.root / "done";
    json reply = op({{"op", "claude"},
                     {"id", 5},
                     {"seconds", 1},
                     {"args", {"--bg", "--fake-sleep", "3", "--fake-done", done.string()}}});
    EXPECT_EQ(reply, json({{"error", "Claude Code didn't answer in time"}, {"id", 5}, {"ok", false}}));
    EXPECT_FALSE(fs::exists(done));
    EXPECT_TRUE(wait_until([&] { return fs::exists(done); }, 30s)) << "the child was stopped";
}

TEST_F(CodeLinkTest, CodeOpsRunBesideTheQueue) {
    send({{"op", "claude"}, {"id", "slow"}, {"args", {"--bg", "--fake-sleep", "2"}}});
    // Queued after it, answered before it.
    json fast = op({{"op", "screen"}, {"id", "fast"}});
    EXPECT_EQ(fast["id"], "fast");
    ASSERT_TRUE(wait_until([&] { return !reply_frames(1, "slow").empty(); }, 30s));
    std::vector<std::string> order;
    for (const auto& m : texts(1))
        if (m.contains("ok")) order.push_back(m["id"]);
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

// A blip of the link during a long run: the reply goes out on the connection that is up when
// the run ends, to the same brain.
TEST_F(CodeLinkTest, ALateReplyGoesOutOnTheNextConnectionToTheSameBrain) {
    const fs::path done = home.root / "done";
    send({{"op", "claude"}, {"id", "late"}, {"args", {"--bg", "--fake-sleep", "2", "--fake-stdout", "out", "--fake-done", done.string()}}});
    ASSERT_TRUE(wait_until([&] { return home.runs().size() == 1; }, 30s));
    close_link(1000);
    wait_linked(2);
    ASSERT_TRUE(wait_until([&] { return !reply_frames(2, "late").empty(); }, 60s));
    EXPECT_EQ(parse_json(reply_frames(2, "late")[0]),
              json({{"code", 0}, {"id", "late"}, {"ok", true}, {"stderr", ""}, {"stdout", "out"}}));
    EXPECT_TRUE(reply_frames(1, "late").empty());
}

// A switch to another brain moves the link on: the run's reply reaches neither brain.
TEST_F(CodeLinkTest, ALateReplyIsDroppedOnceTheBrainChanged) {
    test::BrainDouble other;
    const fs::path done = home.root / "done";
    send({{"op", "claude"}, {"id", "late"}, {"args", {"--bg", "--fake-sleep", "2", "--fake-done", done.string()}}});
    ASSERT_TRUE(wait_until([&] { return home.runs().size() == 1; }, 30s));
    app->state().store->update(
        [&](Settings& s) { s.profiles.push_back(Profile{"b", "Brain B", other.origin(), "secret"}); });
    Status switched = Err{"not run"};
    shell->run_on_main([&] { switched = use_connection(*app, "b"); });
    ASSERT_TRUE(switched);
    const int pid = home.runs()[0]["pid"];
    ASSERT_TRUE(wait_until([&] { return fs::exists(done) && !fs::exists("/proc/" + std::to_string(pid)); }, 30s));
    // An op of brain B sent after the run ended is answered; the run's reply went nowhere.
    json after = other.control("/__control/link/call", {{"message", {{"op", "code_repos"}, {"id", "after"}}}, {"timeout_ms", 30000}});
    EXPECT_EQ(after["reply"]["ok"], true);
    const json of_b = other.get("/__control/link/connections");
    for (const json& connection : of_b["connections"])
        for (const json& f : connection["frames"])
            EXPECT_FALSE(f["json"].is_object() && f["json"].contains("id") && f["json"]["id"] == "late") << f.dump();
    EXPECT_TRUE(reply_frames(1, "late").empty());
}

TEST_F(CodeLinkTest, AnswerTypesTheKeyAfterTheAgentHadTimeToDrawItsPrompt) {
    const double sent = now_ms();
    EXPECT_EQ(op({{"op", "claude_answer"}, {"id", 6}, {"agent", "abcd0001"}, {"allow", true}}),
              json({{"answered", true}, {"id", 6}, {"ok", true}}));
    ASSERT_TRUE(wait_until([&] { return !home.agent_events("hup").empty(); }, 30s));
    auto bytes = home.agent_events("byte");
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes[0]["value"], 0x0D);
    // Lower bounds only: the waits are 3.5 s before the key and 1.5 s after it.
    EXPECT_GE(bytes[0]["t"].get<double>() - sent, 3500);
    EXPECT_GE(home.agent_events("hup")[0]["t"].get<double>() - sent, 5000);
}

// A blip of the link keeps an answer (the same brain still wants it); a switch to another
// brain supersedes it: it types nothing and its reply reaches no one.
TEST_F(CodeLinkTest, AnAnswerOfABrainSwitchedAwayTypesNothing) {
    test::BrainDouble other;
    const double sent = now_ms();
    send({{"op", "claude_answer"}, {"id", 8}, {"agent", "abcd0002"}, {"allow", true}});
    ASSERT_TRUE(wait_until([&] { return !home.agent_events("start").empty(); }, 30s));
    app->state().store->update(
        [&](Settings& s) { s.profiles.push_back(Profile{"b", "Brain B", other.origin(), "secret"}); });
    Status switched = Err{"not run"};
    shell->run_on_main([&] { switched = use_connection(*app, "b"); });
    ASSERT_TRUE(switched);
    const double moved = now_ms();
    ASSERT_TRUE(wait_until([&] { return !home.agent_events("hup").empty(); }, 30s));
    // Only meaningful when the switch came before the key was due (3.5 s after the start).
    if (moved - sent < 3000) {
        EXPECT_TRUE(home.agent_events("byte").empty());
    }
    EXPECT_TRUE(reply_frames(1, 8).empty());
    const json of_b = other.get("/__control/link/connections");
    for (const json& connection : of_b["connections"])
        for (const json& f : connection["frames"])
            EXPECT_FALSE(f["json"].is_object() && f["json"].contains("id") && f["json"]["id"] == 8) << f.dump();
}

TEST_F(CodeLinkTest, AttachOpensATerminalEmulator) {
    const fs::path bin = home.root / "bin";
    fs::create_directories(bin);
    fs::create_symlink(test::FAKE_TERMINAL_EMULATOR, bin / "x-terminal-emulator");
    const char* path = std::getenv("PATH");
    test::ScopedEnv with_emulator("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    test::ScopedEnv record("FAKE_TERMINAL_RECORD", (home.root / "terminal.jsonl").string());
    test::ScopedEnv mode("FAKE_TERMINAL_MODE", "exit0");
    EXPECT_EQ(op({{"op", "claude_attach"}, {"id", 7}, {"agent", "abcd-0001"}}),
              json({{"id", 7}, {"ok", true}, {"opened", true}}));
    ASSERT_TRUE(wait_until([&] { return test::json_lines(home.root / "terminal.jsonl").size() == 1; }, 30s));
    auto opened = test::json_lines(home.root / "terminal.jsonl");
    EXPECT_EQ(opened[0]["argv"], json({"-e", home.claude_path(), "attach", "abcd-0001"}));
}

}  // namespace
}  // namespace orvel::testing_app
