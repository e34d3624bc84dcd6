#pragma once
// Which brain events become desktop notifications, and with what text.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace orvel {

class App;

inline constexpr std::size_t NOTIFICATION_BODY_CHARS = 240;

struct DesktopNotification {
    std::string title, body;
    bool operator==(const DesktopNotification&) const = default;
};

// The title and body the table gives an event; none for events it leaves out.
std::optional<DesktopNotification> notification_for(const json& event);

// What a text frame of the events stream shows: the table's title and body, the body cut
// to its first 240 characters, both plain text (the shell escapes what its server reads as
// markup); none for text that is not JSON, an event the table leaves out, or a blank body.
std::optional<DesktopNotification> event_notification(std::string_view frame);

// Shows a text frame of the events stream when notifications are on and the main window
// is not in front.
void show_event_notification(App& app, std::string_view frame);

}  // namespace orvel
