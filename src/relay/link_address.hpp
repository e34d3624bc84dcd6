#pragma once
// The computer link's WebSocket address.
#include <string>

#include "common/result.hpp"

namespace orvel {

inline constexpr const char* LINK_PATH = "/api/computers/link";

// The brain's address as ws(s), its path replaced by `path` and `query` (already
// encoded) appended to whatever query it has.
Result<std::string> brain_ws_address(const std::string& brain_url, const char* path, const std::string& query);

// The brain's address as ws(s), its path replaced by the link's and the query
// id, name, os and app appended in that order, form-encoded.
Result<std::string> link_address(const std::string& brain_url, const std::string& computer_id,
                                 const std::string& computer_name);

}  // namespace orvel
