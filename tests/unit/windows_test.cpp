#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.hpp"
#include "app/bridge.hpp"

namespace orvel {
namespace {

using testing_app::AppFixture;

class WindowsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        make_app({"--hidden"});
        ASSERT_TRUE(run_setup());
    }
    void on_main(const std::function<void()>& work) { shell->run_on_main(work); }
    // The window calls recorded after `from`. The tray's are left out: start-up's status
    // refreshes redraw it whenever they land, which a busy machine puts anywhere.
    std::vector<std::string> calls_since(std::size_t from) {
        auto all = shell->calls();
        std::vector<std::string> out;
        for (auto it = all.begin() + static_cast<long>(from); it != all.end(); ++it)
            if (it->rfind("tray ", 0) != 0) out.push_back(*it);
        return out;
    }
};

TEST_F(WindowsTest, MainWindowIsBuiltAsDescribed) {
    auto main = shell->window("main");
    ASSERT_TRUE(main);
    const WindowOptions& o = main->options;
    EXPECT_EQ(o.page, "index.html");
    EXPECT_EQ(o.title, "Orvel Agent");
    EXPECT_EQ(o.width, 1320);
    EXPECT_EQ(o.height, 860);
    EXPECT_EQ(o.min_width, 760);
    EXPECT_EQ(o.min_height, 520);
    ASSERT_TRUE(o.background);
    EXPECT_EQ(o.background->r, 246);
    EXPECT_EQ(o.background->g, 241);
    EXPECT_EQ(o.background->b, 232);
    EXPECT_EQ(o.init_scripts, std::vector<std::string>{bridge_script()});
    EXPECT_FALSE(main->visible);  // started with --hidden
}

TEST(MainWindowSize, FitsTheWorkAreaWithAMarginCentredInIt) {
    struct Case {
        Monitor area;
        double width, height, x, y;  // logical points
    };
    const std::vector<Case> cases = {
        {{0, 27, 1366, 741, 1}, 1286, 661, 40, 67},        // 1366 x 768 under a 27 px top panel
        {{0, 0, 1920, 1050, 1}, 1320, 860, 300, 95},       // room enough: the usual size
        {{0, 0, 2732, 1480, 2}, 1286, 660, 40, 40},        // physical pixels at scale 2
        {{1920, 30, 1024, 570, 1}, 944, 520, 1960, 55},   // too short: the minimum height stays
        {{0, 0, 800, 500, 1}, 760, 520, 20, 0},           // smaller than the minimum: the top stays in
    };
    for (const auto& c : cases) {
        WindowOptions o = main_window_options(true, c.area);
        EXPECT_EQ(std::tuple(o.width, o.height), std::tuple(c.width, c.height)) << c.area.width;
        EXPECT_EQ(std::tuple(*o.x, *o.y), std::tuple(c.x, c.y)) << c.area.width;
    }
    // Without a monitor the platform places the usual size.
    WindowOptions o = main_window_options(true, std::nullopt);
    EXPECT_EQ(std::tuple(o.width, o.height), std::tuple(1320.0, 860.0));
    EXPECT_FALSE(o.x);
}

TEST_F(WindowsTest, MainWindowTakesTheFakeShellsWorkArea) {
    shell->destroy("main");
    shell->set_monitor(Monitor{0, 0, 1366, 768, 1});
    shell->set_work_area(Monitor{0, 27, 1366, 741, 1});
    on_main([&] { show_main_window(*app, std::nullopt); });
    auto main = shell->window("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(std::tuple(main->options.width, main->options.height, *main->options.x, *main->options.y),
              std::tuple(1286.0, 661.0, 40.0, 67.0));
}

TEST_F(WindowsTest, ShowMainWindowSetsTheRouteAsAJsonLiteralThenShowsAndFocuses) {
    std::size_t from = shell->calls().size();
    on_main([&] { show_main_window(*app, std::string("#/chat/a\"b\\c</script>")); });
    EXPECT_EQ(calls_since(from),
              (std::vector<std::string>{"eval main", "show main", "unminimize main", "focus main"}));
    EXPECT_EQ(shell->window("main")->evals.back(), "location.hash = \"#/chat/a\\\"b\\\\c</script>\"");
    EXPECT_TRUE(shell->window("main")->visible);
    EXPECT_TRUE(shell->window("main")->focused);

    // Without a route, nothing is evaluated.
    from = shell->calls().size();
    on_main([&] { show_main_window(*app, std::nullopt); });
    EXPECT_EQ(calls_since(from), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
}

TEST_F(WindowsTest, ClosingTheMainWindowOnlyHidesIt) {
    on_main([&] { show_main_window(*app, std::nullopt); });
    EXPECT_TRUE(shell->send_window_event("main", WindowEventKind::CloseRequested));
    ASSERT_TRUE(shell->window("main"));
    EXPECT_FALSE(shell->window("main")->visible);
    // Reopening shows the same window; its page was not reloaded.
    on_main([&] { show_main_window(*app, std::nullopt); });
    EXPECT_TRUE(shell->window("main")->visible);
    EXPECT_TRUE(shell->window("main")->evals.empty());
}

// With no tray host nothing could show the window again or quit the app: closing it quits,
// through the same exit as the tray's Quit; a host that comes later brings hiding back.
TEST_F(WindowsTest, WithoutATrayHostClosingTheMainWindowQuits) {
    on_main([&] { show_main_window(*app, std::nullopt); });
    shell->set_tray_host(false);
    EXPECT_TRUE(shell->send_window_event("main", WindowEventKind::CloseRequested));
    EXPECT_EQ(shell->exit_code(), 0);

    shell->set_tray_host(true);
    EXPECT_TRUE(shell->send_window_event("main", WindowEventKind::CloseRequested));
    EXPECT_FALSE(shell->window("main")->visible);
    auto calls = shell->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "exit 0"), 1);
}

TEST_F(WindowsTest, ShowMainWindowRebuildsAMissingWindowAndReportsAFailure) {
    shell->destroy("main");
    shell->fail_window_creation("no display");
    ::testing::internal::CaptureStderr();
    on_main([&] { show_main_window(*app, std::string("#/notes")); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "couldn't open the main window: no display\n");
    EXPECT_FALSE(shell->has_window("main"));

    shell->fail_window_creation(std::nullopt);
    on_main([&] { show_main_window(*app, std::nullopt); });
    ASSERT_TRUE(shell->window("main"));
    EXPECT_TRUE(shell->window("main")->visible);
}

TEST(QuickWindowPosition, CentredAtAFifthOfTheHeightOfThePrimaryMonitor) {
    struct Case {
        Monitor monitor;
        double x, y;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1440, 900, 1}, 400, 180},
        {{0, 0, 2880, 1800, 2}, 400, 180},       // physical pixels at scale 2
        {{1920, 0, 1280, 1024, 1}, 2240, 204.8},  // a primary monitor right of another
    };
    for (const auto& c : cases) {
        auto pos = quick_window_position(c.monitor);
        ASSERT_TRUE(pos);
        EXPECT_DOUBLE_EQ(pos->first, c.x);
        EXPECT_DOUBLE_EQ(pos->second, c.y);
    }
    EXPECT_FALSE(quick_window_position(std::nullopt));
}

TEST_F(WindowsTest, QuickWindowTogglesAndHidesWhenItLosesFocus) {
    shell->set_monitor(Monitor{0, 0, 1440, 900, 1});
    on_main([&] { toggle_quick_window(*app); });
    auto quick = shell->window("quick");
    ASSERT_TRUE(quick);
    const WindowOptions& o = quick->options;
    EXPECT_EQ(o.page, "__desktop/quick.html");
    EXPECT_EQ(o.title, "Ask Qev");
    EXPECT_EQ(std::make_pair(o.width, o.height), std::make_pair(640.0, 92.0));
    EXPECT_EQ(o.x, 400);
    EXPECT_EQ(o.y, 180);
    EXPECT_FALSE(o.resizable);
    EXPECT_FALSE(o.decorated);
    EXPECT_TRUE(o.transparent);
    EXPECT_FALSE(o.shadow);
    EXPECT_TRUE(o.always_on_top);
    EXPECT_TRUE(o.all_workspaces);
    EXPECT_TRUE(o.skip_taskbar);
    ASSERT_TRUE(o.opaque_background);  // the card's colour, where no compositor blends
    EXPECT_EQ(std::tuple(o.opaque_background->r, o.opaque_background->g, o.opaque_background->b,
                         o.opaque_background->a),
              std::tuple(255, 252, 247, 255));
    EXPECT_FALSE(o.unmanaged);
    EXPECT_TRUE(quick->visible);
    EXPECT_TRUE(quick->focused);
    EXPECT_EQ(o.init_scripts, std::vector<std::string>{bridge_script()});

    on_main([&] { toggle_quick_window(*app); });
    EXPECT_FALSE(shell->window("quick")->visible);
    on_main([&] { toggle_quick_window(*app); });
    EXPECT_TRUE(shell->window("quick")->visible);
    EXPECT_TRUE(shell->window("quick")->focused);

    EXPECT_FALSE(shell->send_window_event("quick", WindowEventKind::Unfocused));
    EXPECT_FALSE(shell->window("quick")->visible);
    // Losing focus leaves the main window alone.
    on_main([&] { show_main_window(*app, std::nullopt); });
    shell->send_window_event("main", WindowEventKind::Unfocused);
    EXPECT_TRUE(shell->window("main")->visible);
}

TEST_F(WindowsTest, QuickWindowThatFailsToBuildIsTriedAgainSilently) {
    shell->fail_window_creation("busy");
    ::testing::internal::CaptureStderr();
    on_main([&] { toggle_quick_window(*app); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(shell->has_window("quick"));
    shell->fail_window_creation(std::nullopt);
    on_main([&] { toggle_quick_window(*app); });
    ASSERT_TRUE(shell->window("quick"));
    EXPECT_FALSE(shell->window("quick")->options.x);  // no monitor: the platform places it
}

}  // namespace
}  // namespace orvel
