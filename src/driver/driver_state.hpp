#pragma once
// Cua Driver's shared state: status, permissions, log, screen data and the session slot.
#include <atomic>
#include <chrono>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/async_mutex.hpp"
#include "common/json.hpp"
#include "common/platform.hpp"
#include "common/process.hpp"
#include "driver/installer_source.hpp"

namespace orvel {

class McpSession;

struct DriverStatus {
    bool installed = false;
    std::optional<std::string> version;
    bool running = false;
    std::optional<std::string> path;
    std::optional<std::string> error;
    bool installing = false;
};

struct Permissions {
    std::string accessibility = "unknown";
    std::string screen = "unknown";
};

struct ScreenInfo {
    double width = 0, height = 0, scale = 0;
};

struct DriverInner {
    DriverStatus status;
    Permissions permissions;
    std::vector<std::string> log;  // oldest first, at most DRIVER_LOG_LINES
    std::optional<ScreenInfo> screen_info;
    std::map<std::string, std::pair<double, double>> screenshot_sizes;
    std::optional<std::pair<double, double>> screenshot_full_size;  // of the last screenshot, any session
    std::map<std::string, double> screenshot_scales;
    // Learnt from the driver's refusals, each once, and kept for the process (driver/fallbacks.hpp).
    bool legacy_scope = false;        // "scope": "desktop" in place of "target"
    bool no_image_limit = false;      // get_desktop_state without "max_image_dimension"
    bool scroll_needs_point = false;  // a scroll without a place goes to the pointer's
};

inline constexpr std::size_t DRIVER_LOG_LINES = 300;
inline constexpr std::size_t DRIVER_LOG_TAIL = 120;
// How long a starting driver has for "initialize" and again for "tools/list".
inline constexpr std::chrono::milliseconds DRIVER_START_LIMIT{20'000};

using ChangeCallback = std::shared_ptr<const std::function<void()>>;

// The places the driver is looked for after the driverPath setting.
inline const std::vector<std::string>& fixed_driver_candidates() {
    static const std::vector<std::string> fixed{"/opt/homebrew/bin/cua-driver", "/usr/local/bin/cua-driver",
                                                "/Applications/CuaDriver.app/Contents/MacOS/cua-driver"};
    return fixed;
}

// What discovery reads from the environment, so that tests can supply their own.
struct DiscoveryEnv {
    std::optional<std::string> home;             // HOME
    std::optional<std::string> cua_driver_path;  // CUA_DRIVER_PATH
    std::vector<std::string> fixed = fixed_driver_candidates();
};

class DriverState {
public:
    DriverState(boost::asio::any_io_executor ex, std::optional<std::string> driver_path)
        : session_lock(ex), driver_path_(std::move(driver_path)) {}

    // Fields are public so the subsystem's operations can change them under their locks.
    std::mutex on_change_mutex;
    ChangeCallback on_change;
    std::mutex inner_mutex;
    DriverInner inner;
    AsyncMutex session_lock;  // held through a whole session start, and by shutdown
    std::shared_ptr<McpSession> session;
    // Set once exit begins, before shutdown takes the session: no new driver starts after it.
    std::atomic<bool> exiting{false};
    // The driver process last started, starting or not: what the exit kills without
    // waiting for the session lock that a start holds.
    std::mutex launched_mutex;
    std::weak_ptr<McpSession> launched;

    const std::optional<std::string>& driver_path() const { return driver_path_; }

    // Set only before the state is shared, and only by tests: where discovery
    // looks in place of the real environment, and variables added to the
    // environment of every driver child and of the installer (the doubles' scenarios).
    std::optional<DiscoveryEnv> discovery;
    std::map<std::string, std::string> child_env;
    std::chrono::milliseconds start_limit = DRIVER_START_LIMIT;

    // The installer's source; only tests change it, before the state is shared, and
    // only to an https address on a loopback IP (anything else is refused).
    const InstallerSource& installer() const { return installer_; }
    Status use_test_installer(InstallerSource source);

private:
    const std::optional<std::string> driver_path_;  // the setting as it was at start
    InstallerSource installer_ = pinned_installer();
};

void set_change_callback(DriverState& driver, ChangeCallback callback);
// Calls the change callback, with no lock of the driver state held.
void driver_changed(DriverState& driver);
DriverStatus driver_status(DriverState& driver);
Permissions driver_permissions(DriverState& driver);
std::optional<ScreenInfo> driver_screen(DriverState& driver);
std::vector<std::string> driver_log_tail(DriverState& driver);

json driver_status_json(const DriverStatus& status);
json permissions_json(const Permissions& permissions);

// Appends "HH:MM:SS  text" to the driver log (at most DRIVER_LOG_LINES kept), then reports the change.
void driver_log(DriverState& driver, std::string_view text);
// The same; the installer's name for it.
void install_log(DriverState& driver, std::string_view text);

// Local time of day as HH:MM:SS, with the offset taken once per process.
std::string local_time_text();
// Time of day of `unix_seconds` (negative counts as 0) shifted by `offset` seconds, wrapping at midnight.
std::string time_of_day_text(std::int64_t unix_seconds, std::int64_t offset);
// Seconds east of UTC, from `date +%z` on first use; 0 when that fails.
std::int64_t utc_offset();
// Reads the output of `date +%z` ("+0545", "-0430"); 0 for anything else.
std::int64_t parse_utc_offset(std::string_view output);

// Discovery: the candidates in order, and the first that exists (symbolic links followed).
std::vector<std::string> driver_candidates(const std::optional<std::string>& driver_path, const DiscoveryEnv& env);
std::optional<std::string> find_driver_in(const std::optional<std::string>& driver_path, const DiscoveryEnv& env);
// HOME and CUA_DRIVER_PATH as they are now.
DiscoveryEnv process_discovery_env();
std::optional<std::string> find_driver(DriverState& driver);
// A command running the found driver: stdout and stderr piped, stdin inherited,
// the application's environment plus the state's child_env. A path without a
// slash is made relative ("./x") so that it is never looked up in PATH.
proc::Command driver_command(const DriverState& driver, const std::string& found, std::vector<std::string> args);

// The last white-space separated word of `--version` output, decoded lossily.
std::optional<std::string> version_from_output(std::string_view raw);
// "granted", "missing" or "unknown" for `key`, judged by the first line of `text` that names it.
std::string permission_state(std::string_view text, std::string_view key);
// Both states from the output of `permissions status`.
Permissions permissions_from_output(std::string_view out, std::string_view err);
// True when no state is left to wait for: both granted, or (where nothing can be granted)
// whatever is not "missing".
bool permissions_settled(const Permissions& permissions, const PlatformTraits& platform = PLATFORM);
// Lower case by the simple Unicode mappings; invalid UTF-8 becomes U+FFFD.
std::string lower_text(std::string_view text);

// Presence, version and permissions of the driver.
boost::asio::awaitable<DriverStatus> check_driver(std::shared_ptr<DriverState> driver);
boost::asio::awaitable<void> probe_permissions(std::shared_ptr<DriverState> driver);

}  // namespace orvel
