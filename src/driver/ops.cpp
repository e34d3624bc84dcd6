#include "driver/ops.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "common/base64.hpp"
#include "driver/screenshot.hpp"
#include "driver/tools.hpp"
#include "app/app.hpp"

namespace orvel {

namespace asio = boost::asio;

double round_coordinate(double value) { return std::round(value); }

namespace {

// The operation message read by its fixed rules: a value of the wrong type counts as absent.
struct OpFields {
    const json& msg;

    const json* at(const char* key) const {
        if (!msg.is_object()) return nullptr;
        auto it = msg.find(key);
        return it == msg.end() ? nullptr : &*it;
    }
    bool has(const char* key) const { return at(key) != nullptr; }
    std::string text(const char* key, const char* fallback) const {
        const json* v = at(key);
        return v && v->is_string() ? v->get<std::string>() : fallback;
    }
    // A non-negative integer; negative and fractional numbers count as absent.
    std::uint64_t count(const char* key, std::uint64_t fallback) const {
        const json* v = at(key);
        if (!v) return fallback;
        if (v->is_number_unsigned()) return v->get<std::uint64_t>();
        if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
        return fallback;
    }
    json list(const char* key) const {
        const json* v = at(key);
        return v && v->is_array() ? *v : json::array();
    }
    // Element `i` of the array at `key`; 0 when missing or not a number.
    double element(const char* key, std::size_t i) const {
        const json* v = at(key);
        if (!v || !v->is_array() || v->size() <= i || !(*v)[i].is_number()) return 0;
        return (*v)[i].get<double>();
    }
};

json target_object(const std::string& session) {
    return json{{"kind", "desktop"}, {"display_id", "primary"}, {"session", session}};
}

std::uint64_t clamp_u64(std::uint64_t v, std::uint64_t lo, std::uint64_t hi) { return std::clamp(v, lo, hi); }

struct OpContext {
    std::shared_ptr<DriverState> driver;
    asio::thread_pool& blocking;
    const OpFields& f;
    std::string session;
    double scale;
    json target;
    json modifiers;

    json coord(double v) const { return json(round_coordinate(v * scale)); }
};

// A tool call whose own result is dropped once it succeeded. Built outside the
// coroutines: g++ 12 cannot keep a braced list's array in a coroutine frame.
struct InputCall {
    const char* tool;
    json args;
    unsigned limit;
};

InputCall key_call(const OpContext& c) {
    std::string key = c.f.text("key", "");
    if (!c.modifiers.empty()) {
        json keys = c.modifiers;
        keys.push_back(std::move(key));
        return {"hotkey", json{{"target", c.target}, {"keys", std::move(keys)}}, 15};
    }
    return {"press_key", json{{"target", c.target}, {"key", std::move(key)}}, 15};
}

InputCall move_call(const OpContext& c) {
    return {"move_cursor",
            json{{"target", c.target}, {"x", c.coord(number_arg(c.f.msg, "x"))}, {"y", c.coord(number_arg(c.f.msg, "y"))}},
            15};
}

InputCall click_call(const OpContext& c) {
    json args{{"target", c.target},
              {"x", c.coord(number_arg(c.f.msg, "x"))},
              {"y", c.coord(number_arg(c.f.msg, "y"))},
              {"button", c.f.text("button", "left")},
              {"count", clamp_u64(c.f.count("count", 1), 1, 3)}};
    if (!c.modifiers.empty()) args["modifier"] = c.modifiers;
    return {"click", std::move(args), 30};
}

InputCall scroll_call(const OpContext& c) {
    json args{{"target", c.target},
              {"direction", c.f.text("direction", "down")},
              {"amount", clamp_u64(c.f.count("amount", 3), 1, 50)}};
    if (c.f.has("x") && c.f.has("y")) {
        args["x"] = c.coord(number_arg(c.f.msg, "x"));
        args["y"] = c.coord(number_arg(c.f.msg, "y"));
    }
    return {"scroll", std::move(args), 15};
}

InputCall drag_call(const OpContext& c) {
    json args{{"target", c.target},
              {"from_x", c.coord(c.f.element("from", 0))},
              {"from_y", c.coord(c.f.element("from", 1))},
              {"to_x", c.coord(c.f.element("to", 0))},
              {"to_y", c.coord(c.f.element("to", 1))}};
    if (!c.modifiers.empty()) args["modifier"] = c.modifiers;
    return {"drag", std::move(args), 30};
}

InputCall type_call(const OpContext& c) {
    return {"type_text", json{{"target", c.target}, {"text", c.f.text("text", "")}}, 60};
}

InputCall clipboard_write_call(const OpContext& c) {
    return {"clipboard_write", json{{"text", c.f.text("text", "")}}, 15};
}

json one_field(const char* key, json value) {
    json object = json::object();
    object[key] = std::move(value);
    return object;
}

json point_reply(double x, double y) { return json{{"x", x}, {"y", y}}; }

json screen_reply(const ScreenInfo& s) { return json{{"width", s.width}, {"height", s.height}, {"scale", s.scale}}; }

json screenshot_reply(const EncodedScreenshot& e, bool png, double full_width, double full_height) {
    return json{{"image", base64_encode(e.bytes)},
                {"mime", png ? "image/png" : "image/jpeg"},
                {"width", e.sent_width},
                {"height", e.sent_height},
                {"full_width", full_width},
                {"full_height", full_height}};
}

asio::awaitable<OpResult> op_cursor(const OpContext& c) {
    auto pointer = co_await pointer_position(c.driver);
    if (!pointer) co_return Err{pointer.error()};
    const double x = pointer->x, y = pointer->y;
    auto screen = co_await screen_size(c.driver);
    if (!screen) co_return Err{screen.error()};
    std::optional<std::pair<double, double>> size;
    {
        std::lock_guard lock(c.driver->inner_mutex);
        auto& sizes = c.driver->inner.screenshot_sizes;
        if (auto it = sizes.find(c.session); it != sizes.end()) size = it->second;
    }
    double sx = 1, sy = 1;
    if (screen->height > 0 && screen->width > 0 && size) {
        sx = size->first / screen->width;
        sy = size->second / screen->height;
    }
    co_return point_reply(round_coordinate(sx * x / c.scale), round_coordinate(sy * y / c.scale));
}

asio::awaitable<OpResult> op_screen(const OpContext& c) {
    auto screen = co_await screen_size(c.driver);
    if (!screen) co_return Err{screen.error()};
    co_return screen_reply(*screen);
}

// The first image item with string data.
const std::string* screenshot_data(const json& result) {
    if (!result.is_object()) return nullptr;
    auto content = result.find("content");
    if (content == result.end() || !content->is_array()) return nullptr;
    for (const auto& item : *content) {
        if (!item.is_object()) continue;
        auto type = item.find("type");
        auto data = item.find("data");
        if (type != item.end() && type->is_string() && type->get_ref<const std::string&>() == "image" &&
            data != item.end() && data->is_string())
            return &data->get_ref<const std::string&>();
    }
    return nullptr;
}

std::atomic<std::uint64_t> next_task_number{1};

// Runs the encoder on the blocking pool; a job that throws becomes an error text.
asio::awaitable<Result<EncodedScreenshot>> encode_on_pool(asio::thread_pool& blocking, std::vector<std::uint8_t> bytes,
                                                          std::uint64_t max, bool jpeg, int quality) {
    const std::uint64_t task = next_task_number.fetch_add(1);
    // In an optional: what co_spawn hands back must be default-constructible.
    auto job = [](std::vector<std::uint8_t> b, std::uint64_t m, bool j,
                  int q) -> asio::awaitable<std::optional<Result<EncodedScreenshot>>> {
        co_return encode_screenshot(std::move(b), m, j, q);
    };
    try {
        co_return *co_await asio::co_spawn(blocking, job(std::move(bytes), max, jpeg, quality), asio::use_awaitable);
    } catch (const std::exception& e) {
        co_return Err{"task " + std::to_string(task) + " panicked with message " + e.what()};
    } catch (...) {
        co_return Err{"task " + std::to_string(task) + " panicked"};
    }
}

asio::awaitable<OpResult> op_screenshot(const OpContext& c) {
    // Beyond 32 bits the bound saturates; the driver is told the same value.
    const std::uint64_t max = std::min<std::uint64_t>(c.f.count("max", 0), std::numeric_limits<std::uint32_t>::max());
    auto result = co_await call_tool(c.driver, "get_desktop_state", one_field("max_image_dimension", max), 40);
    if (!result) co_return Err{result.error()};
    const std::string* data = screenshot_data(*result);
    if (!data) co_return Err{"Cua Driver returned no screenshot (Screen Recording permission?)"};
    json payload = tool_result_payload(*result);
    auto bytes = base64_decode(*data);
    if (!bytes) co_return Err{bytes.error()};

    const bool png = c.f.text("format", "") == "png";
    const int quality = static_cast<int>(clamp_u64(c.f.count("quality", 70), 20, 95));
    auto encoded = co_await encode_on_pool(c.blocking, std::move(*bytes), max, !png, quality);
    if (!encoded) co_return Err{encoded.error()};

    auto full = [&](const char* key, std::uint32_t decoded) {
        auto it = payload.find(key);
        return it != payload.end() && it->is_number() ? it->get<double>() : static_cast<double>(decoded);
    };
    const double full_width = full("screenshot_original_width", encoded->decoded_width);
    const double full_height = full("screenshot_original_height", encoded->decoded_height);
    {
        std::lock_guard lock(c.driver->inner_mutex);
        DriverInner& inner = c.driver->inner;
        // A display of another size (a laptop docked, a resolution changed): the held screen
        // size is stale, so the next scaled reply reads it again.
        const std::pair<double, double> full_size{full_width, full_height};
        if (inner.screenshot_full_size && *inner.screenshot_full_size != full_size) inner.screen_info.reset();
        inner.screenshot_full_size = full_size;
        inner.screenshot_sizes[c.session] = {encoded->decoded_width, encoded->decoded_height};
        c.driver->inner.screenshot_scales[c.session] =
            static_cast<double>(encoded->decoded_width) / static_cast<double>(encoded->sent_width);
    }
    co_return screenshot_reply(*encoded, png, full_width, full_height);
}

asio::awaitable<OpResult> op_clipboard_read(const OpContext& c) {
    auto result = co_await call_tool(c.driver, "clipboard_read", one_field("include_text", true), 15);
    if (!result) co_return Err{result.error()};
    json payload = tool_result_payload(*result);
    auto text = payload.find("text");
    if (text != payload.end() && text->is_string()) co_return one_field("text", *text);
    // A null text is an empty or non-text clipboard; the text item beside it is only the
    // driver's status sentence. The text item is the answer only of a driver without a payload.
    const bool structured = result->is_object() && result->contains("structuredContent");
    if (structured || text != payload.end()) co_return one_field("text", "");
    co_return one_field("text", tool_result_text(*result));
}

using InputBuilder = InputCall (*)(const OpContext&);
using OpBody = asio::awaitable<OpResult> (*)(const OpContext&);

struct OpEntry {
    const char* name;
    InputBuilder input;  // set for the operations that only send and succeed with {}
    OpBody body;
};

const OpEntry* find_op(const std::string& op) {
    static const OpEntry table[] = {
        {"key", key_call, nullptr},
        {"move", move_call, nullptr},
        {"click", click_call, nullptr},
        {"scroll", scroll_call, nullptr},
        {"drag", drag_call, nullptr},
        {"type", type_call, nullptr},
        {"cursor", nullptr, op_cursor},
        {"screen", nullptr, op_screen},
        {"screenshot", nullptr, op_screenshot},
        {"clipboard_read", nullptr, op_clipboard_read},
        {"clipboard_write", clipboard_write_call, nullptr},
    };
    for (const auto& entry : table)
        if (op == entry.name) return &entry;
    return nullptr;
}

asio::awaitable<OpResult> run_entry(const OpEntry& entry, const OpContext& c) {
    if (!entry.input) co_return co_await entry.body(c);
    InputCall call = entry.input(c);
    auto result = co_await call_tool(c.driver, call.tool, std::move(call.args), call.limit);
    if (!result) co_return Err{result.error()};
    co_return json::object();
}

}  // namespace

asio::awaitable<OpResult> run_op(std::shared_ptr<DriverState> driver, asio::thread_pool& blocking, json msg) {
    OpFields f{msg};
    std::string op = f.text("op", "");
    std::string session = f.text("session", "default");
    json modifiers = f.list("modifiers");
    double scale = 1;
    {
        std::lock_guard lock(driver->inner_mutex);
        auto& scales = driver->inner.screenshot_scales;
        if (auto it = scales.find(session); it != scales.end()) scale = it->second;
    }
    json target = target_object(session);
    const OpEntry* entry = find_op(op);
    if (!entry) co_return Err{"Unknown op " + op};
    OpContext c{std::move(driver), blocking, f, std::move(session), scale, std::move(target), std::move(modifiers)};
    co_return co_await run_entry(*entry, c);
}

asio::awaitable<OpResult> run_op(App& app, json msg) {
    co_return co_await run_op(app.state().driver, app.runtime().blocking(), std::move(msg));
}

}  // namespace orvel
