#pragma once
// System-wide shortcuts through the desktop portal's GlobalShortcuts interface: the way
// Wayland desktops (and XWayland sessions) offer them. One object is one portal session;
// destroying it closes the session, and no callback comes after that.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace orvel {

struct PortalShortcut {
    std::string id;
    std::string description;
    std::optional<std::string> trigger;  // the preferred trigger, e.g. "CTRL+SHIFT+space"
};

struct PortalCallbacks {
    // No portal offers the interface here (said once, before any outcome).
    std::function<void(const std::string& why)> unavailable;
    // The outcome of each shortcut once the portal has answered: bound, or declined by the user.
    std::function<void(const std::string& id, const HotkeyOutcome&)> outcome;
    // The portal did not bind this one (an error, or an answer that leaves it out): the
    // shell may bind it another way.
    std::function<void(const std::string& id, const std::string& why)> not_bound;
    std::function<void(const std::string& id)> activated;
};

// The session's token, the same every run: a desktop that keeps shortcuts per session
// (KDE names its shortcut group after it) then keeps the keys a user assigned.
inline constexpr const char* PORTAL_SESSION_TOKEN = "orvel_agent";

class PortalShortcuts {
public:
    // Starts asking the portal on `bus` (main thread); the callbacks run on the main thread.
    PortalShortcuts(GDBusConnection* bus, std::vector<PortalShortcut> shortcuts, PortalCallbacks callbacks);
    ~PortalShortcuts();
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace orvel
