#pragma once
// Cua Driver's shared state: status, permissions, log, screen data and the session slot.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/async_mutex.hpp"
#include "common/json.hpp"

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
    std::map<std::string, double> screenshot_scales;
    bool legacy_scope = false;
};

inline constexpr std::size_t DRIVER_LOG_LINES = 300;
inline constexpr std::size_t DRIVER_LOG_TAIL = 120;

using ChangeCallback = std::shared_ptr<const std::function<void()>>;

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

    const std::optional<std::string>& driver_path() const { return driver_path_; }

private:
    const std::optional<std::string> driver_path_;  // the setting as it was at start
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

// Presence, version and permissions of the driver.
boost::asio::awaitable<DriverStatus> check_driver(std::shared_ptr<DriverState> driver);
boost::asio::awaitable<void> probe_permissions(std::shared_ptr<DriverState> driver);

}  // namespace orvel
