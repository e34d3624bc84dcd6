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

// &, <, >, " and ' as entities, so that the server shows the text as it is.
std::string markup_escape(std::string_view text);

// Shows the event as a notification when notifications are on, the main window is
// not in front and the body is not blank; the body is cut, then both are escaped.
void show_event_notification(App& app, const json& event);

}  // namespace orvel
