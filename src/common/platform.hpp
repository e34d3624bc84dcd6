#pragma once
// The platform this build runs on and everything that follows from it: the names peers read in
// their own form, and the words a person reads, which say what is true here. One table, so a
// build for another platform changes them all together.

namespace orvel {

enum class Platform { MacOS, Linux };

#if defined(__APPLE__)
inline constexpr Platform THIS_PLATFORM = Platform::MacOS;
#else
inline constexpr Platform THIS_PLATFORM = Platform::Linux;
#endif

struct PlatformTraits {
    // Read by peers.
    const char* bridge_platform;  // the bridge's `platform`, the page class "is-desktop-<it>"
    const char* link_os;          // the link's `os` and ComputerStatus.os
    // Read by people.
    const char* this_computer;  // how texts name the machine: "… isn't installed on this Mac"
    const char* menu_bar;       // where the app's icon lives: "… or from the menu bar."
    // What a driver tool refused for want of permission says, and what follows the driver's
    // installation in its log (empty where nothing is left to allow).
    const char* permissions_needed;
    const char* after_install;
    // The answer to opening a privacy pane where the system settings have none; null where an
    // address opens them.
    const char* no_permission_panes;
    // Whether a permission the driver reports as "unknown" is final: where nothing can be
    // granted, waiting for it would never end.
    bool unknown_permission_settled;
};

constexpr PlatformTraits platform_traits(Platform platform) {
    if (platform == Platform::MacOS)
        return {"darwin",
                "macos",
                "this Mac",
                "menu bar",
                "Cua Driver needs Accessibility and Screen Recording permission on this computer "
                "(System Settings → Privacy & Security → turn on CuaDriver)",
                " Next: allow CuaDriver in Accessibility and Screen Recording.",
                nullptr,
                false};
    return {"linux",
            "linux",
            "this computer",
            "tray",
            "Cua Driver needs permission to see and control this computer",
            "",
            "Linux has no settings pane for this permission",
            true};
}

inline constexpr PlatformTraits PLATFORM = platform_traits(THIS_PLATFORM);

inline constexpr const char* BRIDGE_PLATFORM = PLATFORM.bridge_platform;
inline constexpr const char* LINK_OS = PLATFORM.link_os;

}  // namespace orvel
