#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "app_fixture.hpp"
#include "common/json.hpp"
#include "lib/autostart.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_app::AppFixture;

const std::string QUICK = "CommandOrControl+Shift+Space";
const std::string STOP = "CommandOrControl+Shift+Escape";

class AppCommandsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The login item goes into a folder of the test's own.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_ = old;
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        make_app();
        ASSERT_TRUE(run_setup());
        // Start-up's launch policy may save the settings; let it finish first.
        ASSERT_TRUE(shell->wait_for_events("voice:status", 1, 20s));
    }
    void TearDown() override {
        AppFixture::TearDown();
        if (old_config_) ::setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }

    std::string call_text(const std::string& command, const json& args) {
        Result<ordered_json> answer = shell->call(command, args);
        if (!answer) return "rejected: " + answer.error();
        return to_text(*answer);
    }
    // Shell calls recorded after `from` that mention `word` (refreshes may run meanwhile).
    std::vector<std::string> calls_since(std::size_t from, const std::string& word) {
        auto all = shell->calls();
        std::vector<std::string> out;
        for (auto it = all.begin() + static_cast<long>(from); it != all.end(); ++it)
            if (it->find(word) != std::string::npos) out.push_back(*it);
        return out;
    }
    std::vector<std::string> hotkey_calls_since(std::size_t from) { return calls_since(from, "hotkey"); }
    void open_quick() { shell->run_on_main([&] { toggle_quick_window(*app); }); }
    std::filesystem::path login_file() { return root / "config" / "autostart" / "com.orvel.agent.desktop"; }

    std::optional<std::string> old_config_;
};

TEST_F(AppCommandsTest, SettingsAnswerTheStoredTextsWithSortedKeys) {
    EXPECT_EQ(call_text("app_settings", json::object()),
              R"({"launchAtLogin":false,"notifications":true,"quickAskHotkey":"CommandOrControl+Shift+Space",)"
              R"("startHidden":false,"stopHotkey":"CommandOrControl+Shift+Escape"})");
    app->state().store->update([](Settings& s) {
        s.stopHotkey = "Control+Option+K";
        s.notifications = false;
    });
    // The stored accelerator, not its label.
    EXPECT_EQ(call_text("app_settings", json::object()),
              R"({"launchAtLogin":false,"notifications":false,"quickAskHotkey":"CommandOrControl+Shift+Space",)"
              R"("startHidden":false,"stopHotkey":"Control+Option+K"})");
}

TEST_F(AppCommandsTest, SetSettingsStoresWhatIsGivenAndRegistersHotkeysOnlyWhenOneIsGiven) {
    struct Case {
        std::string name;
        json input;
        std::function<void(Settings&)> change;
        std::vector<std::string> hotkeys;  // registrations that follow; none when empty
    };
    const std::vector<std::string> both = {"unregister hotkeys", "register hotkey " + QUICK,
                                           "register hotkey " + STOP};
    const std::vector<Case> cases = {
        {"flags only", {{"startHidden", true}, {"notifications", false}},
         [](Settings& s) {
             s.startHidden = true;
             s.notifications = false;
         },
         {}},
        {"null is the same as absent", {{"launchAtLogin", nullptr}, {"quickAskHotkey", nullptr}, {"stopHotkey", nullptr}},
         [](Settings&) {},
         {}},
        {"a blank quick-ask hotkey is not stored, but both are registered again",
         {{"quickAskHotkey", "   "}},
         [](Settings&) {},
         both},
        {"an empty stop hotkey too", {{"stopHotkey", ""}}, [](Settings&) {}, both},
        {"a new stop hotkey", {{"stopHotkey", "Control+Alt+K"}},
         [](Settings& s) { s.stopHotkey = "Control+Alt+K"; },
         {"unregister hotkeys", "register hotkey " + QUICK, "register hotkey Control+Alt+K"}},
        // The array form holds the fields in declared order.
        {"array form", json::array({nullptr, false, "Control+Shift+Q", nullptr, true}),
         [](Settings& s) {
             s.startHidden = false;
             s.quickAskHotkey = "Control+Shift+Q";
             s.notifications = true;
         },
         {"unregister hotkeys", "register hotkey Control+Shift+Q", "register hotkey Control+Alt+K"}},
        {"unknown keys are ignored", {{"voice", true}, {"sharing", true}}, [](Settings&) {}, {}},
    };
    Settings expected = settings_snapshot(*app->state().store);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t from = shell->calls().size();
        EXPECT_EQ(call_text("app_set_settings", {{"settings", c.input}}), "null");
        c.change(expected);
        EXPECT_EQ(settings_snapshot(*app->state().store), expected);
        EXPECT_EQ(settings_text(), orvel::settings_text(expected));
        EXPECT_EQ(hotkey_calls_since(from), c.hotkeys);
    }
    EXPECT_EQ(shell->hotkeys(), (std::vector<std::string>{"Control+Shift+Q", "Control+Alt+K"}));
    EXPECT_FALSE(std::filesystem::exists(login_file()));
}

TEST_F(AppCommandsTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    std::size_t from = shell->calls().size();
    std::size_t seen = 0;
    for (const auto& e : shell->events()) seen += e.event == "voice:status";

    EXPECT_EQ(call_text("app_set_settings", {{"settings", {{"launchAtLogin", true}}}}), "null");
    EXPECT_TRUE(settings_snapshot(*app->state().store).launchAtLogin);
    EXPECT_NE(settings_text().find("\"launchAtLogin\": true"), std::string::npos);
    EXPECT_TRUE(hotkey_calls_since(from).empty());
    EXPECT_EQ(shell->hotkeys(), (std::vector<std::string>{QUICK, STOP}));
    EXPECT_TRUE(shell->wait_for_events("voice:status", seen + 1, 20s));

    std::ifstream in(login_file());
    ASSERT_TRUE(in) << login_file();
    std::string line, exec;
    bool header = false;
    while (std::getline(in, line)) {
        if (line == "[Desktop Entry]") header = true;
        if (line.rfind("Exec=", 0) == 0) exec = line;
    }
    EXPECT_TRUE(header);
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_TRUE(program.is_absolute());
    EXPECT_EQ(exec, "Exec=" + desktop_exec_quote(program.string()) + " --hidden");

    EXPECT_EQ(call_text("app_set_settings", {{"settings", {{"launchAtLogin", false}}}}), "null");
    EXPECT_FALSE(std::filesystem::exists(login_file()));
    EXPECT_NE(settings_text().find("\"launchAtLogin\": false"), std::string::npos);
    // Removing an entry that is already gone is no failure.
    EXPECT_EQ(call_text("app_set_settings", {{"settings", {{"launchAtLogin", false}}}}), "null");
    EXPECT_TRUE(hotkey_calls_since(from).empty());
}

TEST_F(AppCommandsTest, OpenExternalOpensOnlyWebLinks) {
    for (const std::string url : {"http://example.com/a?b=c", "https://example.com"})
        EXPECT_EQ(call_text("app_open_external", {{"url", url}}), "null") << url;
    EXPECT_EQ(shell->opened_urls(), (std::vector<std::string>{"http://example.com/a?b=c", "https://example.com"}));

    std::size_t from = shell->calls().size();
    for (const std::string url : {"mailto:a@b", "file:///etc/passwd", "HTTPS://x", "Http://x", "javascript:alert(1)",
                                  " https://x", "https:/x", "", "/etc/passwd"})
        EXPECT_EQ(call_text("app_open_external", {{"url", url}}), "rejected: Only web links can be opened") << url;
    EXPECT_EQ(shell->opened_urls().size(), 2u);
    EXPECT_TRUE(calls_since(from, "open").empty());

    shell->fail_open_url("No application is registered for this link");
    EXPECT_EQ(call_text("app_open_external", {{"url", "https://example.com/b"}}),
              "rejected: No application is registered for this link");
    EXPECT_EQ(shell->opened_urls().size(), 2u);
}

TEST_F(AppCommandsTest, OpenChatKeepsOnlyAsciiLettersAndDigitsAndHidesQuickAsk) {
    open_quick();
    ASSERT_TRUE(shell->window("quick")->visible);
    std::size_t from = shell->calls().size();
    EXPECT_EQ(call_text("app_open_chat", {{"chatId", "abc.123/ x-y"}}), "null");
    EXPECT_FALSE(shell->window("quick")->visible);
    EXPECT_TRUE(shell->window("main")->visible);
    EXPECT_EQ(shell->window("main")->evals.back(), "location.hash = \"#/chat/abc123xy\"");
    auto calls = calls_since(from, " ");
    EXPECT_LT(std::find(calls.begin(), calls.end(), "hide quick"), std::find(calls.begin(), calls.end(), "show main"));

    // Without a quick window none is made; letters outside ASCII go too.
    shell->destroy("quick");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\u00dcn\u00ef-42", "#/chat/n42"},
        {"\"</script>", "#/chat/script"},
        {"", "#/chat/"},
    };
    for (const auto& [id, route] : cases) {
        EXPECT_EQ(call_text("app_open_chat", {{"chatId", id}}), "null");
        EXPECT_EQ(shell->window("main")->evals.back(), "location.hash = \"" + route + "\"") << id;
    }
    EXPECT_FALSE(shell->has_window("quick"));
}

TEST_F(AppCommandsTest, ResizeQuickClampsTheHeightAndHideQuickHides) {
    // Nothing to act on before the quick window exists, and none is made.
    std::size_t from = shell->calls().size();
    EXPECT_EQ(call_text("app_resize_quick", {{"height", 300}}), "null");
    EXPECT_EQ(call_text("app_hide_quick", json::object()), "null");
    EXPECT_TRUE(calls_since(from, "quick").empty());

    open_quick();
    const std::vector<std::pair<double, double>> cases = {
        {20, 80}, {2000, 640}, {300, 300}, {80, 80}, {640, 640}, {-5, 80}, {120.5, 120.5}};
    for (const auto& [given, height] : cases) {
        EXPECT_EQ(call_text("app_resize_quick", {{"height", given}}), "null");
        EXPECT_EQ(shell->window("quick")->width, 640) << given;
        EXPECT_EQ(shell->window("quick")->height, height) << given;
    }

    ASSERT_TRUE(shell->window("quick")->visible);
    EXPECT_EQ(call_text("app_hide_quick", json::object()), "null");
    EXPECT_FALSE(shell->window("quick")->visible);
    EXPECT_TRUE(shell->has_window("quick"));
}

TEST(DesktopExecQuote, QuotesAndEscapesByTheDesktopEntryRules) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/orvel-agent", "/usr/bin/orvel-agent"},
        {"/opt/My App/orvel", "\"/opt/My App/orvel\""},
        // Inside quotes " ` $ \ take a backslash; the value's own escaping then doubles every backslash.
        {"/opt/a\"b", "\"/opt/a\\\\\"b\""},
        {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
        {"/opt/$HOME", "\"/opt/\\\\$HOME\""},
        {"/opt/a`b", "\"/opt/a\\\\`b\""},
        // % starts a field code, so it is doubled, quoted or not.
        {"/opt/100%", "/opt/100%%"},
        {"/my dir/50%", "\"/my dir/50%%\""},
        // Other reserved characters only need the quotes.
        {"/opt/a'b", "\"/opt/a'b\""},
        {"/opt/a;b&c", "\"/opt/a;b&c\""},
    };
    for (const auto& [path, quoted] : cases) EXPECT_EQ(desktop_exec_quote(path), quoted) << path;

    std::string entry = autostart_entry("/opt/My App/orvel");
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\"/opt/My App/orvel\" --hidden\n"), std::string::npos);
}

}  // namespace
}  // namespace orvel
