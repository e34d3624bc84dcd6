#pragma once
// The application/x-www-form-urlencoded byte serialisation.
#include <string>
#include <string_view>

namespace orvel {

// Letters, digits and "*-._" stay; a space becomes "+"; every other byte "%XX" (upper case).
std::string form_encode(std::string_view text);

}  // namespace orvel
