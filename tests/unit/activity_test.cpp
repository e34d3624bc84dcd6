#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "app_fixture.hpp"
#include "app/bridge.hpp"
#include "common/hotkey_label.hpp"
#include "relay/overlay_address.hpp"
#include "relay/overlay_windows.hpp"
#include "store/settings.hpp"
#include "relay/relay_state.hpp"

namespace orvel {
namespace {

using testing_app::AppFixture;

TEST(OverlayAddress, PillAddressIsFormEncoded) {
    struct Case {
        Activity activity;
        std::string stop;
        std::string address;
    } cases[] = {
        {{"agent", "Filing the report", 1}, "Ctrl+Shift+Esc",
         "__desktop/overlay.html?mode=pill&kind=agent&detail=Filing+the+report&stop=Ctrl%2BShift%2BEsc"},
        {{"remote", "Ada's \"draft\" ~ *-._", 1}, "⌘⇧⎋",
         "__desktop/overlay.html?mode=pill&kind=remote&detail=Ada%27s+%22draft%22+%7E+*-._"
         "&stop=%E2%8C%98%E2%87%A7%E2%8E%8B"},
        {{"agent", "Zoë 電腦", 1}, "",
         "__desktop/overlay.html?mode=pill&kind=agent&detail=Zo%C3%AB+%E9%9B%BB%E8%85%A6&stop="},
    };
    for (const auto& c : cases) EXPECT_EQ(pill_address(c.activity, c.stop), c.address);
    EXPECT_EQ(pill_replace_script("a?x='y'"), "location.replace('/a?x=%27y%27')");
    EXPECT_EQ(std::string(BORDER_ADDRESS), "__desktop/overlay.html?mode=border");
}

class ActivityTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Without a link there is no consent to ask for.
        write_settings(R"({"askFirst": false})");
        make_app();
        ASSERT_TRUE(run_setup());
        link_ = connect();
    }
    RelayState& relay() { return *app->state().relay; }
    // A connection as a link task makes one: its generation and number, messages to it dropped.
    std::pair<std::uint64_t, std::uint64_t> connect() {
        std::lock_guard lock(relay().link_mutex);
        const std::uint64_t generation = relay().generation.load();
        return {generation, begin_connection_locked(relay().link, [](OutgoingMessage) { return true; })};
    }
    // Window work is posted to the main thread in order: this waits for what is queued.
    void settle() { shell->run_on_main([] {}); }
    std::string stop_label() { return hotkey_label(settings_snapshot(*app->state().store).stopHotkey); }
    void apply(const std::string& message, std::optional<std::pair<std::uint64_t, std::uint64_t>> on = std::nullopt) {
        if (!on) on = link_;
        apply_activity_message(relay(), on->first, on->second, json::parse(message));
    }
    void apply_json(const json& message) { apply_activity_message(relay(), link_.first, link_.second, message); }
    std::optional<Activity> current() { return current_activity(relay()); }

    std::pair<std::uint64_t, std::uint64_t> link_;
};

TEST_F(ActivityTest, StartAndEndRules) {
    struct Step {
        const char* message;
        std::optional<std::string> kind;  // the current activity's kind afterwards, none when cleared
        const char* detail;
    } steps[] = {
        {R"({"type":"activity","state":"start","kind":"agent","detail":"Writing"})", "agent", "Writing"},
        {R"({"type":"activity","state":"end"})", "agent", "Writing"},  // no kind: remote, not this one
        {R"({"type":"activity","state":"end","kind":"remote"})", "agent", "Writing"},
        {R"({"type":"activity","state":"start","kind":"Agent","detail":5})", "remote", ""},
        {R"({"type":"activity","state":"pause"})", "remote", ""},
        {R"({"type":"activity","kind":"remote"})", "remote", ""},
        {R"(["start"])", "remote", ""},
        {R"({"type":"activity","state":"end"})", std::nullopt, ""},
        {R"({"type":"activity","state":"start","kind":"agent"})", "agent", ""},
        {R"({"type":"activity","state":"end","kind":"agent"})", std::nullopt, ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.message);
        apply(s.message);
        auto now = current();
        ASSERT_EQ(now.has_value(), s.kind.has_value());
        if (now) {
            EXPECT_EQ(now->kind, *s.kind);
            EXPECT_EQ(now->detail, s.detail);
            EXPECT_GT(now->since, 0u);
        }
    }
}

TEST_F(ActivityTest, DetailIsCutToTwoHundredCharacters) {
    std::string detail;
    for (int i = 0; i < 300; ++i) detail += "ü";
    apply_json(json{{"state", "start"}, {"kind", "agent"}, {"detail", detail}});
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->detail, detail.substr(0, 400));
}

TEST_F(ActivityTest, OverlayWindowsFrameThePrimaryMonitor) {
    struct Case {
        Monitor monitor;
        double x, y, w, h;  // the border, in logical units
        double pill_x, pill_y;
        double pill_max;  // the widest its page may make it
    } cases[] = {
        {{0, 0, 2880, 1800, 2}, 0, 0, 1440, 900, 964, 752, 720},
        {{1920, 200, 1600, 1000, 1}, 1920, 200, 1600, 1000, 3044, 1052, 720},
        {{-2560, 0, 3840, 2160, 1.5}, -2560.0 / 1.5, 0, 2560, 1440, -2560.0 / 1.5 + 2560 - 476, 1292, 720},
        // A small screen keeps the pill's margins at its widest.
        {{0, 0, 640, 480, 1}, 0, 0, 640, 480, 164, 332, 608},
    };
    for (const auto& c : cases) {
        shell->set_monitor(c.monitor);
        apply(R"({"state":"start","kind":"agent","detail":"Filing"})");
        settle();
        auto border = shell->window(BORDER_LABEL);
        auto pill = shell->window(PILL_LABEL);
        ASSERT_TRUE(border && pill);
        const WindowOptions& b = border->options;
        EXPECT_EQ(b.page, BORDER_ADDRESS);
        EXPECT_EQ(std::tuple(*b.x, *b.y, b.width, b.height), std::tuple(c.x, c.y, c.w, c.h));
        EXPECT_TRUE(border->ignores_cursor);
        EXPECT_EQ(b.opaque_frame, 4.0);
        const WindowOptions& p = pill->options;
        EXPECT_EQ(p.page, pill_address(*current(), stop_label()));
        EXPECT_EQ(std::tuple(*p.x, *p.y, p.width, p.height), std::tuple(c.pill_x, c.pill_y, 460.0, 52.0));
        EXPECT_FALSE(pill->ignores_cursor);
        // Its page sets its width to fit the detail, from its right edge.
        EXPECT_TRUE(p.width_from_page);
        EXPECT_EQ(std::tuple(p.min_width, p.max_width), std::tuple(std::optional(200.0), std::optional(c.pill_max)));
        EXPECT_EQ(p.init_scripts, std::vector<std::string>{bridge_script()});
        // Without a compositor: opaque in its own colour, not black around its corners.
        ASSERT_TRUE(p.opaque_background);
        EXPECT_EQ(std::tuple(p.opaque_background->r, p.opaque_background->g, p.opaque_background->b),
                  std::tuple(31, 27, 23));
        for (const WindowOptions* o : {&b, &p}) {
            EXPECT_FALSE(o->resizable);
            EXPECT_FALSE(o->decorated);
            EXPECT_TRUE(o->transparent);
            EXPECT_TRUE(o->always_on_top);
            EXPECT_FALSE(o->focused);
            EXPECT_FALSE(o->shadow);
            EXPECT_TRUE(o->content_protected);
            EXPECT_TRUE(o->all_workspaces);
            EXPECT_TRUE(o->visible);
            // A managing window manager would move them below its panels.
            EXPECT_TRUE(o->unmanaged);
            EXPECT_TRUE(o->skip_taskbar);
            // A failing page closes the window rather than covering the screen with a notice.
            EXPECT_TRUE(o->close_when_page_fails);
        }
        apply(R"({"state":"end","kind":"agent"})");
        settle();
        EXPECT_FALSE(shell->has_window(BORDER_LABEL));
        EXPECT_FALSE(shell->has_window(PILL_LABEL));
    }
}

TEST_F(ActivityTest, LaterStartsRepointThePillAndKeepTheBorder) {
    shell->set_monitor(Monitor{0, 0, 1600, 1000, 1});
    apply(R"({"state":"start","kind":"agent","detail":"One"})");
    settle();
    auto first_pill = shell->window(PILL_LABEL);
    ASSERT_TRUE(first_pill);
    apply(R"({"state":"start","kind":"remote","detail":"Ada's turn"})");
    settle();
    auto pill = shell->window(PILL_LABEL);
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->options.page, first_pill->options.page);  // the window was not rebuilt
    ASSERT_EQ(pill->evals.size(), 1u);
    const std::string address = pill_address(*current(), stop_label());
    EXPECT_NE(address.find("detail=Ada%27s+turn"), std::string::npos);
    EXPECT_EQ(pill->evals[0], pill_replace_script(address));
    int border_creations = 0;
    for (const auto& call : shell->calls()) border_creations += call == "create border";
    EXPECT_EQ(border_creations, 1);
    EXPECT_TRUE(shell->window(BORDER_LABEL)->evals.empty());

    // An end without a kind clears the remote activity, and both windows go.
    apply(R"({"state":"end"})");
    settle();
    EXPECT_FALSE(current());
    EXPECT_FALSE(shell->has_window(BORDER_LABEL));
    EXPECT_FALSE(shell->has_window(PILL_LABEL));
}

// The shell closes an overlay whose page keeps failing: the next change opens it again.
TEST_F(ActivityTest, OverlaysClosedByTheShellComeBackWithTheNextChange) {
    shell->set_monitor(Monitor{0, 0, 1600, 1000, 1});
    apply(R"({"state":"start","kind":"agent","detail":"One"})");
    settle();
    shell->destroy(BORDER_LABEL);
    shell->destroy(PILL_LABEL);
    settle();
    ASSERT_FALSE(shell->has_window(BORDER_LABEL) || shell->has_window(PILL_LABEL));
    apply(R"({"state":"start","kind":"agent","detail":"Two"})");
    settle();
    ASSERT_TRUE(shell->has_window(BORDER_LABEL));
    auto pill = shell->window(PILL_LABEL);
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->options.page, pill_address(*current(), stop_label()));
    EXPECT_TRUE(pill->evals.empty());
}

TEST_F(ActivityTest, WithoutAMonitorOrAWindowTheActivityStillShows) {
    shell->set_monitor(std::nullopt);
    apply(R"({"state":"start","kind":"agent","detail":"Headless"})");
    settle();
    EXPECT_FALSE(shell->has_window(BORDER_LABEL));
    EXPECT_FALSE(shell->has_window(PILL_LABEL));
    auto status = shell->call("computer_status", json::object());
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["activity"]["detail"], "Headless");

    shell->set_monitor(Monitor{0, 0, 1600, 1000, 1});
    shell->fail_window_creation("no display");
    apply(R"({"state":"start","kind":"agent","detail":"Again"})");
    settle();
    EXPECT_FALSE(shell->has_window(BORDER_LABEL));
    EXPECT_EQ(current()->detail, "Again");
}

// A notice read from a connection that a stop or a newer connection has replaced acts on
// nothing: no activity, no overlay, nothing for the control gate of the next connection.
TEST_F(ActivityTest, NoticesActOnlyWhileTheirConnectionIsUp) {
    shell->set_monitor(Monitor{0, 0, 1600, 1000, 1});
    const auto first = link_;
    apply(R"({"state":"start","kind":"agent","detail":"Before the stop"})");
    ASSERT_TRUE(current());
    relay_stop(relay(), std::nullopt);
    settle();
    EXPECT_FALSE(current());
    EXPECT_FALSE(shell->has_window(BORDER_LABEL));

    // Read just before the stop, applied after it.
    apply(R"({"state":"start","kind":"agent","detail":"Late"})", first);
    settle();
    EXPECT_FALSE(current());
    EXPECT_FALSE(shell->has_window(BORDER_LABEL));
    EXPECT_FALSE(shell->has_window(PILL_LABEL));

    // The next connection: the old one's notices still act on nothing, its own do.
    const auto second = connect();
    apply(R"({"state":"start","kind":"remote","detail":"Stale"})", first);
    EXPECT_FALSE(current());
    apply(R"({"state":"start","kind":"remote","detail":"Now"})", second);
    ASSERT_TRUE(current());
    apply(R"({"state":"end","kind":"remote"})", first);
    EXPECT_TRUE(current());
}

TEST_F(ActivityTest, ANewConnectionClearsAnActivityLeftBehind) {
    shell->set_monitor(Monitor{0, 0, 1600, 1000, 1});
    set_activity(relay(), Activity{"remote", "Left", 1});
    ASSERT_TRUE(current());
    (void)connect();
    EXPECT_FALSE(current());
}

}  // namespace
}  // namespace orvel
