#include <gtest/gtest.h>

#include <string>

#include "app_fixture.hpp"
#include "common/platform.hpp"
#include "lib/command_bodies.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_app::AppFixture;

class ComputerCommandsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        make_app();
        ASSERT_TRUE(run_setup());
    }
    Settings settings() { return settings_snapshot(*app->state().store); }
};

TEST_F(ComputerCommandsTest, SetOptionsTrimsAndCutsTheNameAndRestartsTheLinkForIt) {
    std::string long_name;
    for (int i = 0; i < 70; ++i) long_name += "é";
    struct Case {
        json options;
        std::string name;  // expected computerName afterwards
        bool restarted;
    } cases[] = {
        {{{"name", "  Ada's desk \n"}}, "Ada's desk", true},
        {{{"name", long_name}}, long_name.substr(0, 120), true},
        {{{"name", " \t "}, {"askFirst", false}}, long_name.substr(0, 120), false},
        {{{"shareOnLaunch", false}}, long_name.substr(0, 120), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.dump());
        const auto before = app->state().relay->generation.load();
        auto answer = shell->call("computer_set_options", {{"options", c.options}});
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_TRUE(answer->is_null());
        EXPECT_EQ(settings().computerName, c.name);
        EXPECT_EQ(parse_json(settings_text())["computerName"], c.name);
        EXPECT_EQ(app->state().relay->generation.load() > before, c.restarted);
    }
    EXPECT_FALSE(settings().askFirst);
    EXPECT_FALSE(settings().shareOnLaunch);
}

// Linux has no privacy panes: the command says so and never hands the opener an address that
// would only fail with the opener's own text.
TEST_F(ComputerCommandsTest, OpenPermissionsOnLinuxAnswersThatThereIsNoPane) {
    for (const char* kind : {"accessibility", "screen", ""}) {
        auto answer = shell->call("computer_open_permissions", {{"kind", kind}});
        ASSERT_FALSE(answer) << kind;
        EXPECT_EQ(answer.error(), "Linux has no settings pane for this permission");
    }
    EXPECT_TRUE(shell->opened_urls().empty());
}

TEST_F(ComputerCommandsTest, OpenPermissionsOnMacOSUsesTheOpenerAndAnswersItsFailure) {
    const PlatformTraits mac = platform_traits(Platform::MacOS);
    ASSERT_TRUE(open_permissions_pane(*shell, mac, "accessibility"));
    ASSERT_TRUE(open_permissions_pane(*shell, mac, "Accessibility"));
    EXPECT_EQ(shell->opened_urls(),
              (std::vector<std::string>{
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"}));
    shell->fail_open_url("No application knows how to open this address");
    auto answer = open_permissions_pane(*shell, mac, "screen");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "No application knows how to open this address");
}

TEST_F(ComputerCommandsTest, SharingAndRecheck) {
    auto on = shell->call("computer_set_sharing", {{"on", true}});
    ASSERT_TRUE(on) << on.error();
    EXPECT_TRUE(on->is_null());
    EXPECT_TRUE(settings().sharing);
    EXPECT_EQ(link_error(*app->state().relay), "Choose a brain first");
    ASSERT_TRUE(shell->call("computer_set_sharing", {{"on", false}}));
    EXPECT_FALSE(parse_json(settings_text())["sharing"].get<bool>());
    EXPECT_EQ(link_error(*app->state().relay), std::nullopt);

    auto status = shell->call("computer_recheck", json::object());
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ((*status)["driver"]["installed"], false);
    EXPECT_EQ((*status)["os"], "linux");
}

}  // namespace
}  // namespace orvel
