// The voice client's rules that need no process: output lines, pgrep's answer, exit texts
// and where the checkout is looked for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>

#include "scoped_env.hpp"
#include "voice/voice_output.hpp"
#include "voice/voice_state.hpp"

namespace orvel {
namespace {

class VoiceLinesTest : public ::testing::Test {
protected:
    boost::asio::io_context io;
    VoiceState voice{io.get_executor()};

    void SetUp() override { started(1); }

    // As after apply_voice's run `run` started its child.
    void started(std::uint64_t run) {
        std::lock_guard lock(voice.status_mutex);
        voice.status.running = true;
        voice.child_run = run;
    }
    void take(std::string_view line, std::string_view token = "", std::uint64_t run = 1) {
        take_voice_line(voice, line, token, run);
    }
    VoiceClientStatus status() { return voice_client_status(voice); }
};

TEST_F(VoiceLinesTest, PrefixFormsAndStatesAsATable) {
    struct Case {
        std::string line;
        std::string state;  // "before" when the line must leave it alone
        bool logged;
    };
    const std::vector<Case> cases = {
        {"12:34:56 awake (hey qev)", "awake", true},
        {"awake (no time)", "awake", true},
        {"12:34:56 sleeping (quiet)", "listening", true},
        {"connected to brain at wss://b", "listening", true},
        {"09:00:00 brain connection lost: reset", "starting", true},
        {"awake", "before", true},                 // the bare word is not the prefix
        {" awake (x)", "before", true},            // a leading blank: the first space is at 0
        {"12345678 awake (x)", "before", true},    // no colon at byte 2
        {"1:23:45 awake (x)", "before", true},     // the first space at byte 7
        {"12:34:567 awake (x)", "before", true},   // the first space at byte 9
        {"12:34:56  awake (x)", "before", true},   // the message starts with a blank
        {"12:34:56 ", "before", true},             // an empty message, but not a blank line
        {"Awake (x)", "before", true},             // prefixes are matched exactly
        {"sleeping", "before", true},
        {"", "before", false},
        {"   \t ", "before", false},
        {"\u3000\u00a0", "before", false},  // Unicode white space counts as blank too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        {
            std::lock_guard lock(voice.status_mutex);
            voice.status.state = "before";
            voice.status.log.clear();
        }
        take(c.line);
        VoiceClientStatus s = status();
        EXPECT_EQ(s.state, c.state);
        // Logged whole and untrimmed: the time and any leading blank stay.
        EXPECT_EQ(s.log, c.logged ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}

TEST_F(VoiceLinesTest, LinesAreCutToThreeHundredCharactersAndTheLogKeepsTheLast150) {
    take(std::string(400, 'a'));
    std::string accented;
    for (int i = 0; i < 400; ++i) accented += "\u00e9";
    take(accented);
    take("bad \xc3\x28 byte \xff");
    VoiceClientStatus s = status();
    ASSERT_EQ(s.log.size(), 3u);
    EXPECT_EQ(s.log[0], std::string(300, 'a'));
    EXPECT_EQ(s.log[1], accented.substr(0, 600));  // 300 characters of two bytes each
    EXPECT_EQ(s.log[2], "bad \xef\xbf\xbd( byte \xef\xbf\xbd");

    for (int i = 1; i <= 150; ++i) take("line " + std::to_string(i));
    s = status();
    ASSERT_EQ(s.log.size(), 150u);
    EXPECT_EQ(s.log.front(), "line 1");
    EXPECT_EQ(s.log.back(), "line 150");
    take("line 151");
    EXPECT_EQ(status().log.front(), "line 2");
}

TEST_F(VoiceLinesTest, LinesOfAStoppedOrReplacedClientAreLoggedButMoveNothing) {
    started(2);
    take("awake (from the child run 1 started)", "", 1);
    EXPECT_EQ(status().state, "");
    take("awake (from the current child)", "", 2);
    EXPECT_EQ(status().state, "awake");
    {
        std::lock_guard lock(voice.status_mutex);
        voice.status.running = false;
        voice.status.state = "stopped";
    }
    take("sleeping (still in the pipe after the kill)", "", 2);
    VoiceClientStatus s = status();
    EXPECT_EQ(s.state, "stopped");
    EXPECT_EQ(s.log, (std::vector<std::string>{"awake (from the child run 1 started)", "awake (from the current child)",
                                                "sleeping (still in the pipe after the kill)"}));
}

TEST_F(VoiceLinesTest, TheAccessCodeNeverReachesTheLog) {
    take("connected to brain with s3cret-code twice: s3cret-code", "s3cret-code");
    VoiceClientStatus s = status();
    EXPECT_EQ(s.state, "listening");
    EXPECT_EQ(s.log, std::vector<std::string>{"connected to brain with [access code] twice: [access code]"});
}

TEST(VoicePgrep, OnlyAnotherProcessIdCountsAsAnOutsideCopy) {
    struct Case {
        std::string output;
        std::optional<int> own;
        bool other;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt, false},
        {"4242\n", 4242, false},                      // only the own child
        {"4242\n", std::nullopt, true},               // any number without an own child
        {"\n  \nfoo\n-17\n+\n12ab\n4294967296\n", std::nullopt, false},  // nothing reads as a u32
        {"4242\n+77\n", 4242, true},                  // a leading "+" is allowed
        {"  77  \r\n", 4242, true},                   // lines are trimmed
        {"4294967295", std::nullopt, true},           // the largest u32, no line end
        {"\xff\n4242", 4242, false},                  // undecodable bytes are only noise
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(names_other_process(c.output, c.own), c.other);
    }
}

// ---- where the checkout is found -----------------------------------------------------------

class VoiceRepoTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "orvel-voice-repo-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // A checkout with the two files the lookup asks for; either may be left out.
    std::string checkout(const std::string& name, bool client = true, bool venv = true) {
        std::filesystem::path dir = root / name;
        std::filesystem::create_directories(dir / "mac_client");
        std::filesystem::create_directories(dir / ".venv/bin");
        if (client) std::ofstream(dir / "mac_client/client.py") << "";
        if (venv) std::ofstream(dir / ".venv/bin/python") << "";
        return dir.string();
    }

    std::filesystem::path root;
};

TEST_F(VoiceRepoTest, CandidatesInOrderAndTheFirstCompleteOneWins) {
    const VoiceLookupEnv env{.qev_repo = (root / "env").string(), .home = (root / "home").string()};
    EXPECT_EQ(voice_repo_candidates("~/qev", env),
              (std::vector<std::filesystem::path>{"~/qev", root / "env", root / "home/Developer/home-assistant/qev",
                                                  root / "home/qev"}));
    // Without HOME the last two are relative; without QEV_REPO it is left out.
    EXPECT_EQ(voice_repo_candidates(std::nullopt, {}),
              (std::vector<std::filesystem::path>{"Developer/home-assistant/qev", "qev"}));

    EXPECT_EQ(find_voice_repo(std::nullopt, env), std::nullopt);
    checkout("home/qev");
    EXPECT_EQ(find_voice_repo(std::nullopt, env), root / "home/qev");
    checkout("home/Developer/home-assistant/qev");
    EXPECT_EQ(find_voice_repo(std::nullopt, env), root / "home/Developer/home-assistant/qev");
    checkout("env", true, false);  // no .venv: skipped
    EXPECT_EQ(find_voice_repo(std::nullopt, env), root / "home/Developer/home-assistant/qev");
    checkout("env");
    EXPECT_EQ(find_voice_repo(std::nullopt, env), root / "env");
    std::string configured = checkout("configured", false, true);  // no client: skipped
    EXPECT_EQ(find_voice_repo(configured, env), root / "env");
    checkout("configured");
    EXPECT_EQ(find_voice_repo(configured, env), root / "configured");
    // A leading "~" is a folder name like any other: nothing here is called "~".
    EXPECT_EQ(find_voice_repo("~/configured", {}), std::nullopt);
}

TEST_F(VoiceRepoTest, LinksAreFollowed) {
    std::string dir = checkout("linked", true, false);
    std::filesystem::create_symlink(root / "missing-python", std::filesystem::path(dir) / ".venv/bin/python");
    EXPECT_EQ(find_voice_repo(dir, {}), std::nullopt);  // a dangling link is no interpreter
    std::ofstream(root / "missing-python") << "";
    EXPECT_EQ(find_voice_repo(dir, {}), root / "linked");
    std::filesystem::create_directory_symlink(root / "linked", root / "alias");
    EXPECT_EQ(find_voice_repo((root / "alias").string(), {}), root / "alias");
}

TEST(VoiceLookupEnv, ReadsQevRepoOnlyWhenItIsUnicode) {
    {
        test::ScopedEnv repo("QEV_REPO", "/srv/qev");
        EXPECT_EQ(process_voice_lookup_env().qev_repo, std::optional<std::string>("/srv/qev"));
    }
    test::ScopedEnv repo("QEV_REPO", "/srv/\xff");
    EXPECT_EQ(process_voice_lookup_env().qev_repo, std::nullopt);
}

}  // namespace
}  // namespace orvel
