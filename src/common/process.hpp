#pragma once
// Child processes over posix_spawn: argv only (never a shell string), an explicit
// environment per child, close-on-exec everywhere, every descriptor above 2 closed in
// the child, and in the child SIGPIPE back to its default and an empty signal mask.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace orvel::proc {

// "{description} (os error {n})", the form every OS failure takes in front of users.
std::string os_error_text(int errnum);

enum class Stdio { Inherit, Null, Pipe };

// Every member has an initializer, so designated initializers may leave any out
// without -Wmissing-field-initializers.
struct Command {
    std::string program{};  // a path, or a name looked up in the absolute entries of PATH
    std::vector<std::string> args{};
    std::optional<std::filesystem::path> cwd{};
    bool env_clear = false;                        // start from an empty environment
    std::map<std::string, std::string> env_set{};  // added or replaced, after env_remove
    std::vector<std::string> env_remove{};         // removed
    Stdio in = Stdio::Inherit;
    Stdio out = Stdio::Inherit;
    Stdio err = Stdio::Inherit;
    bool new_session = false;  // setsid in the child
    // A terminal device (the slave side of a pseudo-terminal) that becomes the child's
    // controlling terminal and its 0, 1 and 2; the child leads a new session, and the
    // three stdio modes above are not used.
    std::optional<std::string> terminal{};
};

// How a child ended.
struct ExitStatus {
    int code = -1;    // exit code when it exited, else -1
    int signal = 0;   // terminating signal when it was killed, else 0
    bool success() const { return code == 0; }
    // As this platform words it: "exit status: 1", "signal: 9 (SIGKILL)".
    std::string text() const;
};

// A default or moved-from Child has no process: waits report {-1, 0} at once
// and kill fails.
class Child {
public:
    Child() = default;
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();  // does not kill; an unwaited child is reaped in the background

    int pid() const { return pid_; }
    UniqueFd& stdin_fd() { return in_; }
    UniqueFd& stdout_fd() { return out_; }
    UniqueFd& stderr_fd() { return err_; }

    // Sends a signal; an error text when the process is gone or the call fails.
    // Safe to call from another thread while one waits.
    Status kill(int sig);
    // Signals the child's whole process group; only for a child that leads its own
    // session (Command::new_session), and only until it has been reaped.
    Status kill_group(int sig);
    // Non-blocking check; the status once it has ended.
    std::optional<ExitStatus> try_wait();
    // Non-blocking check that leaves an ended child unreaped, so that the group it led can
    // still be signalled.
    bool has_ended();
    // Blocks the calling thread until the child ends.
    ExitStatus wait();
    // Blocks until the child ends or `limit` passes; none when it is still running.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
    // Completes when the child ends, without blocking a thread. The Child must
    // stay in place until it completes.
    boost::asio::awaitable<ExitStatus> async_wait();

private:
    friend Result<Child> spawn(const Command&);
    std::optional<ExitStatus> reap_if_ended();  // with mu_ held
    void abandon() noexcept;

    int pid_ = -1;
    UniqueFd pidfd_;
    std::optional<ExitStatus> status_;
    UniqueFd in_, out_, err_;
    // Reaping and signalling happen under this lock, so a signal never reaches a
    // pid that was reaped (and may have been reused) in the meantime.
    std::mutex mu_;
};

Result<Child> spawn(const Command& cmd);
// Where spawn finds `program` when the command sets no PATH of its own.
Result<std::string> find_program(const std::string& program);

// Marks a descriptor opened without close-on-exec (Asio opens its sockets that way) so
// that no program we start gets it, even one started by a library of ours.
void keep_from_children(int fd);

struct Output {
    ExitStatus status;
    std::string out;
    std::string err;
};

// Runs to the end with stdout and stderr captured (stdin as the command says,
// but a piped stdin is closed at once: nobody writes to it). Blocking.
Result<Output> run_capture(Command cmd);
// The same without blocking a thread.
boost::asio::awaitable<Result<Output>> async_run_capture(Command cmd);

// Captures with a limit counted from just after the start: none when the child had not
// both ended and closed its output by then. The child is then left running, its pipes
// closed on this side, and reaped whenever it ends.
boost::asio::awaitable<Result<std::optional<Output>>> async_run_capture(Command cmd, std::chrono::milliseconds limit);
// Blocking, with the child leading a session of its own. Its output counts once it has
// exited and what it left in the pipes is read, even while something it started still holds
// them; then whatever is left of its process group is killed. When the limit passes first,
// the whole group is killed and none is returned.
Result<std::optional<Output>> run_capture_in_session(Command cmd, std::chrono::milliseconds limit);

}  // namespace orvel::proc
