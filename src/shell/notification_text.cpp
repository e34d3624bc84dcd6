#include "shell/notification_text.hpp"

#include <algorithm>

namespace orvel {

std::string markup_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

NotificationText notification_text(std::string title, std::string body, const std::vector<std::string>& capabilities) {
    const bool markup = std::find(capabilities.begin(), capabilities.end(), "body-markup") != capabilities.end();
    return {std::move(title), markup ? markup_escape(body) : std::move(body)};
}

}  // namespace orvel
