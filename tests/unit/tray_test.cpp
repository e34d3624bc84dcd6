#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <functional>
#include <thread>

#include "app_fixture.hpp"
#include "driver/screenshot.hpp"
#include "lib/autostart.hpp"
#include "lib/status.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_app::AppFixture;
using Kind = MenuItem::Kind;

const MenuItem* find_item(const Menu& menu, const std::string& id) {
    for (const auto& item : menu) {
        if (item.id == id) return &item;
        if (const MenuItem* child = find_item(item.children, id)) return child;
    }
    return nullptr;
}

// ---- the menu as data ---------------------------------------------------------------------

TEST(TrayMenuModel, HasTheSixteenRowsInOrder) {
    struct Row {
        std::string id;
        Kind kind;
        std::string text;
        bool enabled;
    };
    const std::vector<Row> rows = {
        {"brain-line", Kind::Item, "Not connected to a brain", false},
        {"open", Kind::Item, "Open Orvel Agent", true},
        {"quick", Kind::Item, "Ask Qev\u2026", true},
        {"", Kind::Separator, "", true},
        {"voice", Kind::Check, "Listen for \"Hey Qev\" on this computer", true},
        {"", Kind::Separator, "", true},
        {"share", Kind::Check, "Let Qev use this computer", true},
        {"link-line", Kind::Item, "Sharing is off", false},
        {"driver-line", Kind::Item, "Cua Driver not installed", false},
        {"stop", Kind::Item, "Stop everything on this computer", false},
        {"this", Kind::Item, "This computer\u2026", true},
        {"", Kind::Separator, "", true},
        {"", Kind::Submenu, "Brains", true},
        {"login", Kind::Check, "Launch at login", true},
        {"", Kind::Separator, "", true},
        {"quit", Kind::Item, "Quit Orvel Agent", true},
    };
    Menu menu = tray_menu_model(TrayInputs{});
    ASSERT_EQ(menu.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(menu[i].id, rows[i].id);
        EXPECT_EQ(menu[i].kind, rows[i].kind);
        EXPECT_EQ(menu[i].text, rows[i].text);
        EXPECT_EQ(menu[i].enabled, rows[i].enabled);
        EXPECT_FALSE(menu[i].checked);
        if (menu[i].id != "quick" && menu[i].id != "stop" && menu[i].id != "quit") {
            EXPECT_FALSE(menu[i].accelerator);
        }
    }
}

TEST(TrayMenuModel, ChangingLinesFollowTheirInputs) {
    struct Row {
        std::string id, text;
        bool enabled, checked;
    };
    struct Case {
        std::string name;
        std::function<void(TrayInputs&)> change;
        std::vector<Row> rows;
    };
    const Profile home{"h1", "Home", "http://192.168.1.5:8080", "t"};
    const std::vector<Case> cases = {
        {"no active brain", [](TrayInputs&) {}, {{"brain-line", "Not connected to a brain", false, false}}},
        {"active brain", [&](TrayInputs& in) { in.active = home; }, {{"brain-line", "Brain: Home", false, false}}},

        {"voice running", [](TrayInputs& in) { in.voice.running = true; },
         {{"voice", "Qev is listening for \"Hey Qev\"", true, false}}},
        {"running wins over external",
         [](TrayInputs& in) {
             in.voice.running = true;
             in.voice.external = true;
         },
         {{"voice", "Qev is listening for \"Hey Qev\"", true, false}}},
        {"voice outside the app", [](TrayInputs& in) { in.voice.external = true; },
         {{"voice", "Qev's voice is running outside the app", true, false}}},
        {"voice setting on", [](TrayInputs& in) { in.settings.voice = true; },
         {{"voice", "Listen for \"Hey Qev\" on this computer", true, true}}},

        {"no activity, sharing on",
         [](TrayInputs& in) { in.settings.sharing = true; },
         {{"share", "Let Qev use this computer", true, true},
          {"stop", "Stop everything on this computer", false, false}}},
        {"agent activity", [](TrayInputs& in) { in.activity = Activity{"agent", "Editing", 1}; },
         {{"share", "Qev is using this computer", false, false},
          {"stop", "Stop everything on this computer", true, false}}},
        {"remote activity", [](TrayInputs& in) { in.activity = Activity{"remote", "", 1}; },
         {{"share", "Remote control is on", false, false},
          {"stop", "Stop everything on this computer", true, false}}},

        {"sharing off hides link state",
         [](TrayInputs& in) {
             in.linked = true;
             in.link_error = "Choose a brain first";
         },
         {{"link-line", "Sharing is off", false, false}}},
        {"linked wins over an old error",
         [](TrayInputs& in) {
             in.settings.sharing = true;
             in.linked = true;
             in.link_error = "Choose a brain first";
         },
         {{"link-line", "Linked to the brain", false, false}}},
        {"last error shown unchanged",
         [](TrayInputs& in) {
             in.settings.sharing = true;
             in.link_error = "Choose a brain first";
         },
         {{"link-line", "Choose a brain first", false, false}}},
        {"connecting", [](TrayInputs& in) { in.settings.sharing = true; },
         {{"link-line", "Connecting\u2026", false, false}}},

        {"driver not installed",
         [](TrayInputs& in) {
             in.driver.running = true;
             in.driver.version = "0.9.1";
         },
         {{"driver-line", "Cua Driver not installed", false, false}}},
        {"screen permission missing while running",
         [](TrayInputs& in) {
             in.driver = DriverStatus{true, "0.9.1", true, std::nullopt, std::nullopt, false};
             in.permissions = Permissions{"granted", "missing"};
         },
         {{"driver-line", "Cua Driver needs permissions", false, false}}},
        {"accessibility missing",
         [](TrayInputs& in) {
             in.driver.installed = true;
             in.permissions = Permissions{"missing", "granted"};
         },
         {{"driver-line", "Cua Driver needs permissions", false, false}}},
        {"running with a version",
         [](TrayInputs& in) {
             in.driver = DriverStatus{true, "0.9.1", true, std::nullopt, std::nullopt, false};
             in.permissions = Permissions{"granted", "unknown"};
         },
         {{"driver-line", "Cua Driver 0.9.1 running", false, false}}},
        {"running without a version",
         [](TrayInputs& in) {
             in.driver.installed = true;
             in.driver.running = true;
         },
         {{"driver-line", "Cua Driver  running", false, false}}},
        {"installed, stopped", [](TrayInputs& in) { in.driver.installed = true; },
         {{"driver-line", "Cua Driver stopped", false, false}}},

        {"launch at login", [](TrayInputs& in) { in.settings.launchAtLogin = true; },
         {{"login", "Launch at login", true, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrayInputs in;
        c.change(in);
        Menu menu = tray_menu_model(in);
        EXPECT_EQ(menu.size(), 16u);
        for (const auto& row : c.rows) {
            const MenuItem* item = find_item(menu, row.id);
            ASSERT_TRUE(item) << row.id;
            EXPECT_EQ(item->text, row.text) << row.id;
            EXPECT_EQ(item->enabled, row.enabled) << row.id;
            EXPECT_EQ(item->checked, row.checked) << row.id;
        }
    }
}

TEST(TrayMenuModel, BrainsSubmenuListsProfilesWithTheirHosts) {
    TrayInputs in;
    in.brains = {
        {"h1", "Home", "http://192.168.1.5:8080", false},
        {"w2", "Work", "https://brain.example", true},
        {"c3", "Creds", "https://user:pw@host.example:9/x", false},  // user info is not the host
        {"n4", "Odd", "not an address", false},
        {"f5", "File", "file:///tmp/brain", false},
        {"m6", "Mail", "mailto:a@b.example", false},
        {"u7", "Upper", "https://Brain.Example.COM:8443/x", false},  // saved before hosts were lower-cased
    };
    Menu menu = tray_menu_model(in);
    const MenuItem& brains = menu.at(12);
    ASSERT_EQ(brains.kind, Kind::Submenu);
    EXPECT_EQ(brains.text, "Brains");
    EXPECT_TRUE(brains.enabled);

    const std::vector<std::tuple<std::string, std::string, bool>> rows = {
        {"brain:h1", "Home (192.168.1.5)", false}, {"brain:w2", "Work (brain.example)", true},
        {"brain:c3", "Creds (host.example)", false}, {"brain:n4", "Odd ()", false},
        {"brain:f5", "File ()", false},           {"brain:m6", "Mail ()", false},
        {"brain:u7", "Upper (brain.example.com)", false},
    };
    ASSERT_EQ(brains.children.size(), rows.size() + 2);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MenuItem& row = brains.children[i];
        const auto& [id, text, checked] = rows[i];
        EXPECT_EQ(row.kind, Kind::Check) << id;
        EXPECT_EQ(row.id, id);
        EXPECT_EQ(row.text, text);
        EXPECT_TRUE(row.enabled) << id;
        EXPECT_EQ(row.checked, checked) << id;
    }
    EXPECT_EQ(brains.children[rows.size()].kind, Kind::Separator);
    const MenuItem& manage = brains.children.back();
    EXPECT_EQ(manage.kind, Kind::Item);
    EXPECT_EQ(manage.id, "manage");
    EXPECT_EQ(manage.text, "Add or manage\u2026");
    EXPECT_TRUE(manage.enabled);

    // Without profiles only the separator and "Add or manage…" remain.
    Menu empty = tray_menu_model(TrayInputs{});
    ASSERT_EQ(empty.at(12).children.size(), 2u);
    EXPECT_EQ(empty.at(12).children[0].kind, Kind::Separator);
    EXPECT_EQ(empty.at(12).children[1].id, "manage");
}

TEST(TrayMenuModel, AcceleratorsAreThoseOfTheHotkeysThatWork) {
    using Hotkey = std::optional<std::string>;
    struct Case {
        Hotkey quick_works, stop_works;  // the stored texts of the hotkeys the shell registered
        Hotkey quick, stop;
    };
    const std::vector<Case> cases = {
        {"CommandOrControl+Shift+Space", "CommandOrControl+Shift+Escape", "CommandOrControl+Shift+Space",
         "CommandOrControl+Shift+Escape"},
        // The stored text itself, not the shell's form of it.
        {"Control+Option+K", "ctrl+alt+f12", "Control+Option+K", "ctrl+alt+f12"},
        // A hotkey that does not work (taken, or no way to register it here) shows none.
        {"CommandOrControl+Shift+Space", std::nullopt, "CommandOrControl+Shift+Space", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        // Text the shell can't read leaves the item without one; the menu is built all the same.
        {"", "CommandOrControl+", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quick_works.value_or("-") + " / " + c.stop_works.value_or("-"));
        TrayInputs in;
        // The stored settings alone never put a hotkey on the menu.
        in.settings.quickAskHotkey = "CommandOrControl+Shift+Space";
        in.settings.stopHotkey = "CommandOrControl+Shift+Escape";
        in.hotkeys = {c.quick_works, c.stop_works};
        Menu menu = tray_menu_model(in);
        ASSERT_EQ(menu.size(), 16u);
        EXPECT_EQ(find_item(menu, "quick")->accelerator, c.quick);
        EXPECT_EQ(find_item(menu, "stop")->accelerator, c.stop);
        EXPECT_EQ(find_item(menu, "quit")->accelerator, std::optional<std::string>("CommandOrControl+Q"));
    }
}

// A hotkey that did not register (Wayland, or keys another program holds) is not offered.
TEST(TrayIcon, BothAreDistinct44By44RgbaPngs) {
    auto be32 = [](const std::string& s, std::size_t at) {
        return (static_cast<unsigned>(static_cast<unsigned char>(s[at])) << 24) |
               (static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(s[at + 2])) << 8) |
               static_cast<unsigned>(static_cast<unsigned char>(s[at + 3]));
    };
    for (bool in_use : {false, true}) {
        SCOPED_TRACE(in_use ? "in use" : "idle");
        const std::string& png = tray_icon_png(in_use);
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(be32(png, 16), 44u);
        EXPECT_EQ(be32(png, 20), 44u);
        EXPECT_EQ(png[24], 8);   // bit depth
        EXPECT_EQ(png[25], 6);   // RGBA
        EXPECT_EQ(png[28], 0);   // not interlaced
        EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
    }
    EXPECT_NE(tray_icon_png(false), tray_icon_png(true));
}

// Panels are dark (Xfce's default grey, black bars) or light: the icon must stand out on each,
// and its mark must stand out on the icon itself.
TEST(TrayIcon, ReadsOnDarkAndLightPanels) {
    auto luminance = [](double r, double g, double b) {
        auto lin = [](double c) {
            c /= 255;
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    auto contrast = [](double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); };
    for (bool in_use : {false, true}) {
        SCOPED_TRACE(in_use ? "in use" : "idle");
        const std::string& png = tray_icon_png(in_use);
        Result<screenshot::Image> decoded = screenshot::decode_png_libspng(
            std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
        ASSERT_TRUE(decoded);
        const screenshot::Image& img = *decoded;
        ASSERT_EQ(img.channels, 4);
        ASSERT_EQ(img.depth, 8);
        const std::size_t pixels = std::size_t{img.width} * img.height;

        double darkest = 1, lightest = 0;  // over the icon's opaque pixels
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = &img.s8[i * 4];
            if (p[3] < 250) continue;
            double l = luminance(p[0], p[1], p[2]);
            darkest = std::min(darkest, l);
            lightest = std::max(lightest, l);
        }
        EXPECT_GE(contrast(darkest, lightest), 7.0) << "the mark on its badge";

        for (int panel : {53, 0, 255}) {
            SCOPED_TRACE("panel " + std::to_string(panel));
            double background = luminance(panel, panel, panel);
            std::size_t standing_out = 0;
            for (std::size_t i = 0; i < pixels; ++i) {
                const std::uint8_t* p = &img.s8[i * 4];
                double a = p[3] / 255.0;
                auto over = [&](int c) { return c * a + panel * (1 - a); };
                standing_out += contrast(luminance(over(p[0]), over(p[1]), over(p[2])), background) >= 3.0;
            }
            // Enough of the icon to make out its shape at a panel's size.
            EXPECT_GE(standing_out * 10, pixels * 3) << standing_out << " of " << pixels;
        }
    }
}

// ---- the item in the running application --------------------------------------------------

using testing_app::wait_until;

std::size_t count_of(const std::vector<std::string>& list, const std::string& value) {
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), value));
}

class TrayAppTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The login item goes into a folder of the test's own.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_ = old;
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        make_app({"--hidden"});
        ASSERT_TRUE(run_setup());
        settle();
    }
    void TearDown() override {
        AppFixture::TearDown();
        if (old_config_) ::setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }

    std::size_t refreshes() {
        std::size_t n = 0;
        for (const auto& e : shell->events()) n += e.event == "voice:status";
        return n;
    }
    // True when every requested refresh has reached the pages and the tray.
    bool quiet() {
        if (app->STATUS_REFRESH_PENDING.load()) return false;
        std::size_t computer = 0, voice = 0;
        for (const auto& e : shell->events()) {
            computer += e.event == "computer:status";
            voice += e.event == "voice:status";
        }
        auto tray = shell->tray(TRAY_ID);
        std::size_t icons = count_of(shell->calls(), "tray icon main");
        return tray && computer == voice && static_cast<std::size_t>(tray->menu_sets) == voice && icons == voice;
    }
    // Measure only once start-up's own refreshes are out.
    void settle() {
        ASSERT_TRUE(settle_start_up());
        ASSERT_TRUE(quiet());
    }
    void wait_refresh(std::size_t before) {
        ASSERT_TRUE(shell->wait_for_events("voice:status", before + 1, 20s));
        ASSERT_TRUE(wait_until([&] { return quiet(); }));
    }
    Menu menu() { return shell->tray(TRAY_ID)->menu; }
    std::string item_text(const std::string& id) {
        Menu m = menu();
        const MenuItem* item = find_item(m, id);
        return item ? item->text : "<none>";
    }
    void add_profiles(std::vector<Profile> profiles, std::optional<std::string> active) {
        app->state().store->update([&](Settings& s) {
            s.profiles = profiles;
            s.activeProfile = active;
        });
        save_settings(*app->state().store);
    }
    std::filesystem::path login_file() { return root / "config" / "autostart" / "com.orvel.agent.desktop"; }

    std::optional<std::string> old_config_;
};

TEST_F(TrayAppTest, SetupCreatesTheItemWithTheIdleIconAndAFirstMenu) {
    auto calls = shell->calls();
    EXPECT_EQ(count_of(calls, "create tray main"), 1u);
    auto tray = shell->tray("main");
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->tooltip, "Orvel Agent");
    EXPECT_EQ(tray->icon_png, tray_icon_png(false));
    ASSERT_EQ(tray->menu.size(), 16u);
    EXPECT_EQ(tray->menu[0].text, "Not connected to a brain");
}

TEST_F(TrayAppTest, RefreshReplacesMenuAndIconWithTheActivityAndLeavesSettingsAlone) {
    const std::string before = settings_text();
    ASSERT_FALSE(before.empty());
    int sets = shell->tray(TRAY_ID)->menu_sets;

    std::size_t n = refreshes();
    set_activity(*app->state().relay, Activity{"agent", "Editing notes", 7});
    wait_refresh(n);
    EXPECT_GT(shell->tray(TRAY_ID)->menu_sets, sets);
    EXPECT_EQ(shell->tray(TRAY_ID)->icon_png, tray_icon_png(true));
    Menu busy = menu();
    const MenuItem* share = find_item(busy, "share");
    ASSERT_TRUE(share);
    EXPECT_EQ(share->text, "Qev is using this computer");
    EXPECT_FALSE(share->enabled);
    EXPECT_TRUE(find_item(busy, "stop")->enabled);

    // A refresh with nothing changed rebuilds the same menu.
    n = refreshes();
    request_status_refresh(*app);
    wait_refresh(n);
    EXPECT_EQ(menu(), busy);

    n = refreshes();
    set_activity(*app->state().relay, std::nullopt);
    wait_refresh(n);
    EXPECT_EQ(shell->tray(TRAY_ID)->icon_png, tray_icon_png(false));
    EXPECT_EQ(item_text("share"), "Let Qev use this computer");
    EXPECT_TRUE(find_item(menu(), "share")->enabled);
    EXPECT_FALSE(find_item(menu(), "stop")->enabled);

    EXPECT_EQ(settings_text(), before);
}

TEST_F(TrayAppTest, WindowItemsShowTheMainWindowAtTheirRoutes) {
    ASSERT_FALSE(shell->window("main")->visible);  // started hidden
    shell->choose_tray_item("open");
    EXPECT_TRUE(shell->window("main")->visible);
    EXPECT_TRUE(shell->window("main")->evals.empty());

    const std::vector<std::pair<std::string, std::string>> routes = {
        {"this", "location.hash = \"#/this-computer\""},
        {"manage", "location.hash = \"#/settings\""},
    };
    for (const auto& [id, script] : routes) {
        shell->hide("main");
        shell->choose_tray_item(id);
        EXPECT_TRUE(shell->window("main")->visible) << id;
        EXPECT_EQ(shell->window("main")->evals.back(), script) << id;
    }

    shell->choose_tray_item("quick");
    ASSERT_TRUE(shell->window("quick"));
    EXPECT_TRUE(shell->window("quick")->visible);
    shell->choose_tray_item("quick");
    EXPECT_FALSE(shell->window("quick")->visible);
}

TEST_F(TrayAppTest, BrainItemsChangeTheActiveBrain) {
    add_profiles({{"a1", "Home", "http://192.168.1.5:8080", "t"}, {"b2", "Work", "https://brain.example", "u"}},
                 "a1");
    std::uint64_t events = app->EVENTS_GENERATION.load();
    std::size_t reloads = shell->window("main")->evals.size();

    // An id that no profile has is ignored.
    for (const std::string id : {"brain:zz", "brain:", "brain:A1"}) {
        shell->choose_tray_item(id);
        EXPECT_EQ(settings_snapshot(*app->state().store).activeProfile, "a1") << id;
    }
    EXPECT_EQ(app->EVENTS_GENERATION.load(), events);
    EXPECT_EQ(shell->window("main")->evals.size(), reloads);

    std::size_t n = refreshes();
    shell->choose_tray_item("brain:b2");
    EXPECT_EQ(settings_snapshot(*app->state().store).activeProfile, "b2");
    EXPECT_NE(settings_text().find("\"activeProfile\": \"b2\""), std::string::npos);
    EXPECT_EQ(app->EVENTS_GENERATION.load(), events + 1);
    EXPECT_EQ(shell->window("main")->evals.back(), "location.reload()");
    wait_refresh(n);
    EXPECT_EQ(item_text("brain-line"), "Brain: Work");
    EXPECT_TRUE(find_item(menu(), "brain:b2")->checked);
    EXPECT_FALSE(find_item(menu(), "brain:a1")->checked);
}

TEST_F(TrayAppTest, LaunchAtLoginItemTogglesTheLoginItemWithoutTouchingHotkeys) {
    auto hotkey_calls = [&] {
        std::size_t n = 0;
        for (const auto& c : shell->calls()) n += c.find("hotkey") != std::string::npos;
        return n;
    };
    std::size_t hotkeys_before = hotkey_calls();

    std::size_t n = refreshes();
    shell->choose_tray_item("login");
    EXPECT_TRUE(settings_snapshot(*app->state().store).launchAtLogin);
    EXPECT_NE(settings_text().find("\"launchAtLogin\": true"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(login_file()));
    wait_refresh(n);  // the change asks for a refresh, which shows the check mark
    EXPECT_TRUE(find_item(menu(), "login")->checked);

    shell->choose_tray_item("login");
    EXPECT_FALSE(settings_snapshot(*app->state().store).launchAtLogin);
    EXPECT_NE(settings_text().find("\"launchAtLogin\": false"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(login_file()));
    EXPECT_EQ(hotkey_calls(), hotkeys_before);
    EXPECT_EQ(shell->hotkeys().size(), 2u);
}

TEST_F(TrayAppTest, VoiceItemFlipsTheSettingAndSavesIt) {
    shell->choose_tray_item("voice");
    EXPECT_TRUE(settings_snapshot(*app->state().store).voice);
    EXPECT_NE(settings_text().find("\"voice\": true"), std::string::npos);
    shell->choose_tray_item("voice");
    EXPECT_FALSE(settings_snapshot(*app->state().store).voice);
    EXPECT_NE(settings_text().find("\"voice\": false"), std::string::npos);
}

TEST_F(TrayAppTest, ShareItemTurnsSharingOnAndTheMenuShowsWhyTheLinkIsDown) {
    shell->choose_tray_item("share");
    ASSERT_TRUE(wait_until([&] { return settings_snapshot(*app->state().store).sharing; }));
    // No brain was chosen, so the link reports it.
    ASSERT_TRUE(wait_until([&] { return item_text("link-line") == "Choose a brain first"; }));
    EXPECT_TRUE(find_item(menu(), "share")->checked);
    EXPECT_NE(settings_text().find("\"sharing\": true"), std::string::npos);
}

TEST_F(TrayAppTest, StopItemEndsTheActivity) {
    std::size_t n = refreshes();
    set_activity(*app->state().relay, Activity{"remote", "", 3});
    wait_refresh(n);
    n = refreshes();
    shell->choose_tray_item("stop");
    EXPECT_FALSE(current_activity(*app->state().relay));
    wait_refresh(n);
    EXPECT_EQ(shell->tray(TRAY_ID)->icon_png, tray_icon_png(false));
}

TEST_F(TrayAppTest, WindowItemsFocusTheirWindowWithTheTimeOfTheChoice) {
    const std::vector<std::pair<std::string, std::string>> items = {
        {"open", "main"}, {"this", "main"}, {"manage", "main"}, {"quick", "quick"}};
    EventTime time = 1000;
    for (const auto& [id, window] : items) {
        shell->hide(window);
        shell->choose_tray_item(id, ++time);
        ASSERT_TRUE(shell->window(window)) << id;
        EXPECT_TRUE(shell->window(window)->visible) << id;
        EXPECT_EQ(shell->window(window)->focus_time, time) << id;
    }
}

TEST_F(TrayAppTest, QuitEndsTheApplicationWithCodeZero) {
    EXPECT_FALSE(shell->exit_code());
    shell->choose_tray_item("quit");
    EXPECT_EQ(shell->exit_code(), 0);
}

TEST_F(TrayAppTest, InformationLinesAndUnknownIdsDoNothing) {
    const std::string settings = settings_text();
    auto calls = shell->calls();
    for (const std::string id : {"brain-line", "link-line", "driver-line", "", "Open", "QUIT", "nope", "brains"})
        shell->choose_tray_item(id);
    std::this_thread::sleep_for(200ms);  // longer than the refresh delay: nothing may follow
    EXPECT_EQ(shell->calls(), calls);
    EXPECT_EQ(settings_text(), settings);
    EXPECT_FALSE(shell->exit_code());
    EXPECT_FALSE(app->STATUS_REFRESH_PENDING.load());
}

}  // namespace
}  // namespace orvel
