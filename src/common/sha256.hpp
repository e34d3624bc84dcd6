#pragma once
// SHA-256 of a text, for checking downloads against digests known in advance.
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// 64 lowercase hexadecimal digits; none when the library cannot compute it.
std::optional<std::string> sha256_hex(std::string_view data);

}  // namespace orvel
