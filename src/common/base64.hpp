#pragma once
// Standard base64 (RFC 4648 alphabet, with padding).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace orvel {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Strict: the length is a multiple of four, "=" only as the last one or two
// symbols, no white space. The error names what was wrong and where.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace orvel
