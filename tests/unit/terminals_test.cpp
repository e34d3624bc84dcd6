// Agent terminals against the `claude` double attached in a real pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "app_fixture.hpp"
#include "claude_fixture.hpp"
#include "code/claude.hpp"
#include "common/base64.hpp"
#include "common/sha256.hpp"
#include "common/text.hpp"
#include "term/login_path.hpp"
#include "term/terminals.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

// The agents here are Node programs: give them time to start on a loaded machine.
bool wait_long(const std::function<bool()>& done) { return testing_app::wait_until(done, 30s); }

// What the reader threads send to the pages, in order, with each terminal's output decoded
// as it comes.
class PageEvents {
public:
    TermEmit emitter() {
        return [this](const std::string& event, const json& payload) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(event, payload);
            if (event == "term:data") {
                auto bytes = base64_decode(payload["data"].get<std::string>());
                shown_[payload["id"].get<std::string>()].append(bytes->begin(), bytes->end());
            }
            changed_.notify_all();
        };
    }
    // Waits until `done` holds for the events so far.
    bool wait(const std::function<bool(const std::vector<std::pair<std::string, json>>&)>& done,
              std::chrono::seconds limit = 30s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(events_); });
    }
    std::vector<std::pair<std::string, json>> all() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The decoded "term:data" chunks of one terminal, in order.
    std::vector<std::string> chunks(const std::string& id) {
        std::vector<std::string> out;
        for (const auto& [event, payload] : all()) {
            if (event != "term:data" || payload["id"] != id) continue;
            auto bytes = base64_decode(payload["data"].get<std::string>());
            out.emplace_back(bytes->begin(), bytes->end());
        }
        return out;
    }
    std::string shown(const std::string& id) {
        std::lock_guard lock(mutex_);
        return shown_[id];
    }
    std::size_t shown_bytes(const std::string& id) {
        std::lock_guard lock(mutex_);
        return shown_[id].size();
    }
    std::size_t exits(const std::string& id) {
        std::size_t n = 0;
        for (const auto& [event, payload] : all()) n += event == "term:exit" && payload == json{{"id", id}};
        return n;
    }
    bool wait_shown(const std::string& id, const std::string& text) {
        return wait([&](const auto&) { return shown_[id].find(text) != std::string::npos; });
    }
    bool wait_bytes(const std::string& id, std::size_t count) {
        return wait([&](const auto&) { return shown_[id].size() >= count; });
    }
    bool wait_exit(const std::string& id) {
        return wait([&](const auto& events) {
            for (const auto& [event, payload] : events)
                if (event == "term:exit" && payload["id"] == id) return true;
            return false;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, json>> events_;
    std::map<std::string, std::string> shown_;  // terminal id -> its output so far
};

bool is_open(const std::string& id) {
    std::lock_guard lock(TERMINALS().mutex);
    return TERMINALS().sessions.count(id) > 0;
}

class TerminalsTest : public testing::Test {
protected:
    void TearDown() override {
        close_all_terminals();
        // The readers use `events`: they must be gone before it is.
        EXPECT_TRUE(wait_long([] { return term_readers_running() == 0; }));
    }

    std::string open(const std::string& agent, std::uint16_t cols = 80, std::uint16_t rows = 24) {
        auto id = term_open(agent, cols, rows, term_owner("main"), events.emitter());
        EXPECT_TRUE(id) << id.error();
        return id ? *id : "";
    }
    bool agent_saw(const std::string& kind, std::size_t count = 1) {
        return wait_long([&] { return home.agent_events(kind).size() >= count; });
    }

    test::ClaudeHome home;
    PageEvents events;
};

TEST_F(TerminalsTest, OpenWriteResizeClose) {
    const std::string id = open("abcd1234", 20, 5);
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id, utf8_lossy(id));
    EXPECT_EQ(id[14], '4') << "a version-4 id";
    // Opened at the least size, not the one asked for.
    ASSERT_TRUE(events.wait_shown(id, "[attached abcd1234 40x10]")) << events.shown(id);
    ASSERT_TRUE(agent_saw("start"));
    EXPECT_EQ(home.agent_events("start")[0]["cols"], 40);
    EXPECT_EQ(home.agent_events("start")[0]["rows"], 10);

    // Bytes reach the agent as written, and its echo comes back.
    ASSERT_TRUE(term_write(id, "hi\r\xc3\xa9"));
    ASSERT_TRUE(term_write(id, ""));
    ASSERT_TRUE(agent_saw("byte", 5));
    std::vector<int> bytes;
    for (const auto& e : home.agent_events("byte")) bytes.push_back(e["value"]);
    EXPECT_EQ(bytes, (std::vector<int>{'h', 'i', '\r', 0xc3, 0xa9}));
    EXPECT_TRUE(events.wait_shown(id, "hi\r\xc3\xa9"));

    ASSERT_TRUE(term_resize(id, 100, 30));
    ASSERT_TRUE(agent_saw("winch"));
    ASSERT_TRUE(term_resize(id, 0, 0));
    ASSERT_TRUE(agent_saw("winch", 2));
    auto winches = home.agent_events("winch");
    EXPECT_EQ(winches[0]["cols"], 100);
    EXPECT_EQ(winches[0]["rows"], 30);
    EXPECT_EQ(winches[1]["cols"], 40);
    EXPECT_EQ(winches[1]["rows"], 10);

    term_close(id);
    EXPECT_FALSE(is_open(id));
    EXPECT_TRUE(agent_saw("hup"));
    ASSERT_TRUE(events.wait_exit(id));
    ASSERT_TRUE(wait_long([] { return term_readers_running() == 0; }));
    // Closed means closed; closing again is harmless, and "term:exit" came once, last.
    EXPECT_EQ(term_write(id, "x").error(), TERMINAL_CLOSED);
    EXPECT_EQ(term_resize(id, 80, 24).error(), TERMINAL_CLOSED);
    term_close(id);
    EXPECT_EQ(events.exits(id), 1u);
    EXPECT_EQ(events.all().back().first, "term:exit");
}

// Writes come from the main thread: an agent that stops reading must not hold it. Input
// queues up to a bound, then is refused with our own text; closing still works.
TEST_F(TerminalsTest, AnAgentThatDoesNotReadNeverHoldsTheWriter) {
    const std::string id = open("face0001");
    ASSERT_TRUE(agent_saw("start"));
    const std::string chunk(64 * 1024, 'x');
    // Detached: a blocked writer must fail the test, not hang it.
    std::packaged_task<Status()> task([id, chunk] {
        Status last = ok_status();
        for (int i = 0; i < 100 && last; ++i) last = term_write(id, chunk);
        return last;
    });
    auto writes = task.get_future();
    std::thread(std::move(task)).detach();
    // Generous: before the queue, the first full terminal blocked the writer for good.
    ASSERT_EQ(writes.wait_for(60s), std::future_status::ready) << "a write blocked";
    Status refused = writes.get();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), TERMINAL_NOT_READING);
    term_close(id);
    EXPECT_TRUE(agent_saw("hup"));
    EXPECT_EQ(term_write(id, "x").error(), TERMINAL_CLOSED);
}

// A paste larger than the backlog limit, to an agent that reads, is queued in chunks and
// reaches it whole and in order; only input left unread refuses the next write.
TEST_F(TerminalsTest, ALargeWriteIsQueuedAndOnlyAnUnreadBacklogIsRefused) {
    std::string paste(3 * TERM_INPUT_LIMIT + 12345, '\0');
    for (std::size_t i = 0; i < paste.size(); ++i) paste[i] = static_cast<char>('!' + i * 7 % 90);
    const std::string reader = open("feed0001");
    const std::string idle = open("face0002");
    ASSERT_TRUE(agent_saw("start", 2));

    ASSERT_TRUE(term_write(reader, paste));
    ASSERT_TRUE(wait_long([&] {
        auto reads = home.agent_events("read");
        return !reads.empty() && reads.back()["total"] == paste.size();
    })) << "read so far: " << home.agent_events("read").size() << " reads";
    EXPECT_EQ(home.agent_events("read").back()["sha256"], *sha256_hex(paste));
    EXPECT_TRUE(term_write(reader, "more"));

    // The agent that never reads takes as large a write, and refuses the next one.
    ASSERT_TRUE(term_write(idle, paste));
    EXPECT_EQ(term_write(idle, "x").error(), TERMINAL_NOT_READING);
}

// A flood waits for the page: no more than TERM_UNACKED_LIMIT goes out unacknowledged, the
// agent then blocks on its terminal, and what the page acknowledges lets as much through.
TEST_F(TerminalsTest, AFloodWaitsForThePageToTakeIt) {
    const std::string id = open("f100d001");
    const auto shown = [&] { return events.shown_bytes(id); };
    ASSERT_TRUE(events.wait_bytes(id, TERM_UNACKED_LIMIT - TERM_READ_SIZE + 1));
    // Long enough for a reader that does not wait to send megabytes more.
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(shown(), TERM_UNACKED_LIMIT);

    // The page takes it all: as much again goes out.
    const std::size_t first = shown();
    ASSERT_TRUE(term_ack(id, first));
    ASSERT_TRUE(events.wait_bytes(id, first + TERM_UNACKED_LIMIT - TERM_READ_SIZE + 1));
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(shown(), first + TERM_UNACKED_LIMIT);

    // A page that keeps taking it sees the flood go on, every byte in order.
    std::atomic<bool> paging{true};
    std::thread page([&] {
        std::size_t acked = first;
        while (paging) {
            std::size_t now = shown();
            if (now > acked) (void)term_ack(id, now - acked);
            acked = std::max(acked, now);
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_TRUE(events.wait_bytes(id, 4 * 1024 * 1024));
    paging = false;
    page.join();
    const std::string text = events.shown(id);
    const std::string prefix = "[attached f100d001 80x24]";
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    std::size_t bad = text.find_first_not_of("y\r\n", prefix.size());
    EXPECT_EQ(bad, std::string::npos) << "at " << bad;
    EXPECT_EQ(text.find("yy"), std::string::npos);

    // A terminal closed while its reader waits for the page ends as any other.
    term_close(id);
    EXPECT_TRUE(events.wait_exit(id));
    EXPECT_EQ(term_ack(id, 1).error(), TERMINAL_CLOSED);
}

TEST_F(TerminalsTest, TheAgentGetsTheLoginPathAndAColourTerminal) {
    const std::string id = open("ABCDEF-0123");
    ASSERT_TRUE(agent_saw("start"));
    auto runs = home.runs();
    ASSERT_EQ(runs.size(), 1u);
    const json& run = runs[0];
    EXPECT_EQ(run["argv"], json({"attach", "ABCDEF-0123"}));
    EXPECT_EQ(run["cwd"], home.home.string());
    EXPECT_EQ(run["tty"], true);
    EXPECT_EQ(run["env"]["PATH"], login_path());
    EXPECT_EQ(run["env"]["TERM"], "xterm-256color");
    EXPECT_EQ(run["env"]["COLORTERM"], "truecolor");
    EXPECT_FALSE(run["env"].value("SHELL", "").empty());
    EXPECT_EQ(run["env"]["FAKE_CLAUDE_RECORD"], home.record.string()) << "the rest is inherited";
}

TEST_F(TerminalsTest, AnAgentThatEndsByItself) {
    const std::string id = open("dead0001");
    ASSERT_TRUE(events.wait_exit(id));
    EXPECT_NE(events.shown(id).find("agent dead0001 has ended."), std::string::npos) << events.shown(id);
    EXPECT_FALSE(is_open(id));
    EXPECT_EQ(term_write(id, "x").error(), TERMINAL_CLOSED);
    ASSERT_TRUE(wait_long([] { return term_readers_running() == 0; }));
    EXPECT_EQ(events.exits(id), 1u);
}

TEST_F(TerminalsTest, LargeOutputInBoundedChunksThatJoinExactly) {
    struct Case {
        std::string agent;
        std::string screen;
    };
    std::string digits, faces;
    for (int i = 0; i < 4000; ++i) digits += "0123456789";
    for (int i = 0; i < 10000; ++i) faces += "\xF0\x9F\x98\x80";
    faces += "\xE2\x82\xAC";
    for (const Case& c : {Case{"b1600001", digits}, Case{"cafe0001", faces}}) {
        SCOPED_TRACE(c.agent);
        const std::string id = open(c.agent);
        const std::string expected = "[attached " + c.agent + " 80x24]" + c.screen;
        ASSERT_TRUE(events.wait_bytes(id, expected.size())) << events.shown(id).size();
        auto chunks = events.chunks(id);
        EXPECT_EQ(events.shown(id), expected);
        EXPECT_GE(chunks.size(), 3u);
        bool split_inside_a_character = false;
        for (const auto& chunk : chunks) {
            EXPECT_LE(chunk.size(), TERM_READ_SIZE);
            split_inside_a_character |= !is_valid_utf8(chunk);
        }
        if (c.agent.starts_with("cafe")) {
            EXPECT_TRUE(split_inside_a_character) << "kept as bytes, not text";
        }
        term_close(id);
    }
}

// A page replaced while its terminal was opening (the open may wait for the login search
// path) gets none: the page in its place would never take the output.
TEST_F(TerminalsTest, APageReplacedWhileItsTerminalOpensGetsNone) {
    const TermOwner asked = term_owner("main");
    close_page_terminals("main");
    auto id = term_open("abcd0042", 80, 24, asked, events.emitter());
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), TERMINAL_CLOSED);
    EXPECT_EQ(term_readers_running(), 0u);
    {
        std::lock_guard lock(TERMINALS().mutex);
        EXPECT_TRUE(TERMINALS().sessions.empty());
    }
    // The page now in the window, and other windows' pages, open theirs as ever.
    EXPECT_EQ(open("abcd0043").size(), 36u);
    EXPECT_TRUE(term_open("abcd0044", 80, 24, term_owner("quick"), events.emitter()));
}

TEST_F(TerminalsTest, RefusalsStartNothing) {
    for (const char* agent : {"abc", "abcg", "", "abcd abcd", "1234567890123456789012345678901234567"}) {
        auto id = term_open(agent, 80, 24, term_owner("main"), events.emitter());
        ASSERT_FALSE(id) << agent;
        EXPECT_EQ(id.error(), NOT_AN_AGENT_ID);
    }
    EXPECT_TRUE(home.runs().empty());
}

TEST_F(TerminalsTest, NotInstalled) {
    struct stat st {};
    if (::stat("/opt/homebrew/bin/claude", &st) == 0 || ::stat("/usr/local/bin/claude", &st) == 0)
        GTEST_SKIP() << "claude is installed on this machine";
    std::filesystem::remove(home.home / ".local/bin/claude");
    auto id = term_open("abcd", 80, 24, term_owner("main"), events.emitter());
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), CLAUDE_NOT_INSTALLED);
}

TEST_F(TerminalsTest, ExitDrainEndsEveryTerminal) {
    const std::string first = open("aaaa0001");
    const std::string second = open("bbbb0002");
    ASSERT_TRUE(agent_saw("start", 2));
    close_all_terminals();
    EXPECT_FALSE(is_open(first));
    EXPECT_FALSE(is_open(second));
    EXPECT_TRUE(agent_saw("hup", 2));
    EXPECT_TRUE(events.wait_exit(first));
    EXPECT_TRUE(events.wait_exit(second));
}

}  // namespace
}  // namespace orvel
