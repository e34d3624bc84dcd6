#pragma once
// nlohmann's `json` keeps keys sorted (objects built while running);
// `ordered_json` keeps insertion order (records with a declared key order).
#include <nlohmann/json.hpp>
#include <string>

namespace orvel {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Compact text; invalid UTF-8 in strings becomes U+FFFD instead of throwing.
template <class J>
std::string to_text(const J& value) {
    return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

// Parses without exceptions; a discarded value means the text was not JSON.
inline json parse_json(std::string_view text) {
    return json::parse(text.begin(), text.end(), nullptr, false);
}

// The member `key` when it is text; none otherwise, also when `value` is not an object.
inline const std::string* text_member(const json& value, const char* key) {
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace orvel
