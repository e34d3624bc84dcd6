#include <sys/stat.h>

#include <cstdlib>

#include "common/text.hpp"
#include "driver/driver_state.hpp"

namespace orvel {

std::vector<std::string> driver_candidates(const std::optional<std::string>& driver_path, const DiscoveryEnv& env) {
    std::vector<std::string> candidates;
    if (driver_path) candidates.push_back(*driver_path);
    if (env.cua_driver_path && is_valid_utf8(*env.cua_driver_path)) candidates.push_back(*env.cua_driver_path);
    // A relative HOME (or none) would make this a path under whatever the
    // working folder happens to be: never run a program found that way.
    if (env.home && !env.home->empty() && env.home->front() == '/') {
        std::string home = *env.home;
        if (home.back() != '/') home += '/';
        candidates.push_back(home + ".local/bin/cua-driver");
    }
    candidates.insert(candidates.end(), env.fixed.begin(), env.fixed.end());
    return candidates;
}

std::optional<std::string> find_driver_in(const std::optional<std::string>& driver_path, const DiscoveryEnv& env) {
    for (auto& candidate : driver_candidates(driver_path, env)) {
        struct stat st;
        if (candidate.find('\0') == std::string::npos && ::stat(candidate.c_str(), &st) == 0) return candidate;
    }
    return std::nullopt;
}

DiscoveryEnv process_discovery_env() {
    DiscoveryEnv env;
    if (const char* home = std::getenv("HOME")) env.home = home;
    if (const char* path = std::getenv("CUA_DRIVER_PATH")) env.cua_driver_path = path;
    return env;
}

std::optional<std::string> find_driver(DriverState& driver) {
    return find_driver_in(driver.driver_path(), driver.discovery ? *driver.discovery : process_discovery_env());
}

proc::Command driver_command(const DriverState& driver, const std::string& found, std::vector<std::string> args) {
    return {.program = found.find('/') == std::string::npos ? "./" + found : found,
            .args = std::move(args),
            .env_set = driver.child_env,
            .in = proc::Stdio::Inherit,
            .out = proc::Stdio::Pipe,
            .err = proc::Stdio::Pipe};
}

std::optional<std::string> version_from_output(std::string_view raw) {
    std::string text = trim(utf8_lossy(raw));
    // Walk back one character at a time to the last white space.
    std::size_t start = text.size();
    while (start > 0) {
        std::size_t prev = start - 1;
        while (prev > 0 && (static_cast<unsigned char>(text[prev]) & 0xC0) == 0x80) --prev;
        if (is_blank(std::string_view(text).substr(prev, start - prev))) break;
        start = prev;
    }
    if (start == text.size()) return std::nullopt;
    return text.substr(start);
}

namespace {
// Outside the coroutine: g++ 12 cannot keep a braced list's array in a coroutine frame.
proc::Command version_command(const DriverState& driver, const std::string& found) {
    return driver_command(driver, found, {"--version"});
}
}  // namespace

boost::asio::awaitable<DriverStatus> check_driver(std::shared_ptr<DriverState> driver) {
    auto found = find_driver(*driver);
    if (!found) {
        {
            std::lock_guard lock(driver->inner_mutex);
            auto& status = driver->inner.status;
            status.installed = false;
            status.version.reset();
            status.path.reset();
        }
        driver_changed(*driver);
        co_return driver_status(*driver);
    }
    auto output = co_await proc::async_run_capture(version_command(*driver, *found));
    std::optional<std::string> version;
    if (output) version = version_from_output(output->out);
    {
        std::lock_guard lock(driver->inner_mutex);
        auto& status = driver->inner.status;
        status.installed = true;
        status.path = utf8_lossy(*found);
        status.version = std::move(version);
    }
    driver_changed(*driver);
    co_await probe_permissions(driver);
    co_return driver_status(*driver);
}

}  // namespace orvel
