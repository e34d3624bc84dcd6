#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "common/text.hpp"
#include "driver/driver_state.hpp"

namespace orvel {
namespace {

// The C library's Unicode tables, through a locale object of our own (the
// process locale is never changed). Null when the locale is unavailable.
locale_t unicode_ctype() {
    static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return loc;
}

}  // namespace

std::string lower_text(std::string_view input) {
    std::string text = utf8_lossy(input);  // valid from here on
    std::string out;
    out.reserve(text.size());
    locale_t loc = unicode_ctype();
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        std::uint32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        std::uint32_t lower = loc ? static_cast<std::uint32_t>(::towlower_l(static_cast<wint_t>(cp), loc)) : cp;
        if (lower == cp || lower > 0x10FFFF || (lower >= 0xD800 && lower <= 0xDFFF))
            out.append(text, i, n);
        else
            append_utf8(out, lower);
        i += n;
    }
    return out;
}

std::string permission_state(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find(key) == std::string_view::npos) continue;
        auto has = [&](std::string_view s) { return line.find(s) != std::string_view::npos; };
        if (has("❌") || has(" off") || has("missing") || has("not granted") || has("denied")) return "missing";
        if (has("✅") || has(" on") || has("granted")) return "granted";
        return "unknown";
    }
    return "unknown";
}

Permissions permissions_from_output(std::string_view out, std::string_view err) {
    std::string text = lower_text(out);
    // Without a line break, the last stdout line and the first stderr line
    // would be judged as one line.
    if (!text.empty() && text.back() != '\n' && !err.empty()) text += '\n';
    text += lower_text(err);
    return {permission_state(text, "accessibility"), permission_state(text, "screen recording")};
}

bool permissions_settled(const Permissions& permissions, const PlatformTraits& platform) {
    auto settled = [&](const std::string& state) {
        return state == "granted" || (state == "unknown" && platform.unknown_permission_settled);
    };
    return settled(permissions.accessibility) && settled(permissions.screen);
}

namespace {
// Outside the coroutine: g++ 12 cannot keep a braced list's array in a coroutine frame.
proc::Command status_command(const DriverState& driver, const std::string& found) {
    return driver_command(driver, found, {"permissions", "status"});
}
}  // namespace

boost::asio::awaitable<void> probe_permissions(std::shared_ptr<DriverState> driver) {
    auto found = find_driver(*driver);
    if (!found) co_return;
    auto output = co_await proc::async_run_capture(status_command(*driver, *found));
    if (!output) co_return;
    Permissions permissions = permissions_from_output(output->out, output->err);
    {
        std::lock_guard lock(driver->inner_mutex);
        driver->inner.permissions = std::move(permissions);
    }
    driver_changed(*driver);
}

}  // namespace orvel
