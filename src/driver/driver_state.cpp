#include "driver/driver_state.hpp"

namespace orvel {

Status DriverState::use_test_installer(InstallerSource source) {
    // Downloaded code runs only when it comes from the pinned source or from this machine.
    if (!is_loopback_https(source.base)) return Err{"the installer source must be an https address on a loopback IP"};
    installer_ = std::move(source);
    return ok_status();
}

void set_change_callback(DriverState& driver, ChangeCallback callback) {
    std::lock_guard lock(driver.on_change_mutex);
    driver.on_change = std::move(callback);
}

void driver_changed(DriverState& driver) {
    ChangeCallback callback;
    {
        std::lock_guard lock(driver.on_change_mutex);
        callback = driver.on_change;
    }
    if (callback) (*callback)();
}

DriverStatus driver_status(DriverState& driver) {
    std::lock_guard lock(driver.inner_mutex);
    return driver.inner.status;
}

Permissions driver_permissions(DriverState& driver) {
    std::lock_guard lock(driver.inner_mutex);
    return driver.inner.permissions;
}

std::optional<ScreenInfo> driver_screen(DriverState& driver) {
    std::lock_guard lock(driver.inner_mutex);
    return driver.inner.screen_info;
}

std::vector<std::string> driver_log_tail(DriverState& driver) {
    std::lock_guard lock(driver.inner_mutex);
    const auto& log = driver.inner.log;
    auto first = log.size() > DRIVER_LOG_TAIL ? log.end() - DRIVER_LOG_TAIL : log.begin();
    return {first, log.end()};
}

namespace {
json optional_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }
}  // namespace

json driver_status_json(const DriverStatus& s) {
    return json{{"error", optional_text(s.error)}, {"installed", s.installed}, {"installing", s.installing},
                {"path", optional_text(s.path)},   {"running", s.running},     {"version", optional_text(s.version)}};
}

json permissions_json(const Permissions& p) {
    return json{{"accessibility", p.accessibility}, {"screen", p.screen}};
}

}  // namespace orvel
