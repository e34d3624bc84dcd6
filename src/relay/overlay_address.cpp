#include "relay/overlay_address.hpp"

#include "common/form_encode.hpp"
#include "common/text.hpp"

namespace orvel {

std::string pill_address(const Activity& activity, const std::string& stop_label) {
    return "__desktop/overlay.html?mode=pill&kind=" + activity.kind + "&detail=" + form_encode(activity.detail) +
           "&stop=" + form_encode(stop_label);
}

std::string pill_replace_script(const std::string& address) {
    return "location.replace('/" + replace_all(address, "'", "%27") + "')";
}

}  // namespace orvel
