// Starting children: argv and environment built explicitly, stdio wired with
// spawn file actions, signal state reset for the new program.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/process.hpp"
#include "common/process_internal.hpp"

extern char** environ;

namespace orvel::proc {

std::string os_error_text(int errnum) {
    char buf[256];
    // GNU strerror_r: returns either buf or a static string, never a shared buffer.
    const char* text = ::strerror_r(errnum, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

namespace detail {

namespace {
std::atomic<bool> g_use_pidfd{true};
}

void set_use_pidfd(bool on) { g_use_pidfd = on; }
bool use_pidfd() { return g_use_pidfd; }

ExitStatus decode_wait_status(int wstatus) {
    ExitStatus s;
    if (WIFEXITED(wstatus))
        s.code = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        s.signal = WTERMSIG(wstatus);
    return s;
}

}  // namespace detail

namespace {

Err os_err(int errnum) { return Err{os_error_text(errnum)}; }

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// A NUL would silently cut an argument or variable short in the child.
bool command_is_valid(const Command& cmd) {
    if (has_nul(cmd.program)) return false;
    for (const auto& a : cmd.args)
        if (has_nul(a)) return false;
    for (const auto& [key, value] : cmd.env_set)
        if (key.empty() || key.find('=') != std::string::npos || has_nul(key) || has_nul(value))
            return false;
    if (cmd.cwd && has_nul(cmd.cwd->native())) return false;
    if (cmd.terminal && (cmd.terminal->empty() || has_nul(*cmd.terminal))) return false;
    return true;
}

std::map<std::string, std::string> child_environment(const Command& cmd) {
    std::map<std::string, std::string> env;
    if (!cmd.env_clear) {
        for (char** e = environ; e && *e; ++e) {
            std::string entry(*e);
            auto eq = entry.find('=');
            if (eq == std::string::npos || eq == 0) continue;
            env.emplace(entry.substr(0, eq), entry.substr(eq + 1));  // first one wins, as in getenv
        }
    }
    for (const auto& key : cmd.env_remove) env.erase(key);
    for (const auto& [key, value] : cmd.env_set) env[key] = value;
    return env;
}

// Finds a bare program name in PATH. Only absolute entries count: an empty or
// relative entry would run whatever sits in the current directory.
Result<std::string> resolve_program(const Command& cmd) {
    if (cmd.program.empty()) return os_err(ENOENT);
    if (cmd.program.find('/') != std::string::npos) return cmd.program;

    std::string path;
    if (auto it = cmd.env_set.find("PATH"); it != cmd.env_set.end())
        path = it->second;
    else if (const char* p = std::getenv("PATH"))
        path = p;
    else
        path = "/bin:/usr/bin";

    int error = ENOENT;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;

        std::string candidate = dir + "/" + cmd.program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        error = EACCES;  // keep looking, but report this if nothing else is found
    }
    return os_err(error);
}

struct PipeEnds {
    UniqueFd read, write;
};

// Both ends above 2, so that dup2 onto 0..2 in the child never overwrites an
// end it still has to duplicate (possible when this process runs with stdio closed).
Status lift_above_stdio(UniqueFd& fd) {
    if (fd.get() > 2) return ok_status();
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return os_err(errno);
    fd.reset(moved);
    return ok_status();
}

Result<PipeEnds> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return os_err(errno);
    PipeEnds p{UniqueFd(fds[0]), UniqueFd(fds[1])};
    if (auto s = lift_above_stdio(p.read); !s) return Err{s.error()};
    if (auto s = lift_above_stdio(p.write); !s) return Err{s.error()};
    return p;
}

class FileActions {
public:
    FileActions() { rc_ = ::posix_spawn_file_actions_init(&fa_); }
    ~FileActions() {
        if (rc_ == 0) ::posix_spawn_file_actions_destroy(&fa_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    int init_error() const { return rc_; }
    posix_spawn_file_actions_t* get() { return &fa_; }

private:
    posix_spawn_file_actions_t fa_;
    int rc_;
};

class SpawnAttr {
public:
    SpawnAttr() { rc_ = ::posix_spawnattr_init(&attr_); }
    ~SpawnAttr() {
        if (rc_ == 0) ::posix_spawnattr_destroy(&attr_);
    }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    int init_error() const { return rc_; }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
    int rc_;
};

// Sets one of the child's 0..2. child_end is used for Stdio::Pipe.
int wire_stdio(posix_spawn_file_actions_t* fa, Stdio mode, int target, int child_end) {
    switch (mode) {
        case Stdio::Inherit:
            return 0;
        case Stdio::Null:
            return ::posix_spawn_file_actions_addopen(fa, target, "/dev/null", O_RDWR, 0);
        case Stdio::Pipe:
            return ::posix_spawn_file_actions_adddup2(fa, child_end, target);
    }
    return EINVAL;
}

// The child leads a new session (set up before the file actions run), so opening the
// terminal without O_NOCTTY makes it the controlling terminal.
int wire_terminal(posix_spawn_file_actions_t* fa, const std::string& path) {
    if (int rc = ::posix_spawn_file_actions_addopen(fa, 0, path.c_str(), O_RDWR, 0)) return rc;
    if (int rc = ::posix_spawn_file_actions_adddup2(fa, 0, 1)) return rc;
    return ::posix_spawn_file_actions_adddup2(fa, 0, 2);
}

int set_attributes(posix_spawnattr_t* attr, bool new_session) {
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t to_default;
    sigemptyset(&to_default);
    sigaddset(&to_default, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (new_session) flags |= POSIX_SPAWN_SETSID;
    if (int rc = ::posix_spawnattr_setsigmask(attr, &empty)) return rc;
    if (int rc = ::posix_spawnattr_setsigdefault(attr, &to_default)) return rc;
    return ::posix_spawnattr_setflags(attr, flags);
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // The kernel always sets close-on-exec on a pidfd.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

Result<std::string> find_program(const std::string& program) {
    if (has_nul(program)) return os_err(EINVAL);
    return resolve_program(Command{.program = program});
}

void keep_from_children(int fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) (void)::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

Result<Child> spawn(const Command& cmd) {
    if (!command_is_valid(cmd)) return os_err(EINVAL);
    auto program = resolve_program(cmd);
    if (!program) return Err{program.error()};

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(cmd.program.c_str()));
    for (const auto& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> env_entries;
    for (const auto& [key, value] : child_environment(cmd)) env_entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    PipeEnds in, out, err;
    for (auto [mode, ends] : {std::pair{cmd.in, &in}, std::pair{cmd.out, &out}, std::pair{cmd.err, &err}}) {
        if (mode != Stdio::Pipe || cmd.terminal) continue;
        auto p = make_pipe();
        if (!p) return Err{p.error()};
        *ends = std::move(*p);
    }

    FileActions actions;
    if (actions.init_error()) return os_err(actions.init_error());
    if (cmd.terminal) {
        if (int rc = wire_terminal(actions.get(), *cmd.terminal)) return os_err(rc);
    } else {
        if (int rc = wire_stdio(actions.get(), cmd.in, 0, in.read.get())) return os_err(rc);
        if (int rc = wire_stdio(actions.get(), cmd.out, 1, out.write.get())) return os_err(rc);
        if (int rc = wire_stdio(actions.get(), cmd.err, 2, err.write.get())) return os_err(rc);
    }
    // Nothing of ours beyond 0..2 reaches the child: descriptors that some library opened
    // without close-on-exec (sockets to the brain) would otherwise outlive us in it.
    if (int rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3)) return os_err(rc);
    if (cmd.cwd) {
        if (int rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), cmd.cwd->c_str())) return os_err(rc);
    }

    SpawnAttr attr;
    if (attr.init_error()) return os_err(attr.init_error());
    if (int rc = set_attributes(attr.get(), cmd.new_session || cmd.terminal)) return os_err(rc);

    pid_t pid = -1;
    if (int rc = ::posix_spawn(&pid, program->c_str(), actions.get(), attr.get(), argv.data(), envp.data()))
        return os_err(rc);

    Child child;
    child.pid_ = pid;
    if (detail::use_pidfd()) {
        // Without one (old kernel, no descriptors left) the Child falls back to polling.
        int fd = open_pidfd(pid);
        if (fd >= 0) child.pidfd_.reset(fd);
    }
    child.in_ = std::move(in.write);
    child.out_ = std::move(out.read);
    child.err_ = std::move(err.read);
    // The child's ends close here, so that reads see end of file once the child exits.
    return child;
}

}  // namespace orvel::proc
