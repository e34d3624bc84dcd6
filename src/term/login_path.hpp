#pragma once
// The search path that the user's login shell builds, asked for once per process and
// given as PATH to every `claude` child and agent terminal.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// Usual program folders, always put behind what the shell gives.
inline constexpr std::string_view FALLBACK_PATH = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
// A shell profile that hangs must not leave terminals waiting forever.
inline constexpr std::chrono::milliseconds LOGIN_SHELL_LIMIT{10'000};

// What one probe runs: the shell and the home folder as the environment gives them.
struct LoginProbe {
    std::string shell;
    std::optional<std::string> home;  // bytes as found; none when HOME is unset
    std::chrono::milliseconds limit = LOGIN_SHELL_LIMIT;
};

// The user's shell from the password database.
std::optional<std::string> user_database_shell();
// SHELL when set and valid UTF-8, else the user's shell from the password database,
// else "/bin/zsh"; HOME as it is.
LoginProbe login_probe_from_environment();

// The shell's PATH from its output: what follows the last marker, trimmed; none when
// there is no marker or nothing but white space after it.
std::optional<std::string> path_after_marker(std::string_view output);
// "<home>/.local/bin:" and the fallback list.
std::string fallback_login_path(const std::optional<std::string>& home);
// Runs the shell once (in a session of its own, killed with everything it started when
// the limit passes) and never fails.
std::string probe_login_path(const LoginProbe& probe);

// A value computed once: the first caller runs the probe, callers meanwhile wait for it.
class LoginPath {
public:
    using Source = LoginProbe (*)();
    explicit LoginPath(Source source) : source_(source) {}

    std::string get();
    // The value when it is already there; never waits.
    std::optional<std::string> if_ready();
    // Starts the computation on a thread of its own, unless it has begun.
    void start_in_background();

private:
    // True for the one caller that must compute.
    bool claim();
    void store(std::string value);

    Source source_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool started_ = false;
    std::optional<std::string> value_;
};

// The process-wide LOGIN_PATH.
LoginPath& LOGIN_PATH();
inline std::string login_path() { return LOGIN_PATH().get(); }
// Waits for LOGIN_PATH on a thread of `blocking` when it is not there yet, so that no
// runtime thread is held by a slow shell profile.
boost::asio::awaitable<std::string> async_login_path(boost::asio::thread_pool& blocking);

}  // namespace orvel
