#pragma once
// The addresses of the overlay's two windows.
#include <string>

#include "relay/relay_state.hpp"

namespace orvel {

inline constexpr const char* BORDER_ADDRESS = "__desktop/overlay.html?mode=border";

// The pill's page for an activity: the kind as it is, the detail and the stop label form-encoded.
std::string pill_address(const Activity& activity, const std::string& stop_label);

// The script that re-points an existing pill at a new address, keeping its window.
std::string pill_replace_script(const std::string& address);

}  // namespace orvel
