// The login shell's search path, with small /bin/sh scripts playing the login shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "claude_fixture.hpp"
#include "scoped_env.hpp"
#include "term/login_path.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string FALLBACK(FALLBACK_PATH);

class LoginShell : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "orvel-login-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A login shell that records its arguments, then runs `body`; `probe P` runs the
    // command it was given with PATH set to P.
    std::string shell(const std::string& name, const std::string& body) {
        fs::path path = dir / name;
        std::ofstream(path) << "#!/bin/sh\n"
                            << "printf '%s\\n' \"$@\" >> '" << (dir / "argv").string() << "'\n"
                            << "ARG=\"$2\"\nprobe() { PATH=\"$1\" /bin/sh -c \"$ARG\"; }\n"
                            << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    std::string run(const std::string& shell_path, std::chrono::milliseconds limit = LOGIN_SHELL_LIMIT) {
        return probe_login_path(LoginProbe{shell_path, std::string("/home/u"), limit});
    }
    std::vector<std::string> argv() {
        std::vector<std::string> lines;
        std::ifstream in(dir / "argv");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string runs() {
        std::ifstream in(dir / "runs");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    fs::path dir;
};

TEST_F(LoginShell, TheShellIsAskedExactlyThisWay) {
    EXPECT_EQ(run(shell("sh", "probe /u/bin:/usr/bin")), "/u/bin:/usr/bin:" + FALLBACK);
    EXPECT_EQ(argv(), (std::vector<std::string>{"-ilc", "printf '__PATH__%s' \"$PATH\""}));
}

TEST_F(LoginShell, WhatFollowsTheLastMarkerCounts) {
    const std::string fallback = "/home/u/.local/bin:" + FALLBACK;
    struct Case {
        const char* name;
        std::string body;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"start-up text first", "echo 'Welcome __PATH__/motd'; probe /a:/b", "/a:/b:" + FALLBACK},
        {"a failing profile", "probe /a; exit 3", "/a:" + FALLBACK},
        {"marker twice", "printf '__PATH__/one__PATH__/two'", "/two:" + FALLBACK},
        {"unicode white space", "printf '__PATH__\\302\\240 /a:/b\\342\\200\\203\\n'", "/a:/b:" + FALLBACK},
        {"only white space", "printf '__PATH__  \\n\\t'", fallback},
        {"no marker", "echo hello", fallback},
        {"the marker on standard error", "probe /a >&2", fallback},
        {"killed after printing", "probe /a; kill -9 $$", "/a:" + FALLBACK},
    };
    for (const auto& c : cases) EXPECT_EQ(run(shell("sh", c.body)), c.result) << c.name;
}

TEST_F(LoginShell, AShellThatCannotStartGivesTheFallback) {
    EXPECT_EQ(run((dir / "missing").string()), "/home/u/.local/bin:" + FALLBACK);
    EXPECT_EQ(run(""), "/home/u/.local/bin:" + FALLBACK);
    fs::path not_executable = dir / "plain";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    EXPECT_EQ(run(not_executable.string()), "/home/u/.local/bin:" + FALLBACK);
}

TEST_F(LoginShell, AHangingProfileIsCutOffWithEverythingItStarted) {
    const fs::path pid_file = dir / "pids";
    // The path is printed, but the profile never finishes.
    std::string hangs = shell("sh", "probe /a; sleep 30 & echo $! > '" + pid_file.string() + "'; echo $$ >> '" +
                                        pid_file.string() + "'; wait");
    // Time enough for a loaded machine's shell to note both pids before the cut.
    EXPECT_EQ(run(hangs, 3s), "/home/u/.local/bin:" + FALLBACK);
    std::vector<int> pids;
    std::ifstream in(pid_file);
    for (int pid; in >> pid;) pids.push_back(pid);
    ASSERT_EQ(pids.size(), 2u);
    for (int pid : pids) EXPECT_TRUE(testing_app::wait_until([&] { return !test::running(pid); }, 30s)) << pid;
}

TEST_F(LoginShell, AShellThatExitedCountsThoughAJobItLeftHoldsItsOutput) {
    const fs::path pid_file = dir / "pids";
    // A profile's `some-daemon &` keeps the output open long after the shell exited.
    std::string leaves_job = shell("sh", "probe /a; sleep 600 & echo $! > '" + pid_file.string() + "'");
    EXPECT_EQ(run(leaves_job), "/a:" + FALLBACK);
    int job = 0;
    std::ifstream(pid_file) >> job;
    ASSERT_GT(job, 0);
    EXPECT_TRUE(testing_app::wait_until([&] { return !test::running(job); }, 10s)) << "the job was left running";
}

TEST(LoginPathText, Fallback) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"/Users/u", "/Users/u/.local/bin:" + FALLBACK},
        {"/Users/u/", "/Users/u/.local/bin:" + FALLBACK},
        {"/", "/.local/bin:" + FALLBACK},
        {std::nullopt, ".local/bin:" + FALLBACK},
        {"", ".local/bin:" + FALLBACK},
        {"/home/\xff", "/home/\xEF\xBF\xBD/.local/bin:" + FALLBACK},
    };
    for (const auto& [home, result] : cases) EXPECT_EQ(fallback_login_path(home), result) << home.value_or("(unset)");
    EXPECT_EQ(FALLBACK.size(), 62u);
}

TEST(LoginPathText, ShellAndHomeFromTheEnvironment) {
    const std::string from_database = user_database_shell().value_or("/bin/zsh");
    struct Case {
        std::optional<std::string> shell;
        std::string used;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, from_database},
                                           {"\xff/sh", from_database},
                                           {"", ""},
                                           {"/usr/bin/fish", "/usr/bin/fish"}}) {
        test::ScopedEnv shell("SHELL", c.shell);
        EXPECT_EQ(login_probe_from_environment().shell, c.used) << c.shell.value_or("(unset)");
    }
    test::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(login_probe_from_environment().home, std::nullopt);
    EXPECT_EQ(login_probe_from_environment().limit, 10s);
}

// The probe a LoginPath under test runs; a LoginPath takes a plain function.
LoginProbe current_probe;
LoginProbe test_probe() { return current_probe; }

TEST_F(LoginShell, ComputedOnceWhileCallersWait) {
    current_probe = LoginProbe{shell("slow", "echo run >> '" + (dir / "runs").string() + "'; sleep 0.3; probe /once"),
                               "/h", 10s};
    LoginPath path(test_probe);
    EXPECT_EQ(path.if_ready(), std::nullopt);
    std::vector<std::string> seen(8);
    std::vector<std::thread> callers;
    for (auto& s : seen) callers.emplace_back([&path, &s] { s = path.get(); });
    for (auto& t : callers) t.join();
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), std::set<std::string>{"/once:" + FALLBACK});
    EXPECT_EQ(path.if_ready(), "/once:" + FALLBACK);
    EXPECT_EQ(path.get(), "/once:" + FALLBACK);
    EXPECT_EQ(runs(), "run\n");
}

TEST_F(LoginShell, StartedInTheBackgroundThenAwaited) {
    current_probe =
        LoginProbe{shell("slow", "echo run >> '" + (dir / "runs").string() + "'; sleep 0.2; probe /bg"), "/h", 10s};
    LoginPath path(test_probe);
    path.start_in_background();
    path.start_in_background();
    EXPECT_EQ(path.get(), "/bg:" + FALLBACK);
    EXPECT_EQ(runs(), "run\n");
}

}  // namespace
}  // namespace orvel
