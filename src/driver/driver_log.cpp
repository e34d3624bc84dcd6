#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/text.hpp"
#include "driver/driver_state.hpp"

namespace orvel {

std::int64_t parse_utc_offset(std::string_view output) {
    std::string text = trim(utf8_lossy(output));
    bool negative = !text.empty() && text.front() == '-';
    std::size_t start = text.find_first_not_of("+-");
    std::string_view rest = start == std::string::npos ? std::string_view{} : std::string_view(text).substr(start);
    if (rest.size() != 4) return 0;
    for (char c : rest)
        if (c < '0' || c > '9') return 0;
    std::int64_t hours = (rest[0] - '0') * 10 + (rest[1] - '0');
    std::int64_t minutes = (rest[2] - '0') * 10 + (rest[3] - '0');
    std::int64_t offset = hours * 3600 + minutes * 60;
    return negative ? -offset : offset;
}

std::int64_t utc_offset() {
    // Function-local static: concurrent first callers wait for the one run of `date`.
    static const std::int64_t offset = [] {
        auto out = proc::run_capture({.program = "date",
                                      .args = {"+%z"},
                                      .in = proc::Stdio::Null,
                                      .out = proc::Stdio::Pipe,
                                      .err = proc::Stdio::Pipe});
        return out ? parse_utc_offset(out->out) : std::int64_t{0};
    }();
    return offset;
}

std::string time_of_day_text(std::int64_t unix_seconds, std::int64_t offset) {
    constexpr std::int64_t day = 86400;
    // Reduced before adding, so that no input can overflow.
    std::int64_t t = ((std::max<std::int64_t>(unix_seconds, 0) % day + offset % day) % day + day) % day;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(t / 3600), static_cast<int>(t / 60 % 60),
                  static_cast<int>(t % 60));
    return buf;
}

std::string local_time_text() {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return time_of_day_text(now.count(), utc_offset());
}

void driver_log(DriverState& driver, std::string_view text) {
    utc_offset();  // the first call runs `date`: not while holding the lock
    {
        std::lock_guard lock(driver.inner_mutex);
        auto& log = driver.inner.log;
        std::string line = local_time_text();
        line += "  ";
        line += text;
        log.push_back(std::move(line));
        if (log.size() > DRIVER_LOG_LINES) log.erase(log.begin(), log.end() - DRIVER_LOG_LINES);
    }
    driver_changed(driver);
}

void install_log(DriverState& driver, std::string_view text) { driver_log(driver, text); }

}  // namespace orvel
