// Child processes: real programs, with /bin/sh scripts as fixtures only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/process.hpp"
#include "common/process_internal.hpp"

namespace orvel::proc {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kNoSuchFile = "No such file or directory (os error 2)";
const std::string kNoSuchProcess = "No such process (os error 3)";
const std::string kInvalid = "Invalid argument (os error 22)";

Command sh(const std::string& script, std::vector<std::string> args = {}) {
    Command c{.program = "/bin/sh"};
    c.args = {"-c", script, "sh"};
    c.args.insert(c.args.end(), args.begin(), args.end());
    return c;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string read_to_end(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    return text;
}

// Runs a task on a fresh io_context served by `threads` threads. The task is
// wrapped because co_spawn wants a default-constructible result, which Result is not.
template <class T>
T block_on(asio::awaitable<T> task, int threads = 1) {
    asio::io_context io;
    std::optional<T> result;
    auto done = asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { result.emplace(co_await std::move(task)); }, asio::use_future);
    std::vector<std::thread> extra;
    for (int i = 1; i < threads; ++i) extra.emplace_back([&io] { io.run(); });
    io.run();
    for (auto& t : extra) t.join();
    done.get();
    return std::move(*result);
}

// Runs f, failing loudly instead of hanging the whole run if it deadlocks. A
// stuck thread cannot be unwound, so a timeout ends the test program.
template <class F>
auto within(std::chrono::seconds limit, F f) {
    auto done = std::async(std::launch::async, std::move(f));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "%s: still blocked after %llds, deadlocked\n",
                     testing::UnitTest::GetInstance()->current_test_info()->name(),
                     static_cast<long long>(limit.count()));
        std::abort();
    }
    return done.get();
}

// A scratch directory, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "orvel-process-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp: " + os_error_text(errno));
        path = tmpl;
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path write(const std::string& name, const std::string& content, fs::perms perms) const {
        fs::path p = path / name;
        std::ofstream(p) << content;
        fs::permissions(p, perms);
        return p;
    }
};

// Whether the kernel still has the process (running or a zombie).
bool process_exists(int pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// Ended but not yet reaped.
bool is_zombie(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    return all.find(") Z ") != std::string::npos;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

TEST(OsErrorText, DescriptionThenNumber) {
    EXPECT_EQ(os_error_text(ENOENT), kNoSuchFile);
    EXPECT_EQ(os_error_text(ESRCH), kNoSuchProcess);
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(os_error_text(98765), "Unknown error 98765 (os error 98765)");
}

// Every capture case runs through both the blocking and the coroutine path.
using Capture = std::function<Result<Output>(Command)>;

class CaptureTest : public testing::TestWithParam<std::pair<const char*, Capture>> {
protected:
    Result<Output> capture(Command c) {
        return within(30s, [&] { return GetParam().second(std::move(c)); });
    }
};

INSTANTIATE_TEST_SUITE_P(
    Paths, CaptureTest,
    testing::Values(std::pair<const char*, Capture>{"blocking", [](Command c) { return run_capture(std::move(c)); }},
                    std::pair<const char*, Capture>{"async",
                                                    [](Command c) {
                                                        return block_on(async_run_capture(std::move(c)), 2);
                                                    }}),
    [](const auto& info) { return std::string(info.param.first); });

TEST_P(CaptureTest, ArgumentsArriveVerbatim) {
    std::vector<std::string> args = {"a b",  "\"quoted\" 'single'", "$HOME", "; echo injected", "`id`",
                                     "*",    "",                    "-n",    "back\\slash",      "new\nline"};
    Command c{.program = "printf"};
    c.args = {"[%s]\n"};
    c.args.insert(c.args.end(), args.begin(), args.end());
    auto r = capture(c);
    ASSERT_TRUE(r.ok()) << r.error();
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]\n";
    EXPECT_EQ(r->out, expected);
    EXPECT_TRUE(r->status.success());
}

TEST_P(CaptureTest, LargeOutputOnBothStreamsDoesNotDeadlock) {
    // Either stream alone overflows a pipe many times, and the child switches
    // streams, so reading one to the end before the other would hang.
    auto r = capture(sh("head -c 700000 /dev/zero | tr '\\0' e >&2;"
                        "head -c 1500000 /dev/zero | tr '\\0' o;"
                        "head -c 700000 /dev/zero | tr '\\0' e >&2"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->out.size(), 1500000u);
    EXPECT_EQ(r->err.size(), 1400000u);
    EXPECT_EQ(r->out.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(r->err.find_first_not_of('e'), std::string::npos);
    EXPECT_TRUE(r->status.success());
}

TEST_P(CaptureTest, ReportsHowTheChildEnded) {
    struct Case {
        const char* script;
        int code;
        int signal;
    };
    for (const Case& k : {Case{"exit 0", 0, 0}, Case{"exit 7", 7, 0}, Case{"kill -TERM $$", -1, SIGTERM}}) {
        SCOPED_TRACE(k.script);
        auto r = capture(sh(k.script));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->status.code, k.code);
        EXPECT_EQ(r->status.signal, k.signal);
        EXPECT_EQ(r->status.success(), k.code == 0);
    }
    auto r = capture(sh("echo out; echo err >&2; kill -KILL $$"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status.signal, SIGKILL);
    EXPECT_EQ(r->out, "out\n");  // output written before the kill is kept
    EXPECT_EQ(r->err, "err\n");
}

TEST_P(CaptureTest, PipedStdinIsClosedSoTheChildSeesEndOfInput) {
    Command c{.program = "cat"};
    c.in = Stdio::Pipe;
    auto r = capture(c);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->out, "");
    EXPECT_TRUE(r->status.success());
}

TEST_P(CaptureTest, MissingProgramIsAnError) {
    for (const char* program : {"/nonexistent/orvel-tool", "orvel-no-such-program", ""}) {
        SCOPED_TRACE(program);
        auto r = capture(Command{.program = program});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), kNoSuchFile);
    }
}

TEST(Spawn, RejectsInputThatCannotReachTheChildIntact) {
    auto with = [](auto change) {
        Command c{.program = "true"};
        change(c);
        return c;
    };
    std::vector<std::pair<const char*, Command>> cases = {
        {"NUL in program", with([](Command& c) { c.program = std::string("tr\0ue", 5); })},
        {"NUL in argument", with([](Command& c) { c.args = {std::string("a\0b", 3)}; })},
        {"NUL in variable", with([](Command& c) { c.env_set["A"] = std::string("x\0y", 3); })},
        {"= in variable name", with([](Command& c) { c.env_set["A=B"] = "x"; })},
        {"empty variable name", with([](Command& c) { c.env_set[""] = "x"; })},
        {"NUL in cwd", with([](Command& c) { c.cwd = fs::path(std::string("/tmp\0x", 6)); })},
    };
    for (auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        auto r = spawn(c);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), kInvalid);
    }
}

class Environment : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("ORVEL_PT_A", "parent-a", 1);
        ::setenv("ORVEL_PT_B", "parent-b", 1);
    }
    void TearDown() override {
        ::unsetenv("ORVEL_PT_A");
        ::unsetenv("ORVEL_PT_B");
    }
};

TEST_F(Environment, BuiltFromParentThenRemovalsThenAdditions) {
    struct Case {
        const char* name;
        bool clear;
        std::map<std::string, std::string> set;
        std::vector<std::string> remove;
        std::vector<std::string> present;
        std::vector<std::string> absent;  // variable names
    };
    std::vector<Case> cases = {
        {"inherited", false, {}, {}, {"ORVEL_PT_A=parent-a", "ORVEL_PT_B=parent-b"}, {}},
        {"set adds and replaces",
         false,
         {{"ORVEL_PT_A", "child-a"}, {"ORVEL_PT_NEW", "with space; $x"}},
         {},
         {"ORVEL_PT_A=child-a", "ORVEL_PT_NEW=with space; $x", "ORVEL_PT_B=parent-b"},
         {}},
        {"removed", false, {}, {"ORVEL_PT_B", "ORVEL_PT_UNSET"}, {"ORVEL_PT_A=parent-a"}, {"ORVEL_PT_B"}},
        {"set wins over remove", false, {{"ORVEL_PT_A", "again"}}, {"ORVEL_PT_A"}, {"ORVEL_PT_A=again"}, {}},
        {"cleared", true, {{"ORVEL_PT_ONLY", "1"}}, {}, {"ORVEL_PT_ONLY=1"}, {"ORVEL_PT_A", "ORVEL_PT_B", "PATH"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Command c{.program = "env"};  // found through our PATH even when the child's is cleared
        c.env_clear = k.clear;
        c.env_set = k.set;
        c.env_remove = k.remove;
        auto r = run_capture(c);
        ASSERT_TRUE(r.ok()) << r.error();
        auto env = lines(r->out);
        if (k.clear) {
            EXPECT_EQ(env, k.present);
        }
        for (const auto& entry : k.present) {
            std::string key = entry.substr(0, entry.find('=') + 1);
            EXPECT_EQ(std::count(env.begin(), env.end(), entry), 1) << entry;
            EXPECT_EQ(std::count_if(env.begin(), env.end(), [&](const auto& e) { return e.starts_with(key); }), 1)
                << key;
        }
        for (const auto& name : k.absent)
            for (const auto& e : env) EXPECT_FALSE(e.starts_with(name + "=")) << e;
    }
}

TEST(Spawn, LooksUpBareNamesInTheChildsPathElseOurs) {
    TempDir dir;
    dir.write("orvel-pt-tool", "#!/bin/sh\necho tool \"$@\"\n", fs::perms::owner_all);
    dir.write("orvel-pt-noexec", "#!/bin/sh\necho no\n", fs::perms::owner_read | fs::perms::owner_write);
    // Earlier in PATH, a directory and a non-executable file of the same name are passed over.
    TempDir shadow;
    fs::create_directory(shadow.path / "orvel-pt-tool");
    TempDir blocked;
    blocked.write("orvel-pt-tool", "#!/bin/sh\necho blocked\n", fs::perms::owner_read | fs::perms::owner_write);
    std::string dirs = shadow.path.string() + ":" + blocked.path.string() + ":" + dir.path.string();

    struct Case {
        const char* name;
        std::string program;
        std::optional<std::string> our_path{};
        std::optional<std::string> child_path{};
        bool env_clear = false;
        std::optional<fs::path> child_cwd{};
        std::optional<fs::path> our_cwd{};
        std::string expect{};  // stdout, or the error text
    };
    const std::string tool_ran = "tool x\n";
    std::vector<Case> cases = {
        {.name = "child PATH", .program = "orvel-pt-tool", .child_path = dirs, .expect = tool_ran},
        {.name = "child PATH after env_clear",
         .program = "orvel-pt-tool",
         .child_path = dirs,
         .env_clear = true,
         .expect = tool_ran},
        {.name = "our PATH without a child PATH", .program = "orvel-pt-tool", .our_path = dirs, .expect = tool_ran},
        {.name = "child PATH over ours",
         .program = "orvel-pt-tool",
         .our_path = dirs,
         .child_path = "/nope",
         .expect = kNoSuchFile},
        {.name = "not executable",
         .program = "orvel-pt-noexec",
         .child_path = dirs,
         .expect = "Permission denied (os error 13)"},
        {.name = "never the current directory",
         .program = "orvel-pt-tool",
         .child_path = ":.:nope",
         .child_cwd = dir.path,
         .our_cwd = dir.path,
         .expect = kNoSuchFile},
        {.name = "a path skips the lookup",
         .program = (dir.path / "orvel-pt-tool").string(),
         .child_path = "/nope",
         .expect = tool_ran},
        {.name = "relative path from the child's cwd",
         .program = "./orvel-pt-tool",
         .child_cwd = dir.path,
         .expect = tool_ran},
    };
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const fs::path saved_cwd = fs::current_path();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Command c{.program = k.program, .args = {"x"}, .cwd = k.child_cwd, .env_clear = k.env_clear};
        if (k.child_path) c.env_set["PATH"] = *k.child_path;
        if (k.our_path) ::setenv("PATH", k.our_path->c_str(), 1);
        if (k.our_cwd) fs::current_path(*k.our_cwd);
        auto r = run_capture(c);
        ::setenv("PATH", saved_path.c_str(), 1);
        fs::current_path(saved_cwd);
        if (r.ok()) {
            EXPECT_EQ(r->out, k.expect);
        } else {
            EXPECT_EQ(r.error(), k.expect);
        }
    }
}

TEST(Spawn, RunsInTheGivenDirectory) {
    TempDir dir;
    auto r = run_capture(Command{.program = "pwd", .cwd = dir.path});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->out, fs::canonical(dir.path).string() + "\n");

    auto missing = run_capture(Command{.program = "pwd", .cwd = dir.path / "gone"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), kNoSuchFile);
}

TEST(Spawn, StdioModes) {
    // Null: /dev/null on the descriptor. Our own 0 and 2 become a pipe
    // meanwhile, so that inheriting them instead would show.
    Command nulls = sh("readlink /proc/self/fd/0 /proc/self/fd/2");
    nulls.in = nulls.err = Stdio::Null;
    nulls.out = Stdio::Pipe;
    int elsewhere[2];
    ASSERT_EQ(::pipe2(elsewhere, O_CLOEXEC), 0);
    int saved0 = ::fcntl(0, F_DUPFD_CLOEXEC, 10), saved2 = ::fcntl(2, F_DUPFD_CLOEXEC, 10);
    ::dup2(elsewhere[0], 0);
    ::dup2(elsewhere[1], 2);
    auto with_nulls = spawn(nulls);
    ::dup2(saved0, 0);
    ::dup2(saved2, 2);
    for (int fd : {saved0, saved2, elsewhere[0], elsewhere[1]}) ::close(fd);
    ASSERT_TRUE(with_nulls.ok()) << with_nulls.error();
    EXPECT_EQ(read_to_end(with_nulls->stdout_fd().get()), "/dev/null\n/dev/null\n");
    EXPECT_TRUE(with_nulls->wait().success());

    // Pipe on stdin: what we write is what the child reads, and closing gives it end of input.
    Command cat{.program = "cat", .in = Stdio::Pipe, .out = Stdio::Pipe, .err = Stdio::Null};
    auto child = spawn(cat);
    ASSERT_TRUE(child.ok()) << child.error();
    ASSERT_FALSE(child->stderr_fd().valid());
    std::string text = "hello\nworld\n";
    ASSERT_EQ(::write(child->stdin_fd().get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    child->stdin_fd().reset();
    EXPECT_EQ(read_to_end(child->stdout_fd().get()), text);
    EXPECT_TRUE(child->wait().success());
}

TEST(Spawn, PipesStillLandRightWhenOurStdioIsClosed) {
    // New pipes then take the numbers 0..2 that the child's dup2s write to.
    int saved[3];
    for (int fd = 0; fd < 3; ++fd) {
        saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
        ::close(fd);
    }
    Command c = sh("cat; echo to-err >&2");
    c.in = c.out = c.err = Stdio::Pipe;
    auto child = spawn(c);
    if (child.ok()) {
        (void)!::write(child->stdin_fd().get(), "to-out\n", 7);
        child->stdin_fd().reset();
    }
    std::string out = child.ok() ? read_to_end(child->stdout_fd().get()) : "";
    std::string err = child.ok() ? read_to_end(child->stderr_fd().get()) : "";
    for (int fd = 0; fd < 3; ++fd) {
        ::dup2(saved[fd], fd);
        ::close(saved[fd]);
    }
    ASSERT_TRUE(child.ok()) << child.error();
    EXPECT_EQ(out, "to-out\n");
    EXPECT_EQ(err, "to-err\n");
    EXPECT_TRUE(child->wait().success());
}

// Restores the signal state this test process changes.
struct SignalStateGuard {
    struct sigaction old_pipe {};
    sigset_t old_mask;
    SignalStateGuard() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &old_pipe);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
    }
    ~SignalStateGuard() {
        ::sigaction(SIGPIPE, &old_pipe, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    }
};

TEST(Spawn, ChildGetsDefaultSigpipeAndAnEmptyMask) {
    std::map<std::string, unsigned long long> masks;
    {
        SignalStateGuard ignoring_pipe_blocking_usr1;
        auto r = run_capture(Command{.program = "grep", .args = {"-E", "^Sig(Ign|Blk):", "/proc/self/status"}});
        ASSERT_TRUE(r.ok()) << r.error();
        for (const auto& line : lines(r->out))
            masks[line.substr(0, 6)] = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    }
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks["SigBlk"], 0u);
    EXPECT_EQ(masks["SigIgn"] & (1ull << (SIGPIPE - 1)), 0u);
}

std::set<int> open_fds_in(const std::string& ls_output) {
    std::set<int> fds;
    for (const auto& l : lines(ls_output)) fds.insert(std::stoi(l));
    return fds;
}

TEST(Spawn, NoDescriptorOfOursLeaksIntoTheChild) {
    // Another child with all three pipes (and its pidfd) open while we spawn.
    Command holder{.program = "sleep", .args = {"30"}};
    holder.in = holder.out = holder.err = Stdio::Pipe;
    auto live = spawn(holder);
    ASSERT_TRUE(live.ok()) << live.error();

    Command ls{.program = "ls", .args = {"/proc/self/fd"}, .in = Stdio::Null};
    auto r = run_capture(ls);
    ASSERT_TRUE(r.ok()) << r.error();

    // Not even what whoever started this test left us without close-on-exec: ls has 0..2
    // and its own directory descriptor, at the lowest free number.
    std::set<int> above_stdio;
    for (int fd : open_fds_in(r->out))
        if (fd > 2) above_stdio.insert(fd);
    EXPECT_EQ(above_stdio, std::set<int>{3});

    ASSERT_TRUE(live->kill(SIGKILL).ok());
    EXPECT_EQ(live->wait().signal, SIGKILL);
}

// Libraries open descriptors without close-on-exec (Asio's sockets to the brain): the
// child must not get them all the same, whatever its stdio.
TEST(Spawn, DescriptorsWithoutCloseOnExecStayOurs) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    UniqueFd b(pair[1]);
    // High up, out of the way of the shell's own descriptors (dash keeps one at 10).
    UniqueFd a(::fcntl(pair[0], F_DUPFD, 700));
    ::close(pair[0]);
    ASSERT_GE(a.get(), 700);
    const std::string path = "/proc/self/fd/" + std::to_string(a.get());
    for (Stdio mode : {Stdio::Inherit, Stdio::Null, Stdio::Pipe}) {
        Command probe{.program = "/bin/sh", .args = {"-c", "test -e " + path + " && echo leaked; echo done"}};
        probe.in = mode;
        probe.err = mode;
        auto r = run_capture(probe);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->out, "done\n") << "stdio mode " << static_cast<int>(mode);
    }
}

TEST(Spawn, NewSession) {
    for (bool new_session : {false, true}) {
        SCOPED_TRACE(new_session);
        auto child = spawn(Command{.program = "sleep", .args = {"10"}, .new_session = new_session});
        ASSERT_TRUE(child.ok()) << child.error();
        EXPECT_EQ(::getsid(child->pid()), new_session ? child->pid() : ::getsid(0));
        ASSERT_TRUE(child->kill(SIGKILL).ok());
        EXPECT_EQ(child->wait().signal, SIGKILL);
    }
}

// Waiting and signalling, with a pidfd and with the fallback for kernels without one.
class WaitTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { detail::set_use_pidfd(GetParam()); }
    void TearDown() override { detail::set_use_pidfd(true); }
};

INSTANTIATE_TEST_SUITE_P(Modes, WaitTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "pidfd" : "fallback"; });

TEST_P(WaitTest, TryWaitThenWaitThenCached) {
    Command c = sh("read line; exit 5");
    c.in = Stdio::Pipe;
    auto child = spawn(c);
    ASSERT_TRUE(child.ok()) << child.error();
    EXPECT_FALSE(child->try_wait().has_value());
    child->stdin_fd().reset();
    EXPECT_EQ(child->wait().code, 5);
    ASSERT_TRUE(child->try_wait().has_value());
    EXPECT_EQ(child->try_wait()->code, 5);
    EXPECT_EQ(child->wait().code, 5);
    EXPECT_EQ(block_on(child->async_wait()).code, 5);
}

TEST_P(WaitTest, AsyncWaitOnEndedAndRunningChildren) {
    for (bool ended_first : {true, false}) {
        SCOPED_TRACE(ended_first);
        auto child = spawn(sh(ended_first ? "exit 3" : "sleep 0.2; exit 3"));
        ASSERT_TRUE(child.ok()) << child.error();
        // An end before the wait starts must not be missed.
        if (ended_first) {
            ASSERT_TRUE(eventually([&] { return is_zombie(child->pid()); }));
        }
        EXPECT_EQ(block_on(child->async_wait(), 2).code, 3);
    }
}

TEST_P(WaitTest, KillWhileAsyncWaitingReportsTheSignal) {
    auto child = spawn(Command{.program = "sleep", .args = {"30"}});
    ASSERT_TRUE(child.ok()) << child.error();
    asio::io_context io;
    std::optional<ExitStatus> ended;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { ended = co_await child->async_wait(); }, asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            asio::steady_timer t(co_await asio::this_coro::executor, 50ms);
            co_await t.async_wait(asio::use_awaitable);
            EXPECT_FALSE(ended.has_value());
            auto killed = child->kill(SIGTERM);
            EXPECT_TRUE(killed.ok()) << killed.error();
        },
        asio::detached);
    auto start = std::chrono::steady_clock::now();
    io.run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->signal, SIGTERM);
    EXPECT_EQ(ended->code, -1);
}

TEST_P(WaitTest, KillFromAnotherThreadEndsABlockingWait) {
    auto child = spawn(Command{.program = "sleep", .args = {"30"}});
    ASSERT_TRUE(child.ok()) << child.error();
    std::optional<Status> killed;
    std::thread killer([&] {
        std::this_thread::sleep_for(50ms);
        killed = child->kill(SIGKILL);
    });
    ExitStatus st = within(30s, [&] { return child->wait(); });
    killer.join();
    ASSERT_TRUE(killed.has_value());
    EXPECT_TRUE(killed->ok()) << killed->error();
    EXPECT_EQ(st.signal, SIGKILL);
}

TEST_P(WaitTest, KillAfterReapIsAnError) {
    auto child = spawn(Command{.program = "true"});
    ASSERT_TRUE(child.ok()) << child.error();
    EXPECT_TRUE(child->wait().success());
    for (int sig : {SIGTERM, 0}) {
        auto r = child->kill(sig);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), kNoSuchProcess);
    }
}

// Makes the kernel hand out `pid` next, if this process may (root in its pid namespace).
bool next_pid_will_be(int pid) {
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    last << pid - 1 << std::flush;
    return last.good();
}

TEST_P(WaitTest, KillAfterReapLeavesAProcessThatReusedThePidAlone) {
    auto old = spawn(Command{.program = "true"});
    ASSERT_TRUE(old.ok()) << old.error();
    old->wait();
    std::optional<Child> reuser;
    for (int attempt = 0; attempt < 5 && !reuser; ++attempt) {
        if (!next_pid_will_be(old->pid())) GTEST_SKIP() << "cannot choose the next pid here";
        auto c = spawn(Command{.program = "sleep", .args = {"30"}});
        ASSERT_TRUE(c.ok()) << c.error();
        if (c->pid() == old->pid()) reuser = std::move(*c);
    }
    if (!reuser) GTEST_SKIP() << "the pid was taken by another process";

    EXPECT_EQ(old->kill(SIGKILL).error(), kNoSuchProcess);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(reuser->try_wait().has_value()) << "the process now holding the pid was signalled";
    ASSERT_TRUE(reuser->kill(SIGKILL).ok());
    EXPECT_EQ(reuser->wait().signal, SIGKILL);
}

TEST_P(WaitTest, EmptyChildNeverTouchesOtherProcesses) {
    // waitpid(-1) would reap `other`, and kill(-1) would signal every process we may.
    auto other = spawn(Command{.program = "true"});
    ASSERT_TRUE(other.ok()) << other.error();
    ASSERT_TRUE(eventually([&] { return is_zombie(other->pid()); }));
    Child moved_to = std::move(*other);
    Child never_spawned;
    for (Child* empty : {&*other, &never_spawned}) {
        EXPECT_EQ(empty->pid(), -1);
        EXPECT_EQ(empty->try_wait()->code, -1);
        EXPECT_EQ(empty->wait().code, -1);
        EXPECT_EQ(block_on(empty->async_wait()).code, -1);
        EXPECT_EQ(empty->kill(0).error(), kNoSuchProcess);
    }
    EXPECT_EQ(moved_to.wait().code, 0) << "someone else reaped it";
}

TEST_P(WaitTest, DroppedChildKeepsRunningAndIsReaped) {
    struct Case {
        const char* name;
        std::function<void(Child&&)> drop;
    };
    std::vector<Case> cases = {
        {"destroyed", [](Child&& c) { Child gone = std::move(c); }},
        {"assigned over",
         [](Child&& c) {
             Child target = std::move(c);
             auto next = spawn(Command{.program = "true"});
             ASSERT_TRUE(next.ok());
             target = std::move(*next);
             target.wait();
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        fs::path marker = dir.path / "done";
        auto child = spawn(sh("sleep 0.2; echo done > \"$1\"", {marker.string()}));
        ASSERT_TRUE(child.ok()) << child.error();
        int pid = child->pid();
        k.drop(std::move(*child));
        EXPECT_TRUE(eventually([&] { return fs::exists(marker); })) << "the child was killed";
        EXPECT_TRUE(eventually([&] { return !process_exists(pid); })) << "left as a zombie";
    }
}

TEST_P(WaitTest, ManyConcurrentCapturesOnTwoThreads) {
    constexpr int kChildren = 20;
    TempDir dir;
    fs::path go = dir.path / "go";
    asio::io_context io;
    std::vector<std::optional<Result<Output>>> results(kChildren);
    for (int i = 0; i < kChildren; ++i) {
        // Output first, then the pipes close, then the child waits for `go`
        // (10 s at most, so that a failed run leaves nothing behind).
        auto script = sh("printf out-%s \"$1\"; printf err-%s \"$1\" >&2; exec >&- 2>&-;"
                         "read start _ < /proc/uptime; start=${start%.*};"
                         "while [ ! -e \"$2\" ]; do"
                         "  read now _ < /proc/uptime; [ ${now%.*} -lt $((start + 10)) ] || exit 99; sleep 0.01;"
                         "done; exit $(($1 % 4))",
                         {std::to_string(i), go.string()});
        asio::co_spawn(
            io, [&results, i, script]() -> asio::awaitable<void> { results[i] = co_await async_run_capture(script); },
            asio::detached);
    }
    // `go` is made by a task on the same two threads: if waiting for the
    // children held those threads, it would never run.
    asio::co_spawn(
        io,
        [&go]() -> asio::awaitable<void> {
            asio::steady_timer t(co_await asio::this_coro::executor, 200ms);
            co_await t.async_wait(asio::use_awaitable);
            std::ofstream{go};
        },
        asio::detached);
    within(30s, [&io] {
        std::thread second([&io] { io.run(); });
        io.run();
        second.join();
        return 0;
    });
    for (int i = 0; i < kChildren; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i].has_value());
        ASSERT_TRUE(results[i]->ok()) << results[i]->error();
        EXPECT_EQ((*results[i])->out, "out-" + std::to_string(i));
        EXPECT_EQ((*results[i])->err, "err-" + std::to_string(i));
        EXPECT_EQ((*results[i])->status.code, i % 4);
    }
}

TEST_P(WaitTest, WaitForGivesUpOrReportsTheEnd) {
    Command c = sh("read line; exit 4");
    c.in = Stdio::Pipe;
    auto child = spawn(c);
    ASSERT_TRUE(child.ok()) << child.error();
    EXPECT_EQ(child->wait_for(30ms), std::nullopt);
    child->stdin_fd().reset();
    auto ended = within(30s, [&] { return child->wait_for(60s); });
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->code, 4);
    EXPECT_EQ(child->wait_for(0ms)->code, 4);
}

// Captures with a limit: the whole output in time, or none and the child left running.
TEST_P(WaitTest, CaptureWithinALimit) {
    auto in_time = block_on(async_run_capture(sh("printf out; printf err >&2; exit 2"), 60s), 2);
    ASSERT_TRUE(in_time.ok()) << in_time.error();
    ASSERT_TRUE(in_time->has_value());
    EXPECT_EQ((*in_time)->out, "out");
    EXPECT_EQ((*in_time)->err, "err");
    EXPECT_EQ((*in_time)->status.code, 2);

    // It closes its output at once but runs on: the limit covers the exit too.
    TempDir dir;
    fs::path pid_file = dir.path / "pid", done = dir.path / "done";
    auto late = block_on(async_run_capture(sh("echo $$ > \"$1\"; exec >&- 2>&-; sleep 0.3; touch \"$2\"",
                                              {pid_file.string(), done.string()}),
                                           50ms),
                         2);
    ASSERT_TRUE(late.ok()) << late.error();
    EXPECT_FALSE(late->has_value());
    EXPECT_TRUE(eventually([&] { return fs::exists(done); })) << "the late child was killed";
    int pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(eventually([&] { return !process_exists(pid); })) << "left as a zombie";

    EXPECT_EQ(block_on(async_run_capture(Command{.program = "/nonexistent"}, 1s)).error(), kNoSuchFile);
}

TEST(CaptureInSession, InTimeOrTheWholeGroupGoes) {
    auto in_time = within(30s, [] {
        return run_capture_in_session(sh("read -r pid comm state ppid group session rest < /proc/$$/stat;"
                                         "[ \"$session\" = $$ ] && printf leader; exit 3"),
                                      60s);
    });
    ASSERT_TRUE(in_time.ok()) << in_time.error();
    ASSERT_TRUE(in_time->has_value());
    EXPECT_EQ((*in_time)->out, "leader");
    EXPECT_EQ((*in_time)->status.code, 3);

    TempDir dir;
    fs::path pids = dir.path / "pids";
    auto late = within(30s, [&] {
        return run_capture_in_session(sh("sleep 30 & echo $! > \"$1\"; echo $$ >> \"$1\"; wait", {pids.string()}),
                                      200ms);
    });
    ASSERT_TRUE(late.ok()) << late.error();
    EXPECT_FALSE(late->has_value());
    std::ifstream in(pids);
    std::vector<int> group;
    for (int pid; in >> pid;) group.push_back(pid);
    ASSERT_EQ(group.size(), 2u);
    for (int pid : group) EXPECT_TRUE(eventually([&] { return !process_exists(pid) || is_zombie(pid); })) << pid;
    EXPECT_TRUE(eventually([&] { return !process_exists(group[1]); })) << "the shell was not reaped";
}

TEST(ExitStatusText, AsThePlatformWritesIt) {
    struct Case {
        ExitStatus status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{1, 0}, "exit status: 1"},
        {{0, 0}, "exit status: 0"},
        {{255, 0}, "exit status: 255"},
        {{-1, SIGKILL}, "signal: 9 (SIGKILL)"},
        {{-1, SIGTERM}, "signal: 15 (SIGTERM)"},
        {{-1, SIGSEGV}, "signal: 11 (SIGSEGV)"},
        {{-1, SIGRTMIN + 2}, "signal: " + std::to_string(SIGRTMIN + 2)},  // no name to give
    };
    for (const auto& c : cases) EXPECT_EQ(c.status.text(), c.text);
}


}  // namespace
}  // namespace orvel::proc
