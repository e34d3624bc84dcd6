#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <thread>

#include "app_fixture.hpp"
#include "lib/connection_ops.hpp"
#include "lib/hotkeys.hpp"
#include "lib/status.hpp"
#include "lib/tray.hpp"
#include "relay/relay_state.hpp"
#include "shell/accelerator.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_app::AppFixture;

const std::string QUICK = "CommandOrControl+Shift+Space";
const std::string STOP = "CommandOrControl+Shift+Escape";

using testing_app::wait_until;

class HotkeysTest : public AppFixture {
protected:
    // Setup with these hotkeys stored; returns what it printed on standard error.
    std::string start_with(const std::string& quick, const std::string& stop,
                           const std::function<void()>& before_setup = [] {}) {
        Settings s = default_settings();
        s.quickAskHotkey = quick;
        s.stopHotkey = stop;
        write_settings(orvel::settings_text(s));
        make_app();
        before_setup();
        ::testing::internal::CaptureStderr();
        Status started = run_setup();
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(started);
        return printed;
    }
    std::size_t refreshes() {
        std::size_t n = 0;
        for (const auto& e : shell->events()) n += e.event == "voice:status";
        return n;
    }
    void wait_quiet() {
        ASSERT_TRUE(shell->wait_for_events("voice:status", 1, 20s));
        ASSERT_TRUE(wait_until([&] { return !app->STATUS_REFRESH_PENDING.load(); }));
        std::this_thread::sleep_for(20ms);  // let a refresh already under way finish
    }
    std::size_t quick_builds() {
        auto calls = shell->calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "create quick"));
    }
};

TEST_F(HotkeysTest, SetupRegistersQuickAskThenStopAfterClearingAll) {
    // Each registration line says which way the hotkey works.
    EXPECT_EQ(start_with(QUICK, STOP), "quick-ask hotkey Ctrl+Shift+Space works in the test shell\n"
                                       "stop hotkey Ctrl+Shift+Esc works in the test shell\n");
    EXPECT_EQ(shell->hotkeys(), (std::vector<std::string>{QUICK, STOP}));
    auto calls = shell->calls();
    auto clear = std::find(calls.begin(), calls.end(), "unregister hotkeys");
    ASSERT_NE(clear, calls.end());
    EXPECT_EQ(std::vector<std::string>(clear, clear + 3),
              (std::vector<std::string>{"unregister hotkeys", "register hotkey " + QUICK, "register hotkey " + STOP}));
}

TEST_F(HotkeysTest, QuickAskHotkeyTogglesTheQuickWindowOncePerPress) {
    start_with(QUICK, STOP);
    ASSERT_TRUE(shell->press_hotkey(QUICK));
    ASSERT_TRUE(shell->window("quick"));
    EXPECT_TRUE(shell->window("quick")->visible);
    ASSERT_TRUE(shell->press_hotkey(QUICK));
    EXPECT_FALSE(shell->window("quick")->visible);
    ASSERT_TRUE(shell->press_hotkey(QUICK));
    EXPECT_TRUE(shell->window("quick")->visible);
    EXPECT_EQ(quick_builds(), 1u);  // the same window is shown again
}

// Window managers that prevent focus stealing give the keyboard only to a window presented
// with the time of the input that asked for it.
TEST_F(HotkeysTest, QuickAskHotkeyFocusesTheQuickWindowWithThePressTime) {
    start_with(QUICK, STOP);
    ASSERT_TRUE(shell->press_hotkey(QUICK, 4242));  // builds the window
    EXPECT_EQ(shell->window("quick")->focus_time, 4242u);
    ASSERT_TRUE(shell->press_hotkey(QUICK, 5000));  // hides it
    ASSERT_TRUE(shell->press_hotkey(QUICK, 6001));  // shows it again
    EXPECT_TRUE(shell->window("quick")->visible);
    EXPECT_EQ(shell->window("quick")->focus_time, 6001u);
}

TEST_F(HotkeysTest, StopHotkeyClearsTheActivityAndAStatusRefreshFollows) {
    start_with(QUICK, STOP);
    wait_quiet();
    RelayState& relay = *app->state().relay;
    set_activity(relay, Activity{"agent", "Editing notes", 5});
    wait_quiet();

    std::size_t n = refreshes();
    ASSERT_TRUE(shell->press_hotkey(STOP));
    EXPECT_FALSE(current_activity(relay));
    ASSERT_TRUE(shell->wait_for_events("voice:status", n + 1, 20s));
    auto events = shell->events();
    auto last = std::find_if(events.rbegin(), events.rend(), [](const auto& e) { return e.event == "computer:status"; });
    ASSERT_NE(last, events.rend());
    EXPECT_EQ(last->payload["activity"], nullptr);

    // With nothing going on, a press still ends in a refresh.
    wait_quiet();
    n = refreshes();
    ASSERT_TRUE(shell->press_hotkey(STOP));
    EXPECT_TRUE(shell->wait_for_events("voice:status", n + 1, 20s));
}

TEST_F(HotkeysTest, AStopHotkeyThatIsNotAnAcceleratorIsReportedOnceAndQuickAskStillWorks) {
    for (const std::string stop : {"Ctrl+Nope+K", "CommandOrControl+"}) {
        SCOPED_TRACE(stop);
        stop_app();
        std::string printed = start_with(QUICK, stop);
        EXPECT_EQ(printed, "quick-ask hotkey Ctrl+Shift+Space works in the test shell\n"
                           "stop hotkey unavailable: " + to_gtk_accelerator(stop).error() + "\n");
        EXPECT_EQ(shell->hotkeys(), std::vector<std::string>{QUICK});
        EXPECT_TRUE(shell->press_hotkey(QUICK));
        EXPECT_TRUE(shell->window("quick"));
        EXPECT_FALSE(shell->press_hotkey(stop));
    }
}

TEST_F(HotkeysTest, AValidStopHotkeySavedLaterIsRegisteredAgain) {
    start_with(QUICK, "Ctrl+Nope+K");
    ::testing::internal::CaptureStderr();
    Result<ordered_json> answer = shell->call("app_set_settings", {{"settings", {{"stopHotkey", "Control+Alt+K"}}}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quick-ask hotkey Ctrl+Shift+Space works in the test shell\n"
                                                        "stop hotkey Ctrl+Alt+K works in the test shell\n");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(shell->hotkeys(), (std::vector<std::string>{QUICK, "Control+Alt+K"}));

    set_activity(*app->state().relay, Activity{"remote", "", 1});
    ASSERT_TRUE(shell->press_hotkey("Control+Alt+K"));
    EXPECT_FALSE(current_activity(*app->state().relay));
}

TEST_F(HotkeysTest, ARefusedQuickAskHotkeyIsReportedAndStopIsStillRegistered) {
    std::string printed = start_with(QUICK, STOP, [&] { shell->refuse_hotkey(QUICK, "already grabbed by another program"); });
    EXPECT_EQ(printed, "quick-ask hotkey unavailable: already grabbed by another program\n"
                       "stop hotkey Ctrl+Shift+Esc works in the test shell\n");
    EXPECT_EQ(shell->hotkeys(), std::vector<std::string>{STOP});
    EXPECT_FALSE(shell->press_hotkey(QUICK));
    EXPECT_FALSE(shell->window("quick"));
    EXPECT_TRUE(shell->press_hotkey(STOP));
}

// The tray's menu shows a hotkey's keys only while it works, and follows a change of hotkeys.
TEST_F(HotkeysTest, TheTrayShowsOnlyTheHotkeysThatRegistered) {
    start_with(QUICK, STOP, [&] { shell->refuse_hotkey(STOP, "already grabbed by another program"); });
    auto accelerators = [&] {
        std::map<std::string, std::optional<std::string>> shown;
        std::optional<FakeShell::Tray> tray = shell->tray(TRAY_ID);
        if (!tray) return shown;
        for (const MenuItem& item : tray->menu)
            if (item.id == "quick" || item.id == "stop") shown[item.id] = item.accelerator;
        return shown;
    };
    using Shown = std::map<std::string, std::optional<std::string>>;
    ASSERT_TRUE(wait_until([&] { return accelerators() == Shown{{"quick", QUICK}, {"stop", std::nullopt}}; }));

    shell->refuse_hotkey(QUICK, "already grabbed by another program");
    const std::string other_stop = "CommandOrControl+Alt+Escape";
    AppSettingsInput input;
    input.quickAskHotkey = QUICK;
    input.stopHotkey = other_stop;
    shell->run_on_main([&] { apply_app_settings(*app, input); });
    ASSERT_TRUE(wait_until([&] { return accelerators() == Shown{{"quick", std::nullopt}, {"stop", other_stop}}; }));
}

// The pill, the tray and the pages name a hotkey only once the desktop has registered it, as
// a portal answers later; a refused one is never named.
TEST_F(HotkeysTest, ThePillTheTrayAndThePagesNameAHotkeyOnlyOnceItWorks) {
    auto stop_in_pill = [&] {
        auto pill = shell->window("pill");
        if (!pill) return std::string("no pill");
        const std::string& page = pill->evals.empty() ? pill->options.page : pill->evals.back();
        return page.substr(page.find("&stop="));
    };
    auto tray_accelerators = [&] {
        auto tray = shell->tray("main");
        std::vector<std::optional<std::string>> out;
        for (const auto& item : tray->menu)
            if (item.id == "quick" || item.id == "stop") out.push_back(item.accelerator);
        return out;
    };
    // What the last "computer:status" the pages received says.
    auto stop_in_pages = [&] {
        json last;
        for (const auto& e : shell->events())
            if (e.event == "computer:status") last = e.payload;
        return last.is_object() ? last["stopHotkey"] : json("no status");
    };
    const std::vector<std::optional<std::string>> none{std::nullopt, std::nullopt};
    const std::vector<std::optional<std::string>> both{QUICK, STOP};

    start_with(QUICK, STOP, [&] {
        shell->set_monitor(Monitor{0, 0, 1600, 1000, 1});
        shell->hold_hotkey_outcomes();
    });
    RelayState& relay = *app->state().relay;
    set_activity(relay, Activity{"agent", "Tidying the desktop", 1});
    ASSERT_TRUE(wait_until([&] { return shell->window("pill").has_value(); }));
    EXPECT_EQ(stop_in_pill(), "&stop=");
    EXPECT_EQ(tray_accelerators(), none);
    EXPECT_EQ(app->working_hotkeys(), WorkingHotkeys{});
    ASSERT_TRUE(wait_until([&] { return stop_in_pages() == nullptr; })) << stop_in_pages();

    ASSERT_TRUE(shell->answer_hotkeys());
    EXPECT_EQ(app->working_hotkeys(), (WorkingHotkeys{QUICK, STOP}));
    ASSERT_TRUE(wait_until([&] { return stop_in_pill() == "&stop=Ctrl%2BShift%2BEsc')"; })) << stop_in_pill();
    ASSERT_TRUE(wait_until([&] { return tray_accelerators() == both; }));
    ASSERT_TRUE(wait_until([&] { return stop_in_pages() == "Ctrl+Shift+Esc"; })) << stop_in_pages();

    // A new stop hotkey the desktop refuses: neither shows it, and the pill names none again.
    shell->refuse_hotkey("Control+Alt+K", "taken");
    ASSERT_TRUE(shell->call("app_set_settings", {{"settings", {{"stopHotkey", "Control+Alt+K"}}}}));
    ASSERT_TRUE(shell->answer_hotkeys());
    EXPECT_EQ(app->working_hotkeys(), (WorkingHotkeys{QUICK, std::nullopt}));
    ASSERT_TRUE(wait_until([&] { return stop_in_pill() == "&stop=')"; })) << stop_in_pill();
    ASSERT_TRUE(wait_until([&] { return tray_accelerators()[1] == std::nullopt && tray_accelerators()[0] == QUICK; }));
    ASSERT_TRUE(wait_until([&] { return stop_in_pages() == nullptr; })) << stop_in_pages();
    EXPECT_EQ(computer_status_json(*app)["stopHotkey"], nullptr);
}

}  // namespace
}  // namespace orvel
