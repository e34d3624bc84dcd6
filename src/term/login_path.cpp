#include "term/login_path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "common/process.hpp"
#include "common/text.hpp"

namespace orvel {

namespace {

constexpr std::string_view MARKER = "__PATH__";

}  // namespace

std::optional<std::string> user_database_shell() {
    std::vector<char> buf(16'384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_shell ||
        !*found->pw_shell)
        return std::nullopt;
    return std::string(found->pw_shell);
}

LoginProbe login_probe_from_environment() {
    LoginProbe probe;
    const char* shell = std::getenv("SHELL");
    if (shell && is_valid_utf8(shell))
        probe.shell = shell;  // even when empty: its start fails and the fallback follows
    else
        probe.shell = user_database_shell().value_or("/bin/zsh");
    if (const char* home = std::getenv("HOME")) probe.home = home;
    return probe;
}

std::optional<std::string> path_after_marker(std::string_view output) {
    // Start-up files may print anything, the marker too: only the last one is ours.
    auto at = output.rfind(MARKER);
    if (at == std::string_view::npos) return std::nullopt;
    std::string path = trim(output.substr(at + MARKER.size()));
    if (path.empty()) return std::nullopt;
    return path;
}

std::string fallback_login_path(const std::optional<std::string>& home) {
    std::string first = ".local/bin";
    if (home && !home->empty()) first = utf8_lossy(*home) + (ends_with(*home, "/") ? "" : "/") + first;
    return first + ":" + std::string(FALLBACK_PATH);
}

std::string probe_login_path(const LoginProbe& probe) {
    proc::Command cmd{.program = probe.shell, .args = {"-ilc", "printf '__PATH__%s' \"$PATH\""}};
    cmd.in = proc::Stdio::Null;
    auto run = proc::run_capture_in_session(std::move(cmd), probe.limit);
    // The exit status does not matter: a failing profile may still have printed the path.
    if (run && *run) {
        if (auto path = path_after_marker(utf8_lossy((*run)->out))) return *path + ":" + std::string(FALLBACK_PATH);
    }
    return fallback_login_path(probe.home);
}

bool LoginPath::claim() {
    std::lock_guard lock(mutex_);
    if (started_) return false;
    started_ = true;
    return true;
}

void LoginPath::store(std::string value) {
    // Notified under the lock: a waiter that returns may destroy this object at once.
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    done_.notify_all();
}

std::string LoginPath::get() {
    if (claim()) {
        std::string value = probe_login_path(source_());
        store(value);
        return value;
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return value_.has_value(); });
    return *value_;
}

std::optional<std::string> LoginPath::if_ready() {
    std::lock_guard lock(mutex_);
    return value_;
}

void LoginPath::start_in_background() {
    if (!claim()) return;
    try {
        std::thread([this] { store(probe_login_path(source_())); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: compute it here, since callers may already be waiting.
        store(probe_login_path(source_()));
    }
}

LoginPath& LOGIN_PATH() {
    // Never destroyed: a probe thread may still be running when the process exits.
    static LoginPath* login_path = new LoginPath(login_probe_from_environment);
    return *login_path;
}

namespace {

boost::asio::awaitable<std::string> wait_for_login_path() { co_return login_path(); }

}  // namespace

boost::asio::awaitable<std::string> async_login_path(boost::asio::thread_pool& blocking) {
    if (auto ready = LOGIN_PATH().if_ready()) co_return *ready;
    co_return co_await boost::asio::co_spawn(blocking, wait_for_login_path(), boost::asio::use_awaitable);
}

}  // namespace orvel
