// Pseudo-terminals: the child's controlling terminal, sizes, descriptors, and the hang-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "term/pty.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;

proc::Command sh(const std::string& script) { return proc::Command{.program = "/bin/sh", .args = {"-c", script}}; }

// Everything the terminal shows until its end.
std::string read_all(int fd) {
    std::string out(TERM_READ_SIZE, '\0'), all;
    for (std::size_t n; (n = read_some(fd, out.data())) > 0;) all.append(out.data(), n);
    return all;
}

// Reads on until `text` has been shown; false at the end of output without it.
bool read_until(int fd, std::string& shown, const std::string& text) {
    std::string out(TERM_READ_SIZE, '\0');
    while (shown.find(text) == std::string::npos) {
        std::size_t n = read_some(fd, out.data());
        if (n == 0) return false;
        shown.append(out.data(), n);
    }
    return true;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Where this process's descriptors lead.
std::vector<std::string> our_descriptor_targets() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = fs::read_symlink(entry.path(), ec);
        if (!ec) out.push_back(target.string());
    }
    return out;
}

TEST(Pty, ChildLeadsASessionOnItsControllingTerminal) {
    auto pty = Pty::open(20, 5);
    ASSERT_TRUE(pty) << pty.error();
    auto reader = pty->clone_reader();
    ASSERT_TRUE(reader) << reader.error();
    auto child = pty->spawn(sh("stty size; [ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo stdio-tty;"
                               "exec 3</dev/tty && echo controlling; read line; echo \"got $line\""));
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(::getsid(child->pid()), child->pid());
    auto writer = pty->take_writer();
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE(write_all(writer->get(), "typed\n"));
    // The size is raised to 40 by 10; the end of output comes once the child is gone.
    std::string shown = read_all(reader->get());
    EXPECT_NE(shown.find("10 40\r\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("stdio-tty"), std::string::npos) << shown;
    EXPECT_NE(shown.find("controlling"), std::string::npos) << shown;
    EXPECT_NE(shown.find("got typed"), std::string::npos) << shown;
    EXPECT_EQ(child->wait().code, 0);
}

TEST(Pty, ResizeRaisesToTheLeastSize) {
    auto pty = Pty::open(200, 50);
    ASSERT_TRUE(pty) << pty.error();
    auto reader = pty->clone_reader();
    ASSERT_TRUE(reader);
    auto child = pty->spawn(sh("stty size; read a; stty size; read b; stty size"));
    ASSERT_TRUE(child) << child.error();
    auto writer = pty->take_writer();
    ASSERT_TRUE(writer);
    std::string shown;
    EXPECT_TRUE(read_until(reader->get(), shown, "50 200\r\n")) << shown;
    ASSERT_TRUE(pty->resize(0, 0));
    ASSERT_TRUE(write_all(writer->get(), "\n"));
    EXPECT_TRUE(read_until(reader->get(), shown, "10 40\r\n")) << shown;
    ASSERT_TRUE(pty->resize(100, 30));
    ASSERT_TRUE(write_all(writer->get(), "\n"));
    EXPECT_TRUE(read_until(reader->get(), shown, "30 100\r\n")) << shown;
    child->wait();
}

TEST(Pty, DescriptorsStayOurs) {
    auto pty = Pty::open(80, 24);
    ASSERT_TRUE(pty) << pty.error();
    auto reader = pty->clone_reader();
    auto writer = pty->take_writer();
    ASSERT_TRUE(reader && writer);
    for (int fd : {reader->get(), writer->get()}) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // Opened the way Asio opens its sockets, without close-on-exec.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    UniqueFd socket_a(pair[0]), socket_b(pair[1]);
    const std::string socket_target = fs::read_symlink("/proc/self/fd/" + std::to_string(pair[0])).string();
    auto child = pty->spawn(proc::Command{.program = "sleep", .args = {"30"}});
    ASSERT_TRUE(child) << child.error();
    // Until it has become `sleep`, the child still holds the start-up's own descriptors.
    const std::string comm = "/proc/" + std::to_string(child->pid()) + "/comm";
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(comm);
        std::string name;
        if (std::getline(in, name) && name == "sleep") break;
        ::usleep(5000);
    }
    const std::string slave = fs::read_symlink("/proc/" + std::to_string(child->pid()) + "/fd/0").string();
    ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
    // We keep no copy of the terminal side, and the child has none of the master side.
    for (const auto& target : our_descriptor_targets()) EXPECT_NE(target, slave);
    const std::string fds = "/proc/" + std::to_string(child->pid()) + "/fd/";
    for (const char* fd : {"0", "1", "2"}) EXPECT_EQ(fs::read_symlink(fds + fd).string(), slave) << fd;
    // `sleep` opens and closes files of its own while it starts; one may be gone by the time
    // it is read. An inherited descriptor stays from the exec on.
    for (const auto& entry : fs::directory_iterator(fds)) {
        std::error_code gone;
        const fs::path target = fs::read_symlink(entry.path(), gone);
        if (!gone) {
            EXPECT_NE(target.string(), "/dev/ptmx") << entry.path();
            EXPECT_NE(target.string(), socket_target) << entry.path();
        }
    }
    hang_up(*child);
}

// A terminal hands over at most about 4 KiB a read: what is there at once is joined into one
// chunk, and nothing waits for more.
TEST(Pty, ReadsJoinWhatIsThereWithoutWaitingForMore) {
    auto pty = Pty::open(80, 24);
    ASSERT_TRUE(pty) << pty.error();
    auto reader = pty->clone_reader();
    ASSERT_TRUE(reader) << reader.error();
    // Less than the terminal holds, so that it is all in before `sleep` starts.
    auto child = pty->spawn(sh("head -c 10000 /dev/zero | tr '\\0' x; exec sleep 30"));
    ASSERT_TRUE(child) << child.error();
    const std::string comm = "/proc/" + std::to_string(child->pid()) + "/comm";
    for (int i = 0; i < 1000 && read_file(comm) != "sleep\n"; ++i) usleep(10'000);
    ASSERT_EQ(read_file(comm), "sleep\n");

    std::string out(TERM_READ_SIZE, '\0');
    auto read = std::async(std::launch::async, [&] { return read_coalesced(reader->get(), out.data()); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "waited for more";
    EXPECT_EQ(read.get(), 10000u);
    EXPECT_EQ(out.find_first_not_of('x'), 10000u);
    hang_up(*child);
}

TEST(Pty, HangUpThenKill) {
    struct Case {
        const char* name;
        std::string script;
        int signal;
    };
    for (const Case& c : {Case{"ends on a hang-up", "exec sleep 30", SIGHUP},
                          Case{"ignores it", "trap '' HUP; exec sleep 30", SIGKILL}}) {
        SCOPED_TRACE(c.name);
        auto pty = Pty::open(80, 24);
        ASSERT_TRUE(pty) << pty.error();
        auto child = pty->spawn(sh(c.script));
        ASSERT_TRUE(child) << child.error();
        // Once it runs `sleep`, the trap is set.
        const std::string comm = "/proc/" + std::to_string(child->pid()) + "/comm";
        for (int i = 0; i < 1000 && read_file(comm) != "sleep\n"; ++i) usleep(10'000);
        ASSERT_EQ(read_file(comm), "sleep\n");
        hang_up(*child);
        auto ended = child->try_wait();
        ASSERT_TRUE(ended.has_value()) << "not reaped";
        EXPECT_EQ(ended->signal, c.signal);
        EXPECT_FALSE(fs::exists("/proc/" + std::to_string(child->pid())));
    }
    // A child that is gone already, and one that never was, are no trouble.
    auto pty = Pty::open(80, 24);
    ASSERT_TRUE(pty);
    auto child = pty->spawn(proc::Command{.program = "true"});
    ASSERT_TRUE(child);
    child->wait();
    hang_up(*child);
    proc::Child none;
    hang_up(none);
}

}  // namespace
}  // namespace orvel
