#pragma once
// Calls of Cua Driver's tools, and how their results are read.
#include <boost/asio/awaitable.hpp>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/platform.hpp"
#include "common/result.hpp"
#include "driver/driver_state.hpp"

namespace orvel {

inline constexpr const char* PERMISSIONS_NEEDED_TEXT = PLATFORM.permissions_needed;
inline constexpr const char* POINTER_UNKNOWN_TEXT = "Cua Driver can't tell where the pointer is on this display";

// One tool call through the live session: the session is started when it is
// gone, arguments the driver refused are replaced as driver/fallbacks.hpp says,
// and an "isError" result becomes its text. `limit_seconds` bounds the request. A
// cancelled caller gets operation_aborted thrown, never a driver error text.
boost::asio::awaitable<Result<json>> call_tool(std::shared_ptr<DriverState> driver, std::string name,
                                               json arguments, unsigned limit_seconds);

// Whether "isError" is true.
bool is_error_result(const json& result);
// The text at result.path[0].path[1]..., or none.
const std::string* result_code(const json& result, std::initializer_list<const char*> path);
// "structuredContent", else the first text item holding a JSON object, else {}.
json tool_result_payload(const json& result);
// The text items joined with line feeds, trimmed.
std::string tool_result_text(const json& result);
std::optional<std::string> content_item_text(const json& item);
// The value at `key` as a float; 0 for anything but a number.
double number_arg(const json& object, const char* key);

// The screen as the driver reports it, asked once and then served from the cache until a
// screenshot shows that the display changed size.
boost::asio::awaitable<Result<ScreenInfo>> screen_size(std::shared_ptr<DriverState> driver);

struct Point {
    double x = 0, y = 0;
};
// The pointer as get_cursor_position reports it, in the driver's own space; an error when the
// driver says it does not know it or gives no coordinates.
boost::asio::awaitable<Result<Point>> pointer_position(std::shared_ptr<DriverState> driver);

}  // namespace orvel
