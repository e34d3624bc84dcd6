#include "driver/tools.hpp"

#include <chrono>

#include "common/text.hpp"
#include "driver/fallbacks.hpp"
#include "mcp/session.hpp"

namespace orvel {

namespace asio = boost::asio;

namespace {

bool refused_for_permissions(const json& result) {
    const std::string* code = result_code(result, {"structuredContent", "refusal", "code"});
    return code && *code == "permissions_pending";
}

// The live session, started when there is none.
asio::awaitable<Result<std::shared_ptr<McpSession>>> live_session(std::shared_ptr<DriverState> driver) {
    {
        auto guard = co_await driver->session_lock.lock();
        if (driver->session && driver->session->alive()) co_return driver->session;
    }
    {
        std::lock_guard lock(driver->inner_mutex);
        driver->inner.status.running = false;
    }
    driver_changed(*driver);
    if (auto started = co_await start_session(driver); !started) co_return Err{started.error()};
    auto guard = co_await driver->session_lock.lock();
    if (!driver->session) co_return Err{"Cua Driver isn't running"};
    co_return driver->session;
}

}  // namespace

asio::awaitable<Result<json>> call_tool(std::shared_ptr<DriverState> driver, std::string name, json arguments,
                                        unsigned limit_seconds) {
    auto session = co_await live_session(driver);
    if (!session) co_return Err{session.error()};
    const std::chrono::seconds limit{limit_seconds};

    if (auto known = co_await apply_known_fallbacks(driver, name, arguments); !known) co_return Err{known.error()};
    auto result = co_await tools_call(*session, name, arguments, limit);
    if (!result) co_return result;
    // Each fallback ends what made it apply, so a call is sent at most once more per fallback.
    for (;;) {
        auto learnt = co_await learn_fallback(driver, name, arguments, *result);
        if (!learnt) co_return Err{learnt.error()};
        if (!*learnt) break;
        result = co_await tools_call(*session, name, arguments, limit);
        if (!result) co_return result;
    }

    if (is_error_result(*result)) {
        if (refused_for_permissions(*result)) {
            co_await probe_permissions(driver);
            co_return Err{PERMISSIONS_NEEDED_TEXT};
        }
        std::string text = tool_result_text(*result);
        co_return Err{text.empty() ? name + " failed" : std::move(text)};
    }
    co_return result;
}

bool is_error_result(const json& result) {
    if (!result.is_object()) return false;
    auto it = result.find("isError");
    return it != result.end() && it->is_boolean() && it->get<bool>();
}

const std::string* result_code(const json& result, std::initializer_list<const char*> path) {
    const json* at = &result;
    for (const char* key : path) {
        if (!at->is_object()) return nullptr;
        auto it = at->find(key);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at->is_string() ? &at->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> content_item_text(const json& item) {
    if (!item.is_object()) return std::nullopt;
    auto it = item.find("text");
    if (it == item.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

namespace {

const json* content_array(const json& result) {
    if (!result.is_object()) return nullptr;
    auto it = result.find("content");
    return it != result.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

json tool_result_payload(const json& result) {
    if (result.is_object()) {
        auto it = result.find("structuredContent");
        if (it != result.end() && it->is_object()) return *it;
    }
    if (const json* content = content_array(result)) {
        for (const auto& item : *content) {
            auto text = content_item_text(item);
            if (!text) continue;
            auto first = text->find_first_not_of(" \t\r\n\f\v");
            if (first == std::string::npos || (*text)[first] != '{') continue;
            json parsed = parse_json(*text);
            if (!parsed.is_discarded()) return parsed;
        }
    }
    return json::object();
}

std::string tool_result_text(const json& result) {
    std::string joined;
    bool first = true;
    if (const json* content = content_array(result)) {
        for (const auto& item : *content) {
            if (!item.is_object()) continue;
            auto type = item.find("type");
            if (type == item.end() || !type->is_string() || type->get_ref<const std::string&>() != "text") continue;
            auto text = content_item_text(item);
            if (!text) continue;
            if (!first) joined += '\n';
            joined += *text;
            first = false;
        }
    }
    return trim(joined);
}

double number_arg(const json& object, const char* key) {
    if (!object.is_object()) return 0;
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return 0;
    return it->get<double>();
}

namespace {

// `key` of the payload when present, else `outer`.`key`.
double flat_or_nested(const json& payload, const char* key, const char* outer) {
    if (payload.contains(key)) return number_arg(payload, key);
    auto it = payload.find(outer);
    return it == payload.end() ? 0 : number_arg(*it, key);
}

}  // namespace

asio::awaitable<Result<ScreenInfo>> screen_size(std::shared_ptr<DriverState> driver) {
    {
        std::lock_guard lock(driver->inner_mutex);
        if (driver->inner.screen_info) co_return *driver->inner.screen_info;
    }
    auto result = co_await call_tool(driver, "get_screen_size", json::object(), 15);
    if (!result) co_return Err{result.error()};
    json payload = tool_result_payload(*result);
    ScreenInfo info;
    info.width = flat_or_nested(payload, "width", "size");
    info.height = flat_or_nested(payload, "height", "size");
    const char* scale_key = payload.contains("scale_factor") ? "scale_factor" : "scale";
    auto scale = payload.find(scale_key);
    info.scale = scale != payload.end() && scale->is_number() ? scale->get<double>() : 1.0;
    {
        std::lock_guard lock(driver->inner_mutex);
        driver->inner.screen_info = info;
    }
    co_return info;
}

namespace {

// A coordinate that is there: `key` of the payload, else `outer`.`key`.
const json* coordinate(const json& payload, const char* key, const char* outer) {
    auto it = payload.find(key);
    if (it == payload.end()) {
        auto nested = payload.find(outer);
        if (nested == payload.end() || !nested->is_object()) return nullptr;
        it = nested->find(key);
        if (it == nested->end()) return nullptr;
    }
    return it->is_number() ? &*it : nullptr;
}

}  // namespace

asio::awaitable<Result<Point>> pointer_position(std::shared_ptr<DriverState> driver) {
    auto result = co_await call_tool(driver, "get_cursor_position", json::object(), 15);
    if (!result) co_return Err{result.error()};
    json payload = tool_result_payload(*result);
    // Before any pointer move a Wayland session knows no position: never guess the corner.
    auto available = payload.find("available");
    const bool unavailable = available != payload.end() && available->is_boolean() && !available->get<bool>();
    const json* x = coordinate(payload, "x", "position");
    const json* y = coordinate(payload, "y", "position");
    if (unavailable || !x || !y) co_return Err{POINTER_UNKNOWN_TEXT};
    co_return Point{x->get<double>(), y->get<double>()};
}

}  // namespace orvel
