// A driver that stops reading its input or never finishes its handshake: calls, the end of
// a session and the exit are bounded all the same.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "driver_fixture.hpp"
#include "driver/driver_state.hpp"
#include "driver/tools.hpp"
#include "lib/lifecycle.hpp"
#include "mcp/session.hpp"
#include "voice/voice_state.hpp"

namespace orvel {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace testing_async;

// Far more than a pipe holds: its write cannot finish while the driver does not read.
const std::string LONG_TEXT(300'000, 'x');

// Waits for a task on the runtime without letting a hang hang the test.
template <class T>
std::optional<T> within(std::future<std::optional<T>>& f, std::chrono::seconds limit = 60s) {
    if (f.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return f.get();
}

class DriverStallTest : public DriverStateTest {
protected:
    void make_driver(const json& mcp) {
        make_state(kFakeDriver);
        json with_record = mcp;
        with_record["record"] = (dir / "stdin").string();
        std::ofstream(dir / "scenario.json") << json{{"mcp", with_record}}.dump();
        driver->child_env = {{"CUA_FAKE_SCENARIO", (dir / "scenario.json").string()}};
    }
    std::shared_ptr<McpSession> session() {
        return rt.block_on([](std::shared_ptr<DriverState> d) -> asio::awaitable<std::shared_ptr<McpSession>> {
            auto guard = co_await d->session_lock.lock();
            co_return d->session;
        }(driver));
    }
    Result<json> call(const std::string& name, json args, unsigned limit_seconds) {
        return block(rt, call_tool(driver, name, std::move(args), limit_seconds));
    }
    bool received(const std::string& text) { return read_file(dir / "stdin").find(text) != std::string::npos; }
};

bool wait_for_it(const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
}

// Bytes this process has handed to write calls so far.
long long bytes_written() {
    std::istringstream io(read_file("/proc/self/io"));
    for (std::string key; io >> key;) {
        long long value = 0;
        io >> value;
        if (key == "wchar:") return value;
    }
    return 0;
}

bool ended(int pid) {
    for (int i = 0; i < 3000; ++i) {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        auto close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST_F(DriverStallTest, AWriteTheDriverNeverTakesFailsInTimeAndTheNextCallStartsAFreshDriver) {
    // It answers the pointer's position, then reads nothing more.
    make_driver({{"stallAfter", "get_cursor_position"}});
    ASSERT_TRUE(call("get_cursor_position", json::object(), 15).ok());
    auto stuck = session();
    const int pid = stuck->child.pid();

    auto write = spawn(rt, call_tool(driver, "clipboard_write", json{{"text", LONG_TEXT}}, 2));
    auto failed = within(write);
    ASSERT_TRUE(failed) << "the write held the call";
    ASSERT_FALSE(*failed);
    EXPECT_EQ(failed->error(), "Cua Driver didn't answer tools/call in 2s");
    EXPECT_FALSE(stuck->alive());
    EXPECT_TRUE(ended(pid));

    auto next = call("get_cursor_position", json::object(), 15);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_NE(session(), stuck);
}

TEST_F(DriverStallTest, EndingASessionWithAWriteStuckInItTakesNoMoreThanTheGrace) {
    make_driver({{"stallAfter", "get_cursor_position"}});
    ASSERT_TRUE(call("get_cursor_position", json::object(), 15).ok());
    auto stuck = session();
    // A long limit: only the end of the session may end this call.
    const auto before = bytes_written();
    auto write = spawn(rt, call_tool(driver, "clipboard_write", json{{"text", LONG_TEXT}}, 600));
    // Under way: the pipe to the driver is full, and the rest of the line waits.
    ASSERT_TRUE(wait_for_it([&] { return bytes_written() - before >= 65'536; }));
    auto end = spawn(rt, [](std::shared_ptr<McpSession> s) -> asio::awaitable<int> {
        co_await end_session(s, 500ms);
        co_return 0;
    }(stuck));
    ASSERT_TRUE(within(end)) << "the end waited on the write";
    EXPECT_TRUE(stuck->child.try_wait().has_value());
    auto failed = within(write);
    ASSERT_TRUE(failed) << "the call outlived its driver";
    EXPECT_FALSE(*failed);
}

TEST_F(DriverStallTest, TheExitAbandonsAStartWhoseHandshakeNeverEnds) {
    make_driver({{"stallOn", "initialize"}});
    // Only the exit may end this start.
    driver->start_limit = 600s;
    auto start = spawn(rt, start_session(driver));
    ASSERT_TRUE(wait_for_it([&] { return received("\"initialize\""); }));

    auto voice = std::make_shared<VoiceState>(rt.executor());
    driver->exiting = true;
    voice->exiting = true;
    auto quit = spawn(rt, [](std::shared_ptr<DriverState> d, std::shared_ptr<VoiceState> v) -> asio::awaitable<int> {
        co_await shutdown(d, v);
        co_return 0;
    }(driver, voice));
    ASSERT_TRUE(within(quit)) << "the exit waited for the handshake";
    auto started = within(start);
    ASSERT_TRUE(started) << "the start outlived its driver";
    EXPECT_FALSE(*started);
    EXPECT_FALSE(driver_status(*driver).running);
}

}  // namespace
}  // namespace orvel
