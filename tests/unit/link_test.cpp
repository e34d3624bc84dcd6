#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "link_fixture.hpp"
#include "common/form_encode.hpp"
#include "lib/connection_ops.hpp"
#include "relay/link_address.hpp"
#include "relay/op_queue.hpp"
#include "relay/overlay_windows.hpp"
#include "relay/relay_state.hpp"
#include "scoped_env.hpp"
#include "store/settings.hpp"
#include "tls_fixture.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_app::LinkTest;
using testing_app::wait_until;

TEST(LinkAddress, HttpToWsReplacesOnlyTheFirstHttp) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://brain.example", "wss://brain.example"},
        {"http://127.0.0.1:8000", "ws://127.0.0.1:8000"},
        {"http://http.example/http", "ws://http.example/http"},
        {"brain.example", "brain.example"},
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(http_to_ws(in), out) << in;
}

TEST(LinkAddress, QueryIsFormEncodedInItsOrder) {
    struct Case {
        const char* url;
        const char* name;
        const char* address;
    } cases[] = {
        {"https://brain.example", "Ada's Mac", "wss://brain.example/api/computers/link?id=c1&name=Ada%27s+Mac&os=linux&app=1.5.1"},
        {"http://127.0.0.1:8000", "say \"hi\" ~ *-._", "ws://127.0.0.1:8000/api/computers/link?id=c1&name=say+%22hi%22+%7E+*-._&os=linux&app=1.5.1"},
        {"https://[::1]:9", "Zoë’s 電腦", "wss://[::1]:9/api/computers/link?id=c1&name=Zo%C3%AB%E2%80%99s+%E9%9B%BB%E8%85%A6&os=linux&app=1.5.1"},
        {"http://brain.example/old/path", "a&b=c", "ws://brain.example/api/computers/link?id=c1&name=a%26b%3Dc&os=linux&app=1.5.1"},
    };
    for (const auto& c : cases) {
        auto address = link_address(c.url, "c1", c.name);
        ASSERT_TRUE(address.ok()) << address.error();
        EXPECT_EQ(*address, c.address);
    }
    EXPECT_EQ(form_encode("\x01/?#%+"), "%01%2F%3F%23%25%2B");
}

TEST(OpReply, Shaping) {
    const std::string long_error = [] {
        std::string s;
        for (int i = 0; i < 600; ++i) s += "é";
        return s;
    }();
    std::string cut;
    for (int i = 0; i < 500; ++i) cut += "é";
    struct Case {
        json id;
        OpResult result;
        json reply;
    } cases[] = {
        {7, json{{"x", 1.0}}, {{"id", 7}, {"ok", true}, {"x", 1.0}}},
        {"a", json{{"ok", false}, {"id", "other"}, {"error", "kept"}}, {{"error", "kept"}, {"id", "a"}, {"ok", true}}},
        {nullptr, json::array({1, 2}), {{"id", nullptr}, {"ok", true}}},
        {json::object({{"n", 1}}), json("text"), {{"id", {{"n", 1}}}, {"ok", true}}},
        {3, Err{"boom"}, {{"error", "boom"}, {"id", 3}, {"ok", false}}},
        {3, Err{long_error}, {{"error", cut}, {"id", 3}, {"ok", false}}},
    };
    for (const auto& c : cases) EXPECT_EQ(op_reply(c.id, c.result), c.reply) << c.reply.dump();
}

TEST(OpGates, InputAndCodeOperations) {
    for (const char* op : {"key", "move", "drag", "type", "click", "scroll", "clipboard_write"}) {
        EXPECT_TRUE(is_input_op(op)) << op;
        EXPECT_FALSE(is_code_op(op)) << op;
    }
    for (const char* op : {"claude", "code_repos", "claude_attach", "claude_answer", "claude_transcript"}) {
        EXPECT_TRUE(is_code_op(op)) << op;
        EXPECT_FALSE(is_input_op(op)) << op;
    }
    for (const char* op : {"screenshot", "cursor", "screen", "clipboard_read", "Click", ""}) {
        EXPECT_FALSE(is_input_op(op)) << op;
        EXPECT_FALSE(is_code_op(op)) << op;
    }
}

TEST_F(LinkTest, HelloFirstWithSortedKeysThenAPing) {
    start();
    wait_linked();
    ASSERT_TRUE(wait_until([&] { return texts(1).size() >= 2; }));
    json first = connections()[0]["frames"][0];
    const std::string hello = first["text"];
    EXPECT_EQ(parse_json(hello)["type"], "hello");
    // Compact, keys in sorted order.
    EXPECT_EQ(hello, to_text(parse_json(hello)));
    json h = parse_json(hello);
    for (const char* key : {"app", "ask_first", "claude", "driver", "name", "permissions", "screen", "sharing", "type"})
        EXPECT_TRUE(h.contains(key)) << key;
    EXPECT_EQ(h["name"], "Test computer");
    EXPECT_EQ(h["sharing"], true);
    EXPECT_EQ(texts(1)[1], json({{"type", "ping"}}));
    EXPECT_EQ(connections()[0]["params"], json({{"id", "c1"}, {"name", "Test computer"}, {"os", "linux"}, {"app", "1.5.1"}}));
    EXPECT_EQ(connections()[0]["authorization"], "Bearer secret");
    EXPECT_EQ(error(), std::nullopt);
}

TEST_F(LinkTest, MessagesFromTheBrain) {
    start();
    wait_linked();
    // A JSON ping is answered; a pong from the brain only counts as traffic.
    send({{"type", "ping"}});
    ASSERT_TRUE(wait_until([&] { return has_type(1, "pong"); }));
    // Both "op" and "type": an operation, answered by id.
    json reply = call({{"op", "nope"}, {"id", 7}, {"type", "ping"}});
    EXPECT_EQ(reply, json({{"error", "Unknown op nope"}, {"id", 7}, {"ok", false}}));
    int pongs = 0;
    for (const auto& m : texts(1)) pongs += m.value("type", "") == "pong";
    EXPECT_EQ(pongs, 1);
    // Junk changes nothing and the link stays up.
    brain.control("/__control/link/send", {{"text", "not json"}, {"base64", "AAEC"}});
    send(json::array({1}));
    send({{"type", "mystery"}});
    EXPECT_EQ(call({{"op", "x"}, {"id", "after"}})["id"], "after");
    EXPECT_TRUE(linked());
}

TEST_F(LinkTest, GatesForSharingAndControl) {
    start();
    wait_linked();
    // Without an activity an input operation is refused; a query runs.
    EXPECT_EQ(call({{"op", "click"}, {"id", 1}}),
              json({{"error", NOT_GRANTED_TEXT}, {"id", 1}, {"ok", false}}));
    EXPECT_NE(call({{"op", "cursor"}, {"id", 2}})["error"], NOT_GRANTED_TEXT);
    // Claude Code operations skip the control gate.
    EXPECT_NE(call({{"op", "claude"}, {"id", 3}})["error"], NOT_GRANTED_TEXT);
    // An activity grants control until it ends.
    send({{"type", "activity"}, {"state", "start"}, {"kind", "agent"}, {"detail", "Testing"}});
    ASSERT_TRUE(wait_until([&] { return current_activity(*relay()).has_value(); }));
    EXPECT_EQ(current_activity(*relay())->detail, "Testing");
    EXPECT_NE(call({{"op", "click"}, {"id", 4}})["error"], NOT_GRANTED_TEXT);
    // Sharing off: every operation is refused, Claude Code ones included.
    app->state().store->update([](Settings& s) { s.sharing = false; });
    for (const char* op : {"screenshot", "claude"})
        EXPECT_EQ(call({{"op", op}, {"id", op}}), json({{"error", SHARING_OFF_TEXT}, {"id", op}, {"ok", false}}));
}

TEST_F(LinkTest, RepliesKeepTheOrderOfTheOperations) {
    start();
    wait_linked();
    send({{"type", "activity"}, {"state", "start"}, {"kind", "remote"}});
    ASSERT_TRUE(wait_until([&] { return current_activity(*relay()).has_value(); }));
    for (int i = 0; i < 20; ++i) send({{"op", i % 2 ? "click" : "screen"}, {"id", i}});
    ASSERT_TRUE(wait_until([&] {
        int replies = 0;
        for (const auto& m : texts(1)) replies += m.contains("ok");
        return replies == 20;
    }));
    int next = 0;
    for (const auto& m : texts(1)) {
        if (m.contains("ok")) {
            EXPECT_EQ(m["id"], next++);
        }
    }
}

TEST_F(LinkTest, RefusalsStopRetryingAndKeepSharingOn) {
    struct Case {
        const char* what;
        std::function<void(LinkTest&)> refuse;
        std::string error;
    } cases[] = {
        {"wrong token", [](LinkTest& t) { t.brain.control("/__control/token", {{"token", "other"}}); },
         "The brain refused the access code — update it in Settings"},
        {"403", [](LinkTest& t) { t.brain.control("/__control/link/refuse", {{"status", 403}}); },
         "The brain refused the access code — update it in Settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        brain.control("/__control/reset", {});
        c.refuse(*this);
        start();
        ASSERT_TRUE(wait_until([&] { return error() == c.error; }));
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(attempts().size(), 1u);
        EXPECT_FALSE(linked());
        EXPECT_TRUE(sharing_saved());
        stop_app();
    }
}

TEST_F(LinkTest, CloseCodesOfTheBrain) {
    struct Case {
        int code;
        std::string error;
        bool sharing;
    } cases[] = {
        {4401, "The brain refused the access code — update it in Settings", true},
        {4404, "This computer was removed in the app; turn sharing on again to add it back", false},
        {4409, "This computer connected again from somewhere else", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        brain.control("/__control/reset", {});
        start();
        wait_linked();
        send({{"type", "activity"}, {"state", "start"}});
        ASSERT_TRUE(wait_until([&] { return current_activity(*relay()).has_value(); }));
        close_link(c.code);
        ASSERT_TRUE(wait_until([&] { return error() == c.error && !linked(); }));
        EXPECT_FALSE(current_activity(*relay()).has_value());
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(connections().size(), 1u);  // no reconnect
        EXPECT_EQ(sharing_saved(), c.sharing);
        EXPECT_EQ(settings_snapshot(*app->state().store).sharing, c.sharing);
        stop_app();
    }
}

TEST_F(LinkTest, OtherClosesAndDropsReconnectAfterTheFirstPause) {
    start();
    wait_linked();
    brain.control("/__control/link/close", json::object());  // no code
    wait_linked(2);
    brain.control("/__control/link/drop", json::object());
    wait_linked(3);
    close_link(1000);
    wait_linked(4);
    json all = connections();
    // From the moment the brain sent its close: it notes the end itself late when busy.
    for (std::size_t n = 1; n < 4; ++n) {
        const double gap = all[n]["opened"].get<double>() - all[n - 1]["close"]["sent"].get<double>();
        EXPECT_GE(gap, 100 * 0.9) << n;
        EXPECT_LT(gap, 3000) << n << ": the first pause, not a longer one";
    }
    EXPECT_EQ(error(), std::nullopt);
}

TEST_F(LinkTest, FailedAttemptsBackOffAndDoubleUpToTheLimit) {
    brain.control("/__control/link/refuse", {{"status", 500}});
    start();
    ASSERT_TRUE(wait_until([&] { return attempts().size() >= 7; }, 15s));
    EXPECT_EQ(error()->rfind("Couldn't reach the brain: ", 0), 0u) << *error();
    json a = attempts();
    const double expected[] = {100, 200, 400, 800, 800, 800};
    for (std::size_t i = 1; i < 7; ++i) {
        const double gap = a[i]["at"].get<double>() - a[i - 1]["at"].get<double>();
        EXPECT_GE(gap, expected[i - 1] * 0.9) << i;
        EXPECT_LT(gap, expected[i - 1] + 400) << i;
    }
}

TEST_F(LinkTest, ConnectLimitCoversAHangingHandshake) {
    brain.control("/__control/link/refuse", {{"hang", true}, {"times", 1}});
    link_timings.connect_limit = 300ms;
    start();
    ASSERT_TRUE(wait_until([&] { return error() == "The brain didn't answer in time"; }));
    wait_linked();
    EXPECT_EQ(error(), std::nullopt);
}

TEST_F(LinkTest, SilentBrainIsDroppedAndReconnected) {
    link_timings.silence_limit = 600ms;
    start();
    wait_linked();
    brain.control("/__control/link/silent", {{"on", true}});
    ASSERT_TRUE(wait_until([&] { return !close_of(1).is_null(); }));
    json all = connections();
    // Not before the limit. The double stamps "opened" just after it has answered
    // the upgrade, so the client may start counting a fraction of a millisecond earlier.
    const double last_in = all[0]["opened"].get<double>();
    const double closed = all[0]["close"]["at"].get<double>();
    EXPECT_GE(closed - last_in, 600 - 5);
    brain.control("/__control/link/silent", {{"on", false}});
    wait_linked(2);
}

// The brain's operation replies in every connection it saw, by "id".
std::vector<json> replies_in(const json& connections) {
    std::vector<json> out;
    for (const auto& c : connections)
        for (const auto& f : c["frames"])
            if (f["kind"] == "text" && f["json"].is_object() && f["json"].contains("ok")) out.push_back(f["json"]["id"]);
    return out;
}

TEST_F(LinkTest, ABrainSwitchLeavesTheOldBrainsOperationsBehind) {
    // A slow screenshot on the fake driver, and every line the driver receives.
    const std::filesystem::path scenario = root / "scenario.json";
    const std::filesystem::path received = root / "driver-stdin";
    std::ofstream(scenario) << json{{"permissions", {{"stdout", "Accessibility: granted\nScreen Recording: granted\n"}}},
                                    {"mcp", {{"delays", {{"get_desktop_state", 600}}}, {"record", received.string()}}}}
                                   .dump();
    test::ScopedEnv fake_driver("CUA_FAKE_SCENARIO", scenario.string());
    auto driver_calls = [&](const std::string& tool) {
        std::ifstream in(received);
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find("\"name\":\"" + tool + "\"") != std::string::npos;
        return n;
    };
    // Brain A keeps its connection open after the switch: it never answers the Close.
    // Ticks far apart, so that the screenshot ends while that connection still lingers.
    link_timings.connect_limit = 30s;
    link_timings.keepalive = 5s;
    link_timings.silence_limit = 15s;
    test::BrainDouble other;
    json brain_b{{"id", "b"}, {"name", "Brain B"}, {"url", other.origin()}, {"token", "secret"}};
    json brain_a{{"id", "p1"}, {"name", "Test brain"}, {"url", brain.origin()}, {"token", "secret"}};
    start_with(brain.origin(), "secret",
               {{"profiles", json::array({brain_a, brain_b})}, {"driverPath", std::string(ORVEL_SOURCE_DIR) + "/tests/fakes/cua-driver"}});
    wait_linked();
    // While its connection is the current one, brain A gets its replies.
    EXPECT_EQ(call({{"op", "cursor"}, {"id", "live"}})["ok"], true);

    brain.control("/__control/link/silent", {{"on", true}});
    send({{"op", "screenshot"}, {"id", "shot"}});
    send({{"op", "cursor"}, {"id", "queued"}});
    ASSERT_TRUE(wait_until([&] { return driver_calls("get_desktop_state") == 1; }));
    Status switched = Err{"not run"};
    shell->run_on_main([&] { switched = use_connection(*app, "b"); });
    ASSERT_TRUE(switched);
    // Brain B is linked, and brain A's connection is ended by its next tick.
    ASSERT_TRUE(wait_until([&] { return !other.get("/__control/link/connections")["connections"].empty() && linked(); }, 30s));
    ASSERT_TRUE(wait_until([&] { return !close_of(1).is_null(); }, 30s));
    // A screenshot of B's own, behind A's on the driver: once it is answered, A's has ended too.
    json b_reply = other.control("/__control/link/call", {{"message", {{"op", "screenshot"}, {"id", "b"}}}, {"timeout_ms", 10000}});
    EXPECT_EQ(b_reply["reply"]["ok"], true);

    EXPECT_EQ(replies_in(other.get("/__control/link/connections")["connections"]), std::vector<json>{"b"});
    EXPECT_EQ(replies_in(connections()), std::vector<json>{"live"});
    // The cursor queued behind the screenshot never started.
    EXPECT_EQ(driver_calls("get_cursor_position"), 1);
}

TEST_F(LinkTest, ABrainSwitchTakesTheActivityAndItsOverlayDown) {
    test::BrainDouble other;
    json brain_b{{"id", "b"}, {"name", "Brain B"}, {"url", other.origin()}, {"token", "secret"}};
    json brain_a{{"id", "p1"}, {"name", "Test brain"}, {"url", brain.origin()}, {"token", "secret"}};
    start_with(brain.origin(), "secret", {{"profiles", json::array({brain_a, brain_b})}});
    shell->set_monitor(Monitor{0, 0, 1600, 1000, 1});
    wait_linked();
    send({{"type", "activity"}, {"state", "start"}, {"kind", "agent"}, {"detail", "Working"}});
    ASSERT_TRUE(wait_until([&] { return current_activity(*relay()).has_value(); }));
    shell->run_on_main([] {});
    ASSERT_TRUE(shell->has_window(BORDER_LABEL));
    ASSERT_TRUE(shell->has_window(PILL_LABEL));

    Status switched = Err{"not run"};
    shell->run_on_main([&] { switched = use_connection(*app, "b"); });
    ASSERT_TRUE(switched);
    EXPECT_FALSE(current_activity(*relay()));
    shell->run_on_main([] {});
    EXPECT_FALSE(shell->has_window(BORDER_LABEL));
    EXPECT_FALSE(shell->has_window(PILL_LABEL));
    // Brain B links without it; brain A's connection was closed.
    ASSERT_TRUE(wait_until([&] { return !other.get("/__control/link/connections")["connections"].empty() && linked(); }, 30s));
    EXPECT_FALSE(current_activity(*relay()));
    ASSERT_TRUE(wait_until([&] { return !close_of(1).is_null(); }, 30s));
}

TEST_F(LinkTest, ASupersededConnectionThatNeverAnswersTheCloseIsEnded) {
    // The Close alone would wait out the whole connect limit for its answer.
    link_timings.connect_limit = 30s;
    start();
    wait_linked();
    brain.control("/__control/link/silent", {{"on", true}});
    relay_stop(*relay(), std::nullopt);
    ASSERT_TRUE(wait_until([&] { return !close_of(1).is_null(); }));
    // The Close went out first; the brain saw the socket end after it.
    EXPECT_TRUE(close_of(1)["code"].is_null());
    EXPECT_EQ(close_of(1)["by"], "computer");
    EXPECT_FALSE(linked());
    EXPECT_EQ(connections().size(), 1u);
}

TEST_F(LinkTest, TwoSyncsWhileConnectingLeaveOneConnection) {
    brain.control("/__control/link/refuse", {{"hang", true}, {"times", 1}});
    link_timings.connect_limit = 500ms;
    start();
    ASSERT_TRUE(wait_until([&] { return attempts().size() == 1; }));
    relay_sync(relay());  // the first task is still in its handshake
    wait_linked();
    relay_sync(relay());  // linked: nothing happens
    // Past the first attempt's limit: it ended without a word.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(attempts().size(), 2u);
    EXPECT_EQ(connections().size(), 1u);
    EXPECT_TRUE(close_of(1).is_null());
    EXPECT_TRUE(linked());
    EXPECT_EQ(error(), std::nullopt);
}

TEST_F(LinkTest, DeeplyNestedFramesAreIgnored) {
    start();
    wait_linked();
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // An operation's "id" is copied into its reply, a question's "req" into its answer.
    for (const std::string& text : {R"({"op":"cursor","id":)" + deep + "}", R"({"type":"ask","req":)" + deep + "}",
                                    R"({"type":"activity","state":"start","detail":)" + deep + "}", deep})
        brain.control("/__control/link/send", {{"text", text}});
    send({{"type", "ping"}});
    ASSERT_TRUE(wait_until([&] { return has_type(1, "pong"); }));
    EXPECT_EQ(call({{"op", "x"}, {"id", "after"}})["id"], "after");
    EXPECT_EQ(replies_in(connections()), std::vector<json>{"after"});
    EXPECT_FALSE(current_activity(*relay()).has_value());
    EXPECT_TRUE(shell->dialogs().empty());
    EXPECT_TRUE(linked());
}

TEST_F(LinkTest, SharingOffSaysUserStopThenClosesWithoutACode) {
    start();
    wait_linked();
    ASSERT_TRUE(block_on_set_sharing(false));
    ASSERT_TRUE(wait_until([&] { return !close_of(1).is_null(); }));
    EXPECT_TRUE(close_of(1)["code"].is_null());
    EXPECT_EQ(close_of(1)["by"], "computer");
    EXPECT_EQ(texts(1).back(), json({{"type", "user_stop"}}));
    EXPECT_FALSE(linked());
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(connections().size(), 1u);
}

TEST_F(LinkTest, StopRacingAConnectionLeavesTheLinkDown) {
    brain.control("/__control/link/refuse", {{"hang", true}, {"times", 1}});
    link_timings.connect_limit = 500ms;
    start();
    ASSERT_TRUE(wait_until([&] { return attempts().size() == 1; }));
    relay_stop(*relay(), std::nullopt);
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(linked());
    EXPECT_EQ(error(), std::nullopt);  // the old attempt's time-out is not shown
    EXPECT_EQ(attempts().size(), 1u);
}

// Quit while start-up waits on a driver whose handshake never ends: the exit abandons that
// start and start-up goes on, but neither it nor anything started after the exit began
// (a page command, the menu) opens a connection to the brain.
TEST_F(LinkTest, NothingConnectsOnceQuittingHasBegun) {
    const std::filesystem::path scenario = root / "scenario.json";
    const std::filesystem::path received = root / "driver-stdin";
    const std::filesystem::path looks = root / "pgrep.jsonl";
    std::ofstream(scenario) << json{{"mcp", {{"stallOn", "initialize"}, {"record", received.string()}}}}.dump();
    test::ScopedEnv fake_driver("CUA_FAKE_SCENARIO", scenario.string());
    // Start-up's last step, the voice check, looks for a running client: its look says that
    // start-up has gone past the link.
    const char* path = std::getenv("PATH");
    voice_setup.child_env = {{"PATH", std::string(ORVEL_SOURCE_DIR) + "/tests/fakes/pgrep:" + (path ? path : "/usr/bin:/bin")},
                             {"VOICE_FAKE_TAG", root.string()},
                             {"VOICE_FAKE_PGREP_LOG", looks.string()}};
    start_with(brain.origin(), "secret", {{"driverPath", std::string(ORVEL_SOURCE_DIR) + "/tests/fakes/cua-driver"}});
    auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    ASSERT_TRUE(wait_until([&] { return read(received).find("\"initialize\"") != std::string::npos; }, 30s));
    auto events_opened = [&] { return brain.get("/__control/events/connections")["connections"].size(); };
    ASSERT_TRUE(wait_until([&] { return events_opened() == 1; }));

    shell->run_on_main([&] { on_exit(*app); });
    ASSERT_TRUE(wait_until([&] { return !read(looks).empty(); }, 30s));
    relay_sync(relay());
    restart_events_task(*app, app->state().store);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(attempts().empty()) << attempts().dump();
    EXPECT_EQ(events_opened(), 1u);
}

TEST_F(LinkTest, TlsVerifiesTheBrainsCertificateAndName) {
    test::TestPki pki;
    test::ScopedEnv trust("SSL_CERT_FILE", pki.ca_cert().string());
    auto good = pki.issue("brain", "IP:127.0.0.1,DNS:localhost");
    test::BrainDouble secure({.tls_cert = good.cert, .tls_key = good.key, .ca = pki.ca_cert()});
    start_with("https://localhost:" + std::to_string(secure.port()));
    ASSERT_TRUE(wait_until([&] { return linked(); }, 30s)) << error().value_or("");
    json conns = secure.get("/__control/link/connections")["connections"];
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0]["headers"]["host"], "localhost:" + std::to_string(secure.port()));
    stop_app();

    auto elsewhere = pki.issue("elsewhere", "DNS:brain.example");
    test::BrainDouble wrong_name({.tls_cert = elsewhere.cert, .tls_key = elsewhere.key, .ca = pki.ca_cert()});
    start_with("https://127.0.0.1:" + std::to_string(wrong_name.port()));
    ASSERT_TRUE(wait_until([&] { return error().has_value(); }, 30s));
    EXPECT_EQ(error(), "Couldn't reach the brain: certificate verify failed (IP address mismatch)");
    EXPECT_FALSE(linked());
}

TEST_F(LinkTest, NoBrainOrNoUsableAccessCode) {
    make_app();
    ASSERT_TRUE(run_setup());
    app->state().store->update([](Settings& s) { s.sharing = true; });
    relay_sync(relay());
    EXPECT_EQ(error(), "Choose a brain first");

    use_brain("");  // empty: the link stays down without an error
    EXPECT_EQ(error(), std::nullopt);
    use_brain("bad\r\nX-Injected: 1");
    ASSERT_TRUE(wait_until([&] { return error().has_value(); }));
    EXPECT_EQ(error(), "The access code holds a character that can't be sent — update it in Settings");
    EXPECT_EQ(attempts().size(), 0u);
}

}  // namespace
}  // namespace orvel
