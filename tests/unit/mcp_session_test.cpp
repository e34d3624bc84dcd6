#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "common/runtime.hpp"
#include "driver/driver_state.hpp"
#include "mcp/session.hpp"
#include "driver_fixture.hpp"

namespace orvel {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_async;

const std::string kScripted = std::string(ORVEL_SOURCE_DIR) + "/tests/fakes/mcp_scripts/scripted.mjs";


std::vector<int> read_pids(const fs::path& p) {
    std::vector<int> pids;
    std::ifstream in(p);
    for (int pid; in >> pid;) pids.push_back(pid);
    return pids;
}

// Gone or a zombie waiting to be reaped: either way it no longer runs.
bool process_ended(int pid, std::chrono::milliseconds within = 20s) {
    auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        auto close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// The log lines without their time of day.
std::vector<std::string> log_texts(DriverState& driver) {
    std::vector<std::string> texts;
    for (const auto& line : driver_log_tail(driver)) texts.push_back(line.substr(10));
    return texts;
}

bool has_line(DriverState& driver, const std::string& text) {
    auto texts = log_texts(driver);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::size_t pending_count(McpSession& session) {
    std::lock_guard lock(session.pending->mutex);
    return session.pending->slots.size();
}

class McpSessionTest : public DriverStateTest {
protected:
    // A driver state whose only candidate is `path`, its children told `env`.
    std::shared_ptr<DriverState> make_driver(std::map<std::string, std::string> env = {},
                                             std::string path = kScripted) {
        make_state(path);
        env["MCP_FAKE_PIDS"] = pids_file().string();
        env["MCP_FAKE_RECORD"] = (dir / "stdin").string();
        driver->child_env = std::move(env);
        return driver;
    }

    Status start() { return block(rt, start_session(driver)); }

    std::shared_ptr<McpSession> session() {
        return rt.block_on([](std::shared_ptr<DriverState> d) -> asio::awaitable<std::shared_ptr<McpSession>> {
            auto guard = co_await d->session_lock.lock();
            co_return d->session;
        }(driver));
    }

    Result<json> call(const std::string& name, json args = json::object(), std::chrono::milliseconds limit = 5s) {
        return block(rt, tools_call(session(), name, args, limit));
    }

    fs::path pids_file() const { return dir / "pids"; }
};

TEST_F(McpSessionTest, HandshakeLinesAreWrittenByteForByte) {
    make_driver();
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(read_file(dir / "stdin"),
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"initialize\",\"params\":{\"capabilities\":{},"
              "\"clientInfo\":{\"name\":\"orvel-agent\",\"version\":\"1.5.1\"},\"protocolVersion\":\"2025-06-18\"}}\n"
              "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\",\"params\":{}}\n"
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"method\":\"tools/list\",\"params\":{}}\n");
    auto s = session();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->server_name, "fake-driver");
    EXPECT_EQ(s->server_version, "9.8");
    EXPECT_EQ(s->tools, (std::vector<std::string>{"click", "screenshot"}));
    EXPECT_TRUE(has_line(*driver, "Cua Driver running (fake-driver 9.8, 2 tools)"));
    auto status = driver_status(*driver);
    EXPECT_TRUE(status.running);
    EXPECT_FALSE(status.error);
    // Tool calls continue the ids.
    ASSERT_TRUE(call("echo", {{"k", "v"}}).ok());
    EXPECT_NE(read_file(dir / "stdin").find("{\"id\":3,\"jsonrpc\":\"2.0\",\"method\":\"tools/call\",\"params\":"
                                            "{\"arguments\":{\"k\":\"v\"},\"name\":\"echo\"}}\n"),
              std::string::npos);
}

TEST_F(McpSessionTest, StartLogLineFromTheReplies) {
    struct Case {
        const char* init;
        const char* tools;
        const char* line;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"no_server_info", "[{\"name\":\"a\"}]", "Cua Driver running (cua-driver , 1 tools)", {"a"}},
        {"normal", "[{\"name\":\"a\"},{\"title\":\"b\"},{\"name\":5},\"c\",null,{\"name\":\"d\"}]",
         "Cua Driver running (fake-driver 9.8, 2 tools)", {"a", "d"}},
        {"normal", "[]", "Cua Driver running (fake-driver 9.8, 0 tools)", {}},
        {"normal", "{\"not\":\"a list\"}", "Cua Driver running (fake-driver 9.8, 0 tools)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.init) + " " + c.tools);
        make_driver({{"MCP_FAKE_INIT", c.init}, {"MCP_FAKE_TOOLS", c.tools}});
        ASSERT_TRUE(start().ok());
        EXPECT_TRUE(has_line(*driver, c.line)) << ::testing::PrintToString(log_texts(*driver));
        EXPECT_EQ(session()->tools, c.names);
    }
}

TEST_F(McpSessionTest, FailedStartsAreLoggedAndRecorded) {
    struct Case {
        const char* init;
        const char* tools;
        const char* error;
    };
    const Case cases[] = {
        {"silent", "", "Cua Driver didn't answer initialize in 5s"},
        {"normal", "silent", "Cua Driver didn't answer tools/list in 5s"},
        {"error", "", "init refused"},
        {"exit", "", "Cua Driver stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.init);
        std::map<std::string, std::string> env{{"MCP_FAKE_INIT", c.init}};
        if (*c.tools) env["MCP_FAKE_TOOLS"] = c.tools;
        fs::remove(pids_file());
        make_driver(env);
        // Long enough for a loaded machine to start the double, short for the test.
        driver->start_limit = 5s;
        auto began = std::chrono::steady_clock::now();
        auto result = start();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 8s);
        EXPECT_TRUE(has_line(*driver, std::string("Couldn't start Cua Driver: ") + c.error));
        auto status = driver_status(*driver);
        EXPECT_FALSE(status.running);
        EXPECT_EQ(status.error, std::optional<std::string>(c.error));
        EXPECT_FALSE(session());
        auto pids = read_pids(pids_file());
        ASSERT_EQ(pids.size(), 1u);
        EXPECT_TRUE(process_ended(pids[0]));
    }
}

TEST_F(McpSessionTest, StartLimitDefaultsToTwentySeconds) {
    EXPECT_EQ(make_driver()->start_limit, 20s);
}

TEST_F(McpSessionTest, MissingDriverFailsWithoutLogOrStatus) {
    make_driver({}, (dir / "absent").string());
    auto result = start();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Cua Driver isn't installed");
    EXPECT_TRUE(driver_log_tail(*driver).empty());
    EXPECT_FALSE(driver_status(*driver).error);
}

TEST_F(McpSessionTest, UnstartableDriverNamesPathAndReason) {
    std::string path = (dir / "not-executable").string();
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), 0644);
    make_driver({}, path);
    auto result = start();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("couldn't start " + path + ": ", 0), 0u) << result.error();
    EXPECT_EQ(driver_status(*driver).error, std::optional<std::string>(result.error()));
    EXPECT_TRUE(has_line(*driver, "Couldn't start Cua Driver: " + result.error()));
}

TEST_F(McpSessionTest, DriverExitingMidCallStopsTheSessionUntilRestarted) {
    make_driver();
    ASSERT_TRUE(start().ok());
    auto first = session();
    auto r = call("exit");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Cua Driver stopped");
    EXPECT_FALSE(first->alive());
    auto again = call("echo");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "Cua Driver isn't running");
    // Nobody noticed yet: the status still says running.
    EXPECT_TRUE(driver_status(*driver).running);

    ASSERT_TRUE(start().ok());
    EXPECT_NE(session(), first);
    EXPECT_EQ(read_pids(pids_file()).size(), 2u);
    EXPECT_TRUE(call("echo").ok());
}

TEST_F(McpSessionTest, DriverNoLongerReadingIsNotReachable) {
    make_driver();
    ASSERT_TRUE(start().ok());
    ASSERT_TRUE(call("close_stdin").ok());
    auto r = call("echo");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Cua Driver isn't reachable: Broken pipe (os error 32)");
    EXPECT_EQ(pending_count(*session()), 0u);
}

TEST_F(McpSessionTest, InvalidUtf8OnStdoutEndsTheSession) {
    make_driver();
    ASSERT_TRUE(start().ok());
    // "{"id":99}" with a stray 0xff, then a line feed.
    auto r = call("stdout_hex", {{"hex", "7b226964223a39397dff0a"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Cua Driver stopped");
    EXPECT_FALSE(session()->alive());
}

TEST_F(McpSessionTest, NoDriverStartsOnceExitHasBegun) {
    make_driver();
    // A start queued behind shutdown's hold of the slot sees the flag too.
    auto held = std::make_shared<std::promise<void>>();
    auto release = std::make_shared<std::promise<void>>();
    auto holder = spawn(rt, [](std::shared_ptr<DriverState> d, std::shared_ptr<std::promise<void>> held,
                               std::shared_ptr<std::promise<void>> release) -> asio::awaitable<int> {
        auto guard = co_await d->session_lock.lock();
        held->set_value();
        auto go = release->get_future().share();
        asio::steady_timer t(co_await asio::this_coro::executor);
        while (go.wait_for(0s) != std::future_status::ready) {
            t.expires_after(5ms);
            co_await t.async_wait(asio::use_awaitable);
        }
        co_return 0;
    }(driver, held, release));
    held->get_future().wait();
    auto queued = spawn(rt, start_session(driver));
    std::this_thread::sleep_for(50ms);  // queued on the lock by now
    driver->exiting = true;
    release->set_value();
    holder.get();
    auto r = *queued.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the application is quitting");
    EXPECT_EQ(read_pids(pids_file()).size(), 0u);
    EXPECT_TRUE(driver_log_tail(*driver).empty());
    EXPECT_FALSE(driver_status(*driver).error);
}

TEST_F(McpSessionTest, RepliesAreMatchedByTheReplyRule) {
    make_driver();
    ASSERT_TRUE(start().ok());
    struct Case {
        std::vector<std::string> lines;  // $ID is the request's id
        std::optional<json> result;      // or else the error text
        std::string error;
    };
    const std::string junk_ids[] = {"not json", "[1]", "\"text\"", "{}", "{\"id\":-1,\"result\":0}",
                                    "{\"id\":$ID.5,\"result\":0}", "{\"id\":\"$ID\",\"result\":0}",
                                    "{\"id\":null,\"result\":0}", "{\"id\":99999,\"result\":0}", ""};
    std::vector<std::string> junk(std::begin(junk_ids), std::end(junk_ids));
    junk.push_back("{\"id\":$ID,\"result\":\"after junk\"}");
    const Case cases[] = {
        {{"{\"id\":$ID,\"error\":{\"code\":-32601}}"}, std::nullopt, "error"},
        {{"{\"id\":$ID,\"error\":{\"code\":1,\"message\":\"boom\"}}"}, std::nullopt, "boom"},
        {{"{\"id\":$ID,\"error\":{\"message\":7}}"}, std::nullopt, "error"},
        {{"{\"id\":$ID,\"error\":\"text\"}"}, std::nullopt, "error"},
        {{"{\"id\":$ID,\"error\":null,\"result\":1}"}, std::nullopt, "error"},
        {{"{\"id\":$ID}"}, json(nullptr), ""},
        {{"{\"id\":$ID,\"method\":\"ping\",\"result\":{\"a\":[1,2]}}"}, json{{"a", {1, 2}}}, ""},
        {{"{\"id\":$ID,\"result\":1}", "{\"id\":$ID,\"result\":2}"}, json(1), ""},
        {junk, json("after junk"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        auto r = call("lines", {{"lines", c.lines}});
        if (c.result) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, *c.result);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
        EXPECT_EQ(pending_count(*session()), 0u);
    }
    EXPECT_TRUE(session()->alive());
}

TEST_F(McpSessionTest, DeeplyNestedLinesAreSkipped) {
    make_driver();
    ASSERT_TRUE(start().ok());
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // Junk, then a reply to the request nested too deep, then its real reply.
    auto r = call("lines",
                  {{"lines", {deep, "{\"id\":$ID,\"result\":" + deep + "}", "{\"id\":$ID,\"result\":\"after\"}"}}});
    ASSERT_TRUE(r.ok()) << r.error();
    // Checked before comparing: printing a deep value would recurse.
    ASSERT_TRUE(r->is_string());
    EXPECT_EQ(*r, "after");
    EXPECT_TRUE(session()->alive());
    EXPECT_TRUE(call("echo").ok());
    EXPECT_EQ(pending_count(*session()), 0u);
}

TEST_F(McpSessionTest, TextIdIsNoReplyAndTheRequestTimesOut) {
    make_driver();
    ASSERT_TRUE(start().ok());
    auto r = call("lines", {{"lines", {"{\"id\":\"$ID\",\"result\":1}"}}}, 1s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Cua Driver didn't answer tools/call in 1s");
    EXPECT_EQ(pending_count(*session()), 0u);
}

// A driver that let a request run out of time may be stuck on it: the session ends (the
// driver killed) and the next start is a fresh driver that answers.
TEST_F(McpSessionTest, ARequestOutOfTimeEndsTheSessionAndTheNextStartIsFresh) {
    make_driver();
    ASSERT_TRUE(start().ok());
    auto first = session();
    auto r = call("late", {{"delay_ms", 1300}}, 1s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Cua Driver didn't answer tools/call in 1s");
    EXPECT_FALSE(first->alive());
    EXPECT_TRUE(process_ended(read_pids(pids_file()).at(0)));
    EXPECT_EQ(pending_count(*first), 0u);

    ASSERT_TRUE(start().ok());
    EXPECT_NE(session(), first);
    auto next = call("echo", {{"n", 1}});
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(*next, (json{{"echoed", {{"n", 1}}}}));
    EXPECT_EQ(pending_count(*session()), 0u);
}

TEST_F(McpSessionTest, RepliesInAnyOrderReachTheirRequests) {
    make_driver();
    ASSERT_TRUE(start().ok());
    auto s = session();
    auto a = spawn(rt, tools_call(s, "hold", json::object(), 5s));
    auto b = spawn(rt, tools_call(s, "hold", json::object(), 5s));
    while (pending_count(*s) < 2) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);  // both lines reach the driver
    ASSERT_TRUE(call("release").ok());
    for (auto* f : {&a, &b}) {
        auto r = *f->get();
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, (json{{"released", true}}));
    }
}

TEST_F(McpSessionTest, ReplyLinesLongerThanTheReadBuffer) {
    make_driver();
    ASSERT_TRUE(start().ok());
    for (int size : {8191, 8192, 300000}) {
        auto r = call("big", {{"size", size}});
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ((*r)["data"].get<std::string>().size(), static_cast<std::size_t>(size));
    }
}

TEST_F(McpSessionTest, CancelledRequestLeavesNothingPending) {
    make_driver();
    ASSERT_TRUE(start().ok());
    auto s = session();
    auto r = rt.block_on([](std::shared_ptr<McpSession> s) -> asio::awaitable<bool> {
        using namespace asio::experimental::awaitable_operators;
        asio::steady_timer t(co_await asio::this_coro::executor, 200ms);
        auto v = co_await (tools_call(s, "silent", json::object(), 30s) || t.async_wait(asio::use_awaitable));
        co_return v.index() == 1;
    }(s));
    EXPECT_TRUE(r);
    EXPECT_EQ(pending_count(*s), 0u);
    EXPECT_TRUE(call("echo").ok());
}

TEST_F(McpSessionTest, ConcurrentStartsRunOneProcess) {
    make_driver();
    auto a = spawn(rt, start_session(driver));
    auto b = spawn(rt, start_session(driver));
    EXPECT_TRUE(a.get()->ok());
    EXPECT_TRUE(b.get()->ok());
    EXPECT_EQ(read_pids(pids_file()).size(), 1u);
    // A live session is kept as it is.
    auto s = session();
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(session(), s);
}

TEST_F(McpSessionTest, StderrLinesGoToTheLog) {
    make_driver();
    ASSERT_TRUE(start().ok());
    auto hex = [](const std::string& bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char ch : bytes) {
            out += digits[ch >> 4];
            out += digits[ch & 15];
        }
        return out;
    };
    std::string a300(300, 'a');
    std::string bytes = "   \n\t \n\n" + a300 + std::string(200, 'b') + "\n" + "\xff\xfe" + "A\n" + "with cr\r\n" +
                        "  kept as read \n" + "done\n";
    ASSERT_TRUE(call("stderr", {{"hex", hex(bytes)}}).ok());
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!has_line(*driver, "driver: done") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    std::vector<std::string> driver_lines;
    for (auto& t : log_texts(*driver))
        if (t.rfind("driver: ", 0) == 0) driver_lines.push_back(t);
    EXPECT_EQ(driver_lines, (std::vector<std::string>{"driver: " + a300, "driver: \xEF\xBF\xBD\xEF\xBF\xBD" "A",
                                                      "driver: with cr", "driver:   kept as read ", "driver: done"}));
}

// A progress bar redrawn with carriage returns, megabytes without a line feed: the log gets
// the line's first 300 characters once it ends, and the lines after it as they come.
TEST_F(McpSessionTest, AStderrLineWithoutEndIsLoggedByItsStart) {
    make_driver();
    ASSERT_TRUE(start().ok());
    const std::string frame = "[=====     ] 50%\r";
    ASSERT_TRUE(call("stderr_repeat", {{"text", frame}, {"times", 200000}, {"end", "\ndone\n"}}).ok());
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!has_line(*driver, "driver: done") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    std::string start;
    while (start.size() < DRIVER_STDERR_CHARS) start += frame;
    std::vector<std::string> driver_lines;
    for (auto& t : log_texts(*driver))
        if (t.rfind("driver: ", 0) == 0) driver_lines.push_back(t);
    EXPECT_EQ(driver_lines, (std::vector<std::string>{"driver: " + start.substr(0, DRIVER_STDERR_CHARS), "driver: done"}));
}

TEST_F(McpSessionTest, StderrReaderHoldsNoStateAlive) {
    make_driver();
    ASSERT_TRUE(start().ok());
    std::weak_ptr<DriverState> weak = driver;
    auto s = session();
    driver->session.reset();
    driver.reset();
    EXPECT_TRUE(weak.expired());
    // The reader meets the end of a killed driver with no state to log into.
    s.reset();
    std::this_thread::sleep_for(100ms);
}

TEST_F(McpSessionTest, EndSessionKillsADriverThatIgnoresEofAndSigterm) {
    make_driver({{"MCP_FAKE_STUBBORN", "1"}});
    ASSERT_TRUE(start().ok());
    auto s = session();
    auto began = std::chrono::steady_clock::now();
    rt.block_on(end_session(s));
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 2500ms);
    EXPECT_TRUE(s->child.try_wait().has_value());
}

TEST_F(McpSessionTest, DriverThatExitsByItselfEndsWithinTheGrace) {
    make_driver();
    ASSERT_TRUE(start().ok());
    auto s = session();
    (void)call("exit");
    auto began = std::chrono::steady_clock::now();
    rt.block_on(end_session(s));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    auto status = s->child.try_wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

TEST_F(McpSessionTest, ReleasingTheLastHandleKillsTheDriver) {
    make_driver({{"MCP_FAKE_STUBBORN", "1"}});
    ASSERT_TRUE(start().ok());
    int pid = read_pids(pids_file()).at(0);
    rt.block_on([](std::shared_ptr<DriverState> d) -> asio::awaitable<void> {
        auto guard = co_await d->session_lock.lock();
        d->session.reset();
    }(driver));
    EXPECT_TRUE(process_ended(pid));
}

TEST(ToolNames, KeepsTextNamesInOrder) {
    json items = json::parse(R"([{"name":"b"},{"name":"a","x":1},{"name":null},{},[],"s",{"name":"c"}])");
    EXPECT_EQ(tool_names(items), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(tool_names(json::object()).empty());
}

}  // namespace
}  // namespace orvel
