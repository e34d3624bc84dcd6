#include "app/bridge.hpp"

#include <utility>

#include "common/text.hpp"
#include "common/version.hpp"
#include "embedded/bridge.js.inc"
#include "embedded/page_api.js.inc"

namespace orvel {

std::string bridge_script() {
    std::string text = replace_all(BRIDGE_TEMPLATE, "%PLATFORM%", BRIDGE_PLATFORM);
    return replace_all(std::move(text), "%VERSION%", APP_VERSION);
}

std::string page_api_script() {
    return PAGE_API_SCRIPT;
}

}  // namespace orvel
