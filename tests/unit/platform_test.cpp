// The platform table: what peers read keeps its form, what people read is true on each platform.
#include <gtest/gtest.h>

#include <string>

#include "common/platform.hpp"
#include "common/version.hpp"

namespace orvel {
namespace {

TEST(PlatformTraits, EachPlatformNamesItselfForPeersAndPeople) {
    struct Case {
        Platform platform;
        std::string bridge, os, this_computer, menu_bar, permissions_needed, after_install;
        const char* no_panes;
        bool unknown_settled;
    } cases[] = {
        {Platform::MacOS, "darwin", "macos", "this Mac", "menu bar",
         "Cua Driver needs Accessibility and Screen Recording permission on this computer "
         "(System Settings → Privacy & Security → turn on CuaDriver)",
         " Next: allow CuaDriver in Accessibility and Screen Recording.", nullptr, false},
        // No System Settings, nothing to allow after installing, and the icon is in the tray.
        {Platform::Linux, "linux", "linux", "this computer", "tray",
         "Cua Driver needs permission to see and control this computer", "",
         "Linux has no settings pane for this permission", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bridge);
        const PlatformTraits t = platform_traits(c.platform);
        EXPECT_EQ(t.bridge_platform, c.bridge);
        EXPECT_EQ(t.link_os, c.os);
        EXPECT_EQ(t.this_computer, c.this_computer);
        EXPECT_EQ(t.menu_bar, c.menu_bar);
        EXPECT_EQ(t.permissions_needed, c.permissions_needed);
        EXPECT_EQ(t.after_install, c.after_install);
        EXPECT_STREQ(t.no_permission_panes, c.no_panes);
        EXPECT_EQ(t.unknown_permission_settled, c.unknown_settled);
    }
}

TEST(PlatformTraits, ThisBuildIsLinuxEverywhere) {
    EXPECT_EQ(THIS_PLATFORM, Platform::Linux);
    EXPECT_STREQ(BRIDGE_PLATFORM, "linux");
    EXPECT_STREQ(LINK_OS, "linux");
    EXPECT_STREQ(PLATFORM.this_computer, "this computer");
}

}  // namespace
}  // namespace orvel
