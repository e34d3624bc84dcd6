#pragma once
// What a desktop notification sends its server: the title is plain text by the notification
// protocol; the body is markup only for a server that lists "body-markup".
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

struct NotificationText {
    std::string title, body;
    bool operator==(const NotificationText&) const = default;
};

// &, <, >, " and ' as the five entities every markup-reading server knows (&apos;, never a
// numeric one, which some show literally).
std::string markup_escape(std::string_view text);

// The title unchanged; the body escaped when `capabilities` (the server's answer to
// GetCapabilities) lists "body-markup", else unchanged.
NotificationText notification_text(std::string title, std::string body, const std::vector<std::string>& capabilities);

}  // namespace orvel
