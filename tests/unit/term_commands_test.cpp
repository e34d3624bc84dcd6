// The terminal commands as the pages call them, and their events as the pages get them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_fixture.hpp"
#include "claude_fixture.hpp"
#include "common/base64.hpp"
#include "term/terminals.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_app::AppFixture;
using testing_app::wait_until;

class TermCommandsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        make_app();
        ASSERT_TRUE(run_setup());
    }
    void TearDown() override {
        close_all_terminals();
        // The readers emit through the shell: they must be gone before it is.
        EXPECT_TRUE(wait_until([] { return term_readers_running() == 0; }, 30s));
        AppFixture::TearDown();
    }

    // What the pages were shown for a terminal, and how often it was said to have ended.
    std::string shown(const std::string& id) {
        std::string text;
        for (const auto& e : shell->events()) {
            if (e.event != "term:data" || e.payload["id"] != id) continue;
            auto bytes = base64_decode(e.payload["data"].get<std::string>());
            text.append(bytes->begin(), bytes->end());
        }
        return text;
    }
    std::size_t exits(const std::string& id) {
        std::size_t n = 0;
        for (const auto& e : shell->events()) n += e.event == "term:exit" && e.payload == json{{"id", id}};
        return n;
    }
    // A command that answers null, or its error text.
    std::string null_or_error(const std::string& command, const json& args) {
        Result<ordered_json> answer = shell->call(command, args);
        if (!answer) return answer.error();
        return answer->is_null() ? "null" : answer->dump();
    }
    std::string open(const std::string& agent, const std::string& window = "main") {
        Result<ordered_json> id = shell->call("term_open", {{"agent", agent}, {"cols", 20}, {"rows", 5}}, window, 30s);
        EXPECT_TRUE(id) << id.error();
        return id && id->is_string() ? id->get<std::string>() : "";
    }

    test::ClaudeHome home;
};

TEST_F(TermCommandsTest, APageOpensFeedsAndClosesATerminal) {
    const std::string id = open("abcd1234");
    ASSERT_EQ(id.size(), 36u);
    ASSERT_TRUE(wait_until([&] { return shown(id).find("[attached abcd1234 40x10]") != std::string::npos; }, 30s))
        << shown(id);

    EXPECT_EQ(null_or_error("term_write", {{"id", id}, {"data", "ok"}}), "null");
    ASSERT_TRUE(wait_until([&] { return home.agent_events("byte").size() == 2; }, 30s));
    EXPECT_EQ(null_or_error("term_resize", {{"id", id}, {"cols", 0}, {"rows", 65535}}), "null");
    ASSERT_TRUE(wait_until([&] { return !home.agent_events("winch").empty(); }, 30s));
    EXPECT_EQ(home.agent_events("winch")[0]["cols"], 40);
    EXPECT_EQ(home.agent_events("winch")[0]["rows"], 65535);

    EXPECT_EQ(null_or_error("term_close", {{"id", id}}), "null");
    ASSERT_TRUE(wait_until([&] { return exits(id) == 1; }, 30s));
    EXPECT_EQ(null_or_error("term_write", {{"id", id}, {"data", "x"}}), TERMINAL_CLOSED);
    EXPECT_EQ(null_or_error("term_resize", {{"id", id}, {"cols", 80}, {"rows", 24}}), TERMINAL_CLOSED);
    EXPECT_EQ(null_or_error("term_close", {{"id", id}}), "null");
    EXPECT_EQ(exits(id), 1u);
}

// The page acknowledges what it has taken through a command of its own; until it does, a
// flooding agent's output stops short of the bound.
TEST_F(TermCommandsTest, ThePageAcknowledgesOutputToGetMore) {
    const std::string id = open("f100d002");
    const auto stalled = [&](std::size_t upto) {
        return wait_until([&] { return shown(id).size() > upto - TERM_READ_SIZE; }, 30s);
    };
    ASSERT_TRUE(stalled(TERM_UNACKED_LIMIT));
    std::this_thread::sleep_for(300ms);
    const std::size_t first = shown(id).size();
    EXPECT_LE(first, TERM_UNACKED_LIMIT);

    EXPECT_EQ(null_or_error("term_ack", {{"id", id}, {"bytes", TERM_READ_SIZE}}), "null");
    ASSERT_TRUE(wait_until([&] { return shown(id).size() > first; }, 30s));
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(shown(id).size(), TERM_UNACKED_LIMIT + TERM_READ_SIZE);

    EXPECT_EQ(null_or_error("term_ack", {{"id", id}, {"bytes", 70000}}),
              "invalid args `bytes` for command `term_ack`: invalid value: integer out of range, expected an integer "
              "from 0 to 65535");
    EXPECT_EQ(null_or_error("term_ack", {{"id", "nope"}, {"bytes", 1}}), TERMINAL_CLOSED);
    EXPECT_EQ(null_or_error("term_close", {{"id", id}}), "null");
    ASSERT_TRUE(wait_until([&] { return exits(id) == 1; }, 30s));
    EXPECT_EQ(null_or_error("term_ack", {{"id", id}, {"bytes", 1}}), TERMINAL_CLOSED);
}

// A reloaded page knows nothing of the terminals its window had open: they end, and those of
// other windows go on. A flooding one would otherwise wait for acknowledgements forever.
TEST_F(TermCommandsTest, APageThatLoadsAgainEndsTheTerminalsOfTheOneBefore) {
    const std::string flooding = open("f100d003");
    const std::string quiet = open("abcd9999");
    const std::string other = open("abcd8888", "quick");
    ASSERT_TRUE(wait_until([&] { return shown(flooding).size() > TERM_UNACKED_LIMIT - TERM_READ_SIZE; }, 30s));
    ASSERT_TRUE(wait_until([&] { return home.agent_events("start").size() == 3; }, 30s));

    shell->send_window_event("main", WindowEventKind::PageLoaded);
    EXPECT_TRUE(wait_until([&] { return exits(flooding) == 1 && exits(quiet) == 1; }, 30s));
    EXPECT_EQ(null_or_error("term_write", {{"id", quiet}, {"data", "x"}}), TERMINAL_CLOSED);
    EXPECT_EQ(null_or_error("term_write", {{"id", other}, {"data", "x"}}), "null");
    EXPECT_EQ(exits(other), 0u);

    // A page's first load has nothing of its own to end.
    shell->send_window_event("border", WindowEventKind::PageLoaded);
    EXPECT_EQ(null_or_error("term_resize", {{"id", other}, {"cols", 80}, {"rows", 24}}), "null");
}

TEST_F(TermCommandsTest, RefusalsReachThePage) {
    EXPECT_EQ(null_or_error("term_open", {{"agent", "abc"}, {"cols", 80}, {"rows", 24}}), "Not an agent id");
    EXPECT_TRUE(home.runs().empty());
}

TEST_F(TermCommandsTest, QuittingEndsOpenTerminals) {
    const std::string id = open("abcd5678");
    ASSERT_TRUE(wait_until([&] { return !home.agent_events("start").empty(); }, 30s));
    shell->run_on_main([&] { on_exit(*app); });
    {
        std::lock_guard lock(TERMINALS().mutex);
        EXPECT_TRUE(TERMINALS().sessions.empty());
    }
    EXPECT_TRUE(wait_until([&] { return home.agent_events("hup").size() == 1; }, 30s));
    EXPECT_TRUE(wait_until([&] { return exits(id) == 1; }, 30s));
}

}  // namespace
}  // namespace orvel
