#pragma once
// Fresh random identifiers.
#include <string>

namespace orvel {

// 32 lowercase hexadecimal digits of a random version-4 UUID.
std::string random_uuid_hex();

}  // namespace orvel
