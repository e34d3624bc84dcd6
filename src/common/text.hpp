#pragma once
// Text helpers that count characters, not bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvel {

bool is_valid_utf8(std::string_view s);
// Length of the valid UTF-8 sequence at s[i], or 0 when none starts there.
std::size_t utf8_char_len(std::string_view s, std::size_t i);
// Bytes before the first invalid UTF-8 sequence (s.size() when the whole text is valid).
std::size_t valid_utf8_prefix(std::string_view s);
// Appends one code point as UTF-8.
void append_utf8(std::string& out, std::uint32_t code_point);
// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view s);
// Trims Unicode white space at both ends.
std::string trim(std::string_view s);
bool is_blank(std::string_view s);
// The first `max_chars` characters of valid UTF-8 text.
std::string cut_chars(std::string_view s, std::size_t max_chars);
// At most `max_chars` characters in at most `max_lines` lines of valid UTF-8 text, ending in
// "…" when anything is left out (the ellipsis counts as a character). Line ends are those a
// text layout breaks at: \n, \r, \r\n (one character), U+2028 and U+2029.
std::string cut_text(std::string_view s, std::size_t max_chars, std::size_t max_lines);
std::size_t count_chars(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
std::string replace_all(std::string s, std::string_view from, std::string_view to);
// Two lowercase hexadecimal digits per byte.
std::string lower_hex(const unsigned char* bytes, std::size_t count);

}  // namespace orvel
