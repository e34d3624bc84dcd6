#pragma once
// nlohmann's `json` keeps keys sorted (objects built while running);
// `ordered_json` keeps insertion order (records with a declared key order).
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvel {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// The deepest nesting accepted from outside (the outermost container counts as 1).
// nlohmann copies and writes values recursively: a deeper value could overflow a stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// Whether the containers of `text` nest at most `limit` deep. Brackets inside strings
// do not count; the text need not be valid JSON.
bool json_depth_within(std::string_view text, std::size_t limit = MAX_JSON_DEPTH);

// Compact text; invalid UTF-8 in strings becomes U+FFFD instead of throwing. Long plain
// strings (a screenshot's base64) are copied in whole instead of escaped byte by byte.
std::string to_text(const json& value);
std::string to_text(const ordered_json& value);

// Parses outside text without exceptions; a discarded value means the text was not
// JSON or nested deeper than MAX_JSON_DEPTH. Long plain strings (a screenshot's base64)
// are copied out whole instead of going through the parser byte by byte; the result is
// the same as json::parse gives.
json parse_json(std::string_view text);

// The member `key` when it is text; none otherwise, also when `value` is not an object.
inline const std::string* text_member(const json& value, const char* key) {
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace orvel
