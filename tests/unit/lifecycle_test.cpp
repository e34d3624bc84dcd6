#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "app_fixture.hpp"
#include "driver_fixture.hpp"
#include "scoped_env.hpp"
#include "driver/driver_state.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_app::AppFixture;

class LifecycleTest : public AppFixture {};

bool is_hex32(const std::string& s) {
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(LifecycleTest, FirstRunWritesCompleteSettingsAndTheIdIsKept) {
    make_app();
    ASSERT_TRUE(run_setup());
    json written = parse_json(settings_text());
    ASSERT_TRUE(written.is_object());
    EXPECT_EQ(written.size(), 16u);
    std::string id = written["computerId"];
    EXPECT_TRUE(is_hex32(id)) << id;
    EXPECT_EQ(written["profiles"], json::array());
    struct stat st {};
    ASSERT_EQ(::stat((data_dir / "settings.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    stop_app();
    make_app();
    ASSERT_TRUE(run_setup());
    EXPECT_EQ(parse_json(settings_text())["computerId"], id);
}

TEST_F(LifecycleTest, MainWindowVisibilityFollowsTheHiddenArgumentOnly) {
    struct Case {
        std::vector<std::string> args;
        bool start_hidden_setting;
        bool visible;
    };
    const std::vector<Case> cases = {
        {{}, false, true},
        {{"--hidden"}, false, false},
        {{}, true, true},  // the setting is only stored and reported
        {{"--hidden=1"}, false, true},
        {{"x", "--hidden"}, false, false},
    };
    for (const auto& c : cases) {
        write_settings(std::string("{\"startHidden\": ") + (c.start_hidden_setting ? "true" : "false") + "}");
        make_app(c.args);
        ASSERT_TRUE(run_setup());
        ASSERT_TRUE(shell->window("main"));
        EXPECT_EQ(shell->window("main")->visible, c.visible) << ::testing::PrintToString(c.args);
        stop_app();
    }
}

// A hidden start where no tray shows the tray icon would leave nothing on screen: the main
// window shows after all, and standard error says why. Only the start's answer counts.
TEST_F(LifecycleTest, HiddenStartWithoutATrayShowsTheMainWindow) {
    const std::string line = "started hidden, but no tray shows the tray icon: showing the main window\n";
    struct Case {
        std::vector<std::string> args;
        std::vector<bool> answers;  // what the desktop says, in order
        bool visible;
    };
    const std::vector<Case> cases = {
        {{"--hidden"}, {false}, true},
        {{"--hidden"}, {true}, false},
        {{"--hidden"}, {true, false}, false},  // a tray that leaves later
        {{}, {false}, true},                   // shown anyway, nothing said
    };
    for (const auto& c : cases) {
        make_app(c.args);
        ASSERT_TRUE(run_setup());
        ::testing::internal::CaptureStderr();
        for (bool shown : c.answers) shell->set_tray_host(shown);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string what = ::testing::PrintToString(c.args) + ::testing::PrintToString(c.answers);
        EXPECT_EQ(shell->window("main")->visible, c.visible) << what;
        EXPECT_EQ(err.find(line) != std::string::npos, c.visible && !c.args.empty()) << what << err;
        stop_app();
    }
}

TEST_F(LifecycleTest, MissingDataFolderFailsSetup) {
    make_app();
    data_dir.clear();
    AppConfig config;
    config.args = {"orvel-agent"};
    App bare(*shell, *runtime, config);
    Status result = Err{"not run"};
    shell->run_on_main([&] { result = setup(bare); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "app data dir");
}

TEST_F(LifecycleTest, MainWindowThatCannotBeBuiltFailsSetup) {
    make_app();
    shell->fail_window_creation("no display");
    Status result = run_setup();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no display");
}

TEST_F(LifecycleTest, LaunchPolicyTurnsSharingAndVoiceOffWhenNotKeptAcrossRestarts) {
    write_settings(R"({"sharing": true, "shareOnLaunch": false, "voice": true, "voiceOnLaunch": false})");
    make_app();
    ASSERT_TRUE(run_setup());
    // Start-up saves the two switches one after the other, after its first status event.
    ASSERT_TRUE(testing_app::wait_until([&] {
        json saved = parse_json(settings_text());
        return saved.is_object() && saved.value("sharing", true) == false && saved.value("voice", true) == false;
    }));
    json saved = parse_json(settings_text());
    EXPECT_EQ(saved["shareOnLaunch"], false);
}

TEST_F(LifecycleTest, SharingKeptOnLaunchStartsTheLinkPolicy) {
    // Sharing stays on, and with no brain chosen the link reports why it is down.
    write_settings(R"({"sharing": true})");
    make_app();
    ASSERT_TRUE(run_setup());
    ASSERT_TRUE(shell->wait_for_events("computer:status", 1, 20s));
    EXPECT_EQ(parse_json(settings_text())["sharing"], true);
    EXPECT_EQ(link_error(*app->state().relay), "Choose a brain first");
}

TEST_F(LifecycleTest, DamagedSettingsAreKeptAsideAndReplacedByDefaults) {
    write_settings("{\"sharing\": \"yes\", \"profiles\": [{\"id\":\"a\",\"name\":\"n\",\"url\":\"u\",\"token\":\"s3cret\"}]}");
    make_app();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(run_setup());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("settings unreadable (", 0), 0u) << err;
    EXPECT_NE(err.find("); starting fresh\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("s3cret"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(data_dir / "settings.json.bad"));
    EXPECT_EQ(parse_json(settings_text())["profiles"], json::array());
}

// Start-up's permission watch on the driver double, whose permission answer a test can change.
class PermissionWatchTest : public LifecycleTest {
protected:
    void start(const json& permissions) {
        scenario_file = root / "driver.json";
        answer(permissions);
        env.emplace("CUA_FAKE_SCENARIO", scenario_file.string());
        write_settings(json{{"driverPath", kFakeDriver}}.dump());
        make_app();  // start-up's own watch waits an hour: only the test's runs
        ASSERT_TRUE(run_setup());
    }
    void answer(const json& permissions) {
        std::ofstream(scenario_file) << json{{"record", (root / "argv").string()}, {"permissions", permissions}}.dump();
    }
    int probes() {
        int n = 0;
        std::istringstream lines(testing_async::read_file(root / "argv"));
        for (std::string line; std::getline(lines, line);) n += json::parse(line) == json::array({"permissions", "status"});
        return n;
    }
    // A quick watch of the test's own, whose end the test can wait for.
    std::future<std::optional<bool>> watch() {
        auto watched = [](App& a) -> boost::asio::awaitable<bool> {
            co_await watch_permissions(a, 20ms);
            co_return true;
        };
        return testing_async::spawn(*runtime, watched(*app));
    }

    std::filesystem::path scenario_file;
    std::optional<test::ScopedEnv> env;
};

TEST_F(PermissionWatchTest, LinuxDriversUnknownPermissionsEndTheWatch) {
    // What the Linux driver prints without its daemon: nothing there can be granted.
    start("linux");
    auto watching = watch();
    ASSERT_EQ(watching.wait_for(60s), std::future_status::ready);
    ASSERT_TRUE(testing_app::wait_until([&] { return probes() >= 2; }, 60s));
    EXPECT_EQ(driver_permissions(*app->state().driver).accessibility, "unknown");
    // Start-up's probe and the watch's first: it found nothing to wait for.
    EXPECT_EQ(probes(), 2);
}

TEST_F(PermissionWatchTest, MissingPermissionIsAskedForUntilGranted) {
    start(json{{"stdout", "Accessibility: ❌ off\nScreen Recording: ✅ on\n"}});
    auto watching = watch();
    ASSERT_TRUE(testing_app::wait_until([&] { return probes() >= 4; }, 60s));
    EXPECT_NE(watching.wait_for(0s), std::future_status::ready);
    answer(json{{"stdout", "Accessibility: ✅ on\nScreen Recording: ✅ on\n"}});
    ASSERT_EQ(watching.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(driver_permissions(*app->state().driver).accessibility, "granted");
}

TEST_F(LifecycleTest, ExitStopsTheUserControlAndMarksTheDriverStopped) {
    make_app();
    ASSERT_TRUE(run_setup());
    AppState& state = app->state();
    set_activity(*state.relay, Activity{"remote", "Clicking", 1});
    {
        std::lock_guard lock(state.driver->inner_mutex);
        state.driver->inner.status.running = true;
    }
    shell->run_on_main([&] { on_exit(*app); });
    EXPECT_FALSE(current_activity(*state.relay));
    EXPECT_FALSE(driver_status(*state.driver).running);
}

}  // namespace
}  // namespace orvel
