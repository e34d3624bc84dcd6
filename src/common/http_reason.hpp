#pragma once
// Reason phrases of HTTP status codes, for texts shown to users.
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// The registered reason phrase of a status code, or none for an unassigned code.
std::optional<std::string_view> http_reason_phrase(unsigned code);

// "{code} {phrase}", or "{code} <unknown status code>" when the code has no phrase.
std::string http_status_text(unsigned code);

}  // namespace orvel
