#include "driver/fallbacks.hpp"

#include <mutex>
#include <string_view>

#include "driver/tools.hpp"

namespace orvel {

namespace asio = boost::asio;

namespace {

std::string refusal_text(const json& result) { return lower_text(tool_result_text(result)); }

bool has(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

bool names_a_fault(const std::string& text) {
    return has(text, "unknown") || has(text, "additional") || has(text, "invalid");
}

// "target" -> "scope": "desktop", for a driver that refuses our target object.

bool holds_target(const std::string&, const json& arguments) { return arguments.contains("target"); }

bool refuses_target(const json& result) {
    const std::string* code = result_code(result, {"structuredContent", "code"});
    if (code && *code == "invalid_action_target") return true;
    std::string text = refusal_text(result);
    return has(text, "target") && (names_a_fault(text) || has(text, "accepts only"));
}

asio::awaitable<Status> use_scope(std::shared_ptr<DriverState>, json& arguments) {
    arguments.erase("target");
    arguments["scope"] = "desktop";
    co_return ok_status();
}

// No "max_image_dimension" for a driver without it: the picture is fitted here anyway.

bool holds_image_limit(const std::string& tool, const json& arguments) {
    return tool == "get_desktop_state" && arguments.contains("max_image_dimension");
}

bool refuses_image_limit(const json& result) {
    std::string text = refusal_text(result);
    return has(text, "max_image_dimension") && names_a_fault(text);
}

asio::awaitable<Status> drop_image_limit(std::shared_ptr<DriverState>, json& arguments) {
    arguments.erase("max_image_dimension");
    co_return ok_status();
}

// A scroll without a place goes to the pointer's, for a driver that needs one.

bool scrolls_in_place(const std::string& tool, const json& arguments) {
    return tool == "scroll" && !arguments.contains("x") && !arguments.contains("y");
}

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "missing field `x`", "missing field \"y\"" and the like.
bool refuses_without_place(const json& result) {
    const std::string text = refusal_text(result);
    constexpr std::string_view marker = "missing field";
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        auto i = at + marker.size();
        while (i < text.size() && (text[i] == ' ' || text[i] == '`' || text[i] == '"' || text[i] == '\'')) ++i;
        if (i < text.size() && (text[i] == 'x' || text[i] == 'y') && (i + 1 == text.size() || !word_char(text[i + 1])))
            return true;
    }
    return false;
}

asio::awaitable<Status> scroll_at_pointer(std::shared_ptr<DriverState> driver, json& arguments) {
    auto pointer = co_await pointer_position(std::move(driver));
    if (!pointer) co_return Err{pointer.error()};
    arguments["x"] = pointer->x;
    arguments["y"] = pointer->y;
    co_return ok_status();
}

struct Fallback {
    bool DriverInner::*learnt;
    bool (*applies)(const std::string& tool, const json& arguments);
    bool (*refused)(const json& result);  // the refusal that teaches it
    asio::awaitable<Status> (*apply)(std::shared_ptr<DriverState> driver, json& arguments);
};

const Fallback FALLBACKS[] = {
    {&DriverInner::legacy_scope, holds_target, refuses_target, use_scope},
    {&DriverInner::no_image_limit, holds_image_limit, refuses_image_limit, drop_image_limit},
    {&DriverInner::scroll_needs_point, scrolls_in_place, refuses_without_place, scroll_at_pointer},
};

}  // namespace

asio::awaitable<Status> apply_known_fallbacks(std::shared_ptr<DriverState> driver, const std::string& tool,
                                              json& arguments) {
    for (const Fallback& f : FALLBACKS) {
        bool known;
        {
            std::lock_guard lock(driver->inner_mutex);
            known = driver->inner.*f.learnt;
        }
        if (!known || !f.applies(tool, arguments)) continue;
        if (auto applied = co_await f.apply(driver, arguments); !applied) co_return applied;
    }
    co_return ok_status();
}

asio::awaitable<Result<bool>> learn_fallback(std::shared_ptr<DriverState> driver, const std::string& tool,
                                             json& arguments, const json& result) {
    if (!is_error_result(result)) co_return false;
    for (const Fallback& f : FALLBACKS) {
        if (!f.applies(tool, arguments) || !f.refused(result)) continue;
        {
            std::lock_guard lock(driver->inner_mutex);
            driver->inner.*f.learnt = true;
        }
        if (auto applied = co_await f.apply(driver, arguments); !applied) co_return Err{applied.error()};
        co_return true;
    }
    co_return false;
}

}  // namespace orvel
