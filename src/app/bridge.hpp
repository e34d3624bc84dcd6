#pragma once
// The scripts placed at document start in the app's own pages.
#include <string>

namespace orvel {

// The desktop bridge with the platform and the version filled in.
std::string bridge_script();
// The shell's page-side API; it has to run before the bridge.
std::string page_api_script();

}  // namespace orvel
