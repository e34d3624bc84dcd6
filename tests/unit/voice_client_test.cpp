// The voice client supervised for real: the application on the fake shell starts the fake
// client under tests/fakes/voice-client, and finds outside copies through the pgrep double,
// which sees only this test's processes.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "app_fixture.hpp"
#include "lib/status.hpp"
#include "store/settings.hpp"
#include "voice/voice_state.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_app::AppFixture;
using testing_app::wait_until;

const std::filesystem::path FAKE_CLIENT = std::filesystem::path(ORVEL_SOURCE_DIR) / "tests/fakes/voice-client";
const std::filesystem::path FAKE_PGREP_DIR = std::filesystem::path(ORVEL_SOURCE_DIR) / "tests/fakes/pgrep";
// Generous: each start runs two Python interpreters, on machines that may be loaded.
constexpr auto PROCESS_WAIT = 30s;
const std::string TOKEN = "access-code-4711";
const std::string OUTSIDE_TEXT =
    "Qev's voice is already running on this computer outside the app (stop that one first, so two don't answer)";
const std::string NOT_FOUND_TEXT = "The Qev voice code wasn't found on this computer (qev/mac_client with its .venv)";

std::vector<json> json_lines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<json> lines;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(json::parse(text.substr(start, end - start)));
    return lines;
}

bool process_gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gone, or a zombie that only waits for its parent to reap it.
bool process_ended(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0);
}

std::vector<std::string> keys_of(const ordered_json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

const std::vector<std::string> VOICE_STATUS_KEYS = {"available", "enabled", "error",   "external", "log",
                                                    "onLaunch",  "repo",    "running", "state"};

class VoiceClientTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        scenario = root / "scenario.json";
        record = root / "record.jsonl";
        pgrep_log = root / "pgrep.jsonl";
        hold = root / "hold";
        write_scenario(json::object());
        const char* path = std::getenv("PATH");
        voice_setup.exit_watch_interval = 50ms;
        voice_setup.lookup = VoiceLookupEnv{.qev_repo = std::nullopt, .home = (root / "home").string()};
        voice_setup.child_env = {
            {"PATH", FAKE_PGREP_DIR.string() + ":" + (path ? path : "/usr/bin:/bin")},
            {"VOICE_FAKE_TAG", root.string()},
            {"VOICE_FAKE_SCENARIO", scenario.string()},
            {"VOICE_FAKE_RECORD", record.string()},
            {"VOICE_FAKE_PGREP_LOG", pgrep_log.string()},
            {"VOICE_FAKE_PGREP_HOLD", hold.string()},
        };
    }

    void TearDown() override {
        if (outside) {
            (void)outside->kill(SIGKILL);
            outside->wait();
        }
        AppFixture::TearDown();
    }

    // Two brains, the first active, and the fake checkout as the voice folder; voice off, so
    // that start-up's own run of apply_voice only stops and looks.
    void start_app(const std::function<void(json&)>& change = nullptr) {
        json settings = {{"profiles", json::array({{{"id", "home"},
                                                    {"name", "Home"},
                                                    {"url", "https://brain.example:8443"},
                                                    {"token", TOKEN}},
                                                   {{"id", "work"},
                                                    {"name", "Work"},
                                                    {"url", "http://10.0.0.2:8080"},
                                                    {"token", "work-code"}}})},
                         {"activeProfile", "home"},
                         {"computerName", "Test Box"},
                         {"voiceRepo", FAKE_CLIENT.string()}};
        if (change) change(settings);
        write_settings(settings.dump());
        make_app();
        ASSERT_TRUE(run_setup());
        // Start-up's stop comes before its look, and the folder it found is the look's last
        // mark, so from here on start-up touches nothing a test does. (With no folder to find,
        // its look leaves nothing a test could tell apart.)
        std::optional<std::string> repo;
        if (settings["voiceRepo"].is_string()) repo = settings["voiceRepo"].get<std::string>();
        ASSERT_TRUE(wait_until([&] { return pgrep_runs() == 1 && (!repo || status().repo == repo); }, PROCESS_WAIT));
    }

    void write_scenario(const json& value) { std::ofstream(scenario) << value.dump(); }
    void touch(const std::filesystem::path& file) { std::ofstream(file) << ""; }
    std::vector<json> records() { return json_lines(record); }
    std::size_t pgrep_runs() { return json_lines(pgrep_log).size(); }
    // How many pgrep runs have come to the hold so far.
    std::size_t held() {
        std::ifstream in(hold.string() + ".seen");
        return static_cast<std::size_t>(
            std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    }
    VoiceClientStatus status() { return voice_client_status(*app->state().voice); }
    bool wait_status(const std::function<bool(const VoiceClientStatus&)>& done) {
        return wait_until([&] { return done(status()); }, PROCESS_WAIT);
    }
    Result<ordered_json> call(const std::string& command, const json& args) {
        return shell->call(command, args, "main", PROCESS_WAIT);
    }
    Result<ordered_json> set_enabled(bool on) { return call("voice_set_enabled", {{"on", on}}); }
    // Voice on, with what that wrote on standard error.
    Result<ordered_json> enable_capturing_stderr(std::string& err) {
        testing::internal::CaptureStderr();
        Result<ordered_json> answer = set_enabled(true);
        err = testing::internal::GetCapturedStderr();
        return answer;
    }
    std::size_t voice_events() {
        std::size_t n = 0;
        for (const auto& e : shell->events()) n += e.event == "voice:status";
        return n;
    }
    // Waits for a "voice:status" after the first `after` whose payload passes `check`.
    bool wait_voice_event(std::size_t after, const std::function<bool(const json&)>& check) {
        return wait_until(
            [&] {
                std::size_t seen = 0;
                for (const auto& e : shell->events())
                    if (e.event == "voice:status" && seen++ >= after && check(e.payload)) return true;
                return false;
            },
            PROCESS_WAIT);
    }

    // A copy of the fake client started by hand, as a user would outside the application.
    void start_outside_copy() {
        std::filesystem::path outside_record = root / "outside.jsonl";
        auto child = proc::spawn({.program = (FAKE_CLIENT / ".venv/bin/python").string(),
                                  .args = {"-u", "-m", "mac_client.client"},
                                  .cwd = FAKE_CLIENT,
                                  .env_set = {{"VOICE_FAKE_TAG", root.string()},
                                              {"VOICE_FAKE_RECORD", outside_record.string()}},
                                  .in = proc::Stdio::Null,
                                  .out = proc::Stdio::Null});
        ASSERT_TRUE(child) << child.error();
        outside = std::move(*child);
        ASSERT_TRUE(wait_until([&] { return json_lines(outside_record).size() == 1; }, PROCESS_WAIT));
    }

    std::filesystem::path scenario, record, pgrep_log, hold;
    std::optional<proc::Child> outside;
};

TEST_F(VoiceClientTest, StartsTheCheckoutWithItsCommandLineFolderAndEnvironmentAndFollowsItsStates) {
    start_app();
    write_scenario({{"steps",
                     {{{"wait_for_file", (root / "gate1").string()}},
                      {{"out", "12:00:01 connected to brain"}},
                      {{"wait_for_file", (root / "gate2").string()}},
                      {{"err", "12:00:02 awake (hey qev)"}}}}});
    Result<ordered_json> answer = set_enabled(true);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["running"], true);
    EXPECT_EQ((*answer)["state"], "starting");
    EXPECT_EQ((*answer)["error"], nullptr);
    EXPECT_EQ((*answer)["external"], false);
    EXPECT_EQ((*answer)["available"], true);
    EXPECT_EQ((*answer)["repo"], FAKE_CLIENT.string());

    ASSERT_TRUE(wait_until([&] { return records().size() == 1; }, PROCESS_WAIT));
    json started = records()[0];
    EXPECT_EQ(started["program"], (FAKE_CLIENT / ".venv/bin/python").string());
    EXPECT_EQ(started["argv"], json::array({"-u", "-m", "mac_client.client"}));
    EXPECT_EQ(started["cwd"], std::filesystem::canonical(FAKE_CLIENT).string());
    const json& env = started["env"];
    EXPECT_EQ(env["QEV_BRAIN_URL"], "wss://brain.example:8443/device");
    EXPECT_EQ(env["QEV_API_TOKEN"], TOKEN);
    EXPECT_EQ(env["QEV_DEVICE_NAME"], "Test Box");
    // The application's own environment comes along.
    ASSERT_NE(std::getenv("HOME"), nullptr);
    EXPECT_EQ(env["HOME"], std::getenv("HOME"));

    touch(root / "gate1");
    EXPECT_TRUE(wait_status([](const VoiceClientStatus& s) { return s.state == "listening"; }));
    touch(root / "gate2");
    EXPECT_TRUE(wait_status([](const VoiceClientStatus& s) { return s.state == "awake"; }));
    EXPECT_EQ(status().log, (std::vector<std::string>{"12:00:01 connected to brain", "12:00:02 awake (hey qev)"}));
    EXPECT_TRUE(status().running);

    // The own child is not an outside copy, though pgrep finds it.
    runtime->block_on(refresh_voice(app->state().voice, FAKE_CLIENT.string()));
    ASSERT_EQ(json_lines(pgrep_log).back(), json::array({started["pid"]}));
    EXPECT_FALSE(status().external);
}

TEST_F(VoiceClientTest, OutputIsReadToTheEndWhateverItHolds) {
    start_app();
    std::string accented;
    for (int i = 0; i < 350; ++i) accented += "\u00e9";
    write_scenario({{"steps",
                     {{{"out", ""}},
                      {{"out", "   "}},
                      {{"raw", "c328ff0a"}},  // not UTF-8
                      {{"out", "said " + TOKEN + " aloud"}},
                      {{"out", accented}},
                      {{"raw", "0d0a"}},
                      {{"err", "09:30:00 sleeping (idle)"}},
                      {{"out", "awake (after the bad line)"}}}}});
    ASSERT_TRUE(set_enabled(true));
    ASSERT_TRUE(wait_status([](const VoiceClientStatus& s) { return s.log.size() == 5; }));
    std::vector<std::string> log = status().log;
    // The two streams are read independently: the error line may stand anywhere.
    auto from_err = std::find(log.begin(), log.end(), "09:30:00 sleeping (idle)");
    ASSERT_NE(from_err, log.end());
    log.erase(from_err);
    EXPECT_EQ(log, (std::vector<std::string>{"\xef\xbf\xbd(\xef\xbf\xbd", "said [access code] aloud",
                                             accented.substr(0, 600), "awake (after the bad line)"}));
}

TEST_F(VoiceClientTest, TheLogKeepsTheLast150Lines) {
    start_app();
    write_scenario({{"steps", {{{"lines", 160}, {"text", "line"}}}}});
    ASSERT_TRUE(set_enabled(true));
    ASSERT_TRUE(wait_status([](const VoiceClientStatus& s) { return !s.log.empty() && s.log.back() == "line 160"; }));
    std::vector<std::string> log = status().log;
    ASSERT_EQ(log.size(), 150u);
    EXPECT_EQ(log.front(), "line 11");
}

TEST_F(VoiceClientTest, VoiceOffKillsTheClientAndKeepsTheError) {
    start_app();
    ASSERT_TRUE(set_enabled(true));
    ASSERT_TRUE(wait_until([&] { return records().size() == 1; }, PROCESS_WAIT));
    const int pid = records()[0]["pid"].get<int>();
    {
        // An earlier failure, as a refused start would leave it.
        std::lock_guard lock(app->state().voice->status_mutex);
        app->state().voice->status.error = "an earlier failure";
    }
    std::size_t events = voice_events();

    Result<ordered_json> answer = set_enabled(false);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(process_gone(pid));  // killed and reaped before the answer
    EXPECT_EQ((*answer)["running"], false);
    EXPECT_EQ((*answer)["state"], "stopped");
    EXPECT_EQ((*answer)["error"], "an earlier failure");
    EXPECT_EQ((*answer)["enabled"], false);
    EXPECT_NE(settings_text().find("\"voice\": false"), std::string::npos);
    EXPECT_TRUE(wait_voice_event(events, [](const json& s) { return s["running"] == false && s["enabled"] == false; }));
    // The watcher finds the slot empty and adds nothing.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(status().error, "an earlier failure");
}

TEST_F(VoiceClientTest, AnEndedClientIsNoticedWithItsExitStatus) {
    start_app();
    struct Case {
        json scenario;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {{{"exit", 1}}, "Qev's voice stopped (exit status: 1)"},
        {{{"signal", SIGTERM}}, "Qev's voice stopped (signal: 15 (SIGTERM))"},
        {{{"exit", 0}}, std::nullopt},  // a clean end is no error; the start cleared the last one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario.dump());
        write_scenario(c.scenario);
        Result<ordered_json> answer = set_enabled(true);
        ASSERT_TRUE(answer) << answer.error();
        ASSERT_TRUE(wait_status([](const VoiceClientStatus& s) { return !s.running; }));
        VoiceClientStatus s = status();
        EXPECT_EQ(s.state, "stopped");
        EXPECT_EQ(s.error, c.error);
    }
    EXPECT_EQ(records().size(), cases.size());
}

TEST_F(VoiceClientTest, AnOutsideCopyIsRefusedAndNothingStarts) {
    start_app();
    start_outside_copy();
    std::string err;
    Result<ordered_json> answer = enable_capturing_stderr(err);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["error"], OUTSIDE_TEXT);
    EXPECT_EQ((*answer)["external"], true);
    EXPECT_EQ((*answer)["running"], false);
    EXPECT_EQ((*answer)["enabled"], true);
    EXPECT_NE(err.find("voice: " + OUTSIDE_TEXT + "\n"), std::string::npos);
    EXPECT_TRUE(records().empty());

    // Once it is gone, the next switch starts the client.
    (void)outside->kill(SIGKILL);
    outside->wait();
    outside.reset();
    answer = set_enabled(true);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["running"], true);
    EXPECT_EQ((*answer)["external"], false);
    EXPECT_EQ((*answer)["error"], nullptr);
}

TEST_F(VoiceClientTest, NoCheckoutAnywhereSaysSo) {
    start_app([](json& s) { s["voiceRepo"] = nullptr; });
    std::string err;
    Result<ordered_json> answer = enable_capturing_stderr(err);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["error"], NOT_FOUND_TEXT);
    EXPECT_EQ((*answer)["available"], false);
    EXPECT_EQ((*answer)["repo"], nullptr);
    EXPECT_EQ((*answer)["running"], false);
    EXPECT_NE(err.find("voice: " + NOT_FOUND_TEXT + "\n"), std::string::npos);
    EXPECT_EQ(err.find(TOKEN), std::string::npos);
}

TEST_F(VoiceClientTest, AnInterpreterThatCannotRunFailsTheStart) {
    std::filesystem::path checkout = root / "checkout";
    std::filesystem::create_directories(checkout / "mac_client");
    std::filesystem::create_directories(checkout / ".venv/bin");
    std::ofstream(checkout / "mac_client/client.py") << "";
    std::ofstream(checkout / ".venv/bin/python") << "";  // not executable
    start_app([&](json& s) { s["voiceRepo"] = checkout.string(); });
    Result<ordered_json> answer = set_enabled(true);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["error"], "couldn't start Qev's voice: Permission denied (os error 13)");
    EXPECT_EQ((*answer)["available"], true);
    EXPECT_EQ((*answer)["running"], false);
}

TEST_F(VoiceClientTest, NoBrainChosenStartsNothingAndLooksNowhere) {
    start_app([](json& s) { s["activeProfile"] = nullptr; });
    ASSERT_TRUE(status().available);
    // Were the folder looked up again, the cleared setting would make it unavailable.
    app->state().store->update([](Settings& s) { s.voiceRepo.reset(); });
    std::string err;
    Result<ordered_json> answer = enable_capturing_stderr(err);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_NE(err.find("voice: no brain chosen\n"), std::string::npos);
    EXPECT_EQ((*answer)["running"], false);
    EXPECT_EQ((*answer)["available"], true);
    EXPECT_EQ((*answer)["error"], nullptr);
    EXPECT_EQ(pgrep_runs(), 1u);
    EXPECT_TRUE(records().empty());
}

TEST_F(VoiceClientTest, CommandsAnswerTheSortedStatusAndTheEventFollows) {
    start_app();
    std::size_t events = voice_events();
    Result<ordered_json> answer = set_enabled(true);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(keys_of(*answer), VOICE_STATUS_KEYS);
    EXPECT_EQ((*answer)["enabled"], true);
    EXPECT_EQ((*answer)["onLaunch"], true);
    EXPECT_TRUE(wait_voice_event(events, [](const json& s) { return s["enabled"] == true && s["running"] == true; }));
    ASSERT_TRUE(wait_until([&] { return records().size() == 1; }, PROCESS_WAIT));

    // Only onLaunch: stored, no restart, and still a fresh status.
    events = voice_events();
    answer = call("voice_set_options", {{"options", {{"onLaunch", false}}}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(keys_of(*answer), VOICE_STATUS_KEYS);
    EXPECT_EQ((*answer)["onLaunch"], false);
    EXPECT_EQ((*answer)["running"], true);
    EXPECT_TRUE(wait_voice_event(events, [](const json& s) { return s["onLaunch"] == false; }));
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(pgrep_runs(), 2u);
    EXPECT_NE(settings_text().find("\"voiceOnLaunch\": false"), std::string::npos);

    // A folder is trimmed and restarts the client, even when it is the same one.
    answer = call("voice_set_options", {{"options", json::array({nullptr, "  " + FAKE_CLIENT.string() + "\t"})}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(settings_snapshot(*app->state().store).voiceRepo, FAKE_CLIENT.string());
    EXPECT_EQ((*answer)["running"], true);
    ASSERT_TRUE(wait_until([&] { return records().size() == 2; }, PROCESS_WAIT));
    EXPECT_TRUE(process_gone(records()[0]["pid"].get<int>()));

    // A blank folder clears the setting and looks in the usual places, where nothing is.
    events = voice_events();
    answer = call("voice_set_options", {{"options", {{"repo", " \n "}}}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(settings_snapshot(*app->state().store).voiceRepo, std::nullopt);
    EXPECT_NE(settings_text().find("\"voiceRepo\": null"), std::string::npos);
    EXPECT_EQ((*answer)["running"], false);
    EXPECT_EQ((*answer)["error"], NOT_FOUND_TEXT);
    EXPECT_TRUE(process_gone(records()[1]["pid"].get<int>()));
    EXPECT_TRUE(wait_voice_event(events, [](const json& s) { return s["error"] == NOT_FOUND_TEXT; }));
}

TEST_F(VoiceClientTest, ABrainSwitchRestartsTheClientAgainstTheNewBrain) {
    start_app();
    ASSERT_TRUE(set_enabled(true));
    ASSERT_TRUE(wait_until([&] { return records().size() == 1; }, PROCESS_WAIT));
    ASSERT_TRUE(call("connection_use", {{"id", "work"}}));
    ASSERT_TRUE(wait_until([&] { return records().size() == 2; }, PROCESS_WAIT));
    json restarted = records()[1];
    EXPECT_EQ(restarted["env"]["QEV_BRAIN_URL"], "ws://10.0.0.2:8080/device");
    EXPECT_EQ(restarted["env"]["QEV_API_TOKEN"], "work-code");
    EXPECT_TRUE(process_gone(records()[0]["pid"].get<int>()));
    EXPECT_TRUE(wait_status([](const VoiceClientStatus& s) { return s.running; }));
}

TEST_F(VoiceClientTest, TheTrayItemStartsAndStopsTheClientAndTheMenuFollows) {
    start_app();
    auto voice_item = [&]() -> std::optional<MenuItem> {
        auto tray = shell->tray(TRAY_ID);
        if (!tray) return std::nullopt;
        for (const auto& item : tray->menu)
            if (item.id == "voice") return item;
        return std::nullopt;
    };
    std::size_t events = voice_events();
    shell->choose_tray_item("voice");
    EXPECT_TRUE(wait_until(
        [&] {
            auto item = voice_item();
            return item && item->checked && item->text == "Qev is listening for \"Hey Qev\"";
        },
        PROCESS_WAIT));
    EXPECT_TRUE(wait_voice_event(events, [](const json& s) { return s["enabled"] == true && s["running"] == true; }));
    ASSERT_TRUE(wait_until([&] { return records().size() == 1; }, PROCESS_WAIT));

    shell->choose_tray_item("voice");
    EXPECT_TRUE(wait_until(
        [&] {
            auto item = voice_item();
            return item && !item->checked && item->text == "Listen for \"Hey Qev\" on this computer";
        },
        PROCESS_WAIT));
    EXPECT_TRUE(process_gone(records()[0]["pid"].get<int>()));
}

// Voice on and at once off again from the menu, both runs looking for outside copies at the
// same moment: neither takes the other's look for a copy, and the start still under way when
// the switch went off starts nothing.
TEST_F(VoiceClientTest, AStartOvertakenByANewerSwitchStartsNothing) {
    start_app();
    touch(hold);
    shell->choose_tray_item("voice");
    ASSERT_TRUE(wait_until([&] { return held() == 1; }, PROCESS_WAIT));
    shell->choose_tray_item("voice");
    ASSERT_TRUE(wait_until([&] { return held() == 2; }, PROCESS_WAIT));
    std::filesystem::remove(hold);
    ASSERT_TRUE(wait_until([&] { return pgrep_runs() == 3; }, PROCESS_WAIT));
    std::this_thread::sleep_for(500ms);  // time enough for a wrongly started client to show
    std::vector<json> looks = json_lines(pgrep_log);
    EXPECT_EQ(looks[1], json::array());
    EXPECT_EQ(looks[2], json::array());
    EXPECT_TRUE(records().empty());
    VoiceClientStatus s = status();
    EXPECT_FALSE(s.running);
    EXPECT_FALSE(s.external);
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_EQ(s.state, "stopped");
    EXPECT_FALSE(settings_snapshot(*app->state().store).voice);
}

TEST_F(VoiceClientTest, QuittingWhileAStartIsUnderWayLeavesNoClientBehind) {
    start_app();
    touch(hold);
    shell->choose_tray_item("voice");
    ASSERT_TRUE(wait_until([&] { return held() == 1; }, PROCESS_WAIT));
    shell->run_on_main([&] { on_exit(*app); });
    std::filesystem::remove(hold);
    ASSERT_TRUE(wait_until([&] { return pgrep_runs() == 2; }, PROCESS_WAIT));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(records().empty());
    EXPECT_FALSE(status().running);
}

TEST_F(VoiceClientTest, QuittingStopsTheClient) {
    start_app();
    ASSERT_TRUE(set_enabled(true));
    ASSERT_TRUE(wait_until([&] { return records().size() == 1; }, PROCESS_WAIT));
    shell->run_on_main([&] { on_exit(*app); });
    EXPECT_TRUE(process_gone(records()[0]["pid"].get<int>()));
    EXPECT_EQ(status().state, "stopped");
}

// What the client starts beside it (a `sleep`, say) ends with it, however it ends: voice
// off, quitting, or the client's own end.
TEST_F(VoiceClientTest, TheClientsHelpersEndWithIt) {
    start_app();
    struct Case {
        const char* name;
        json exit;  // how the client's scenario ends: null runs it until it is killed
        std::function<void()> stop;
    };
    const std::vector<Case> cases = {
        {"voice off", nullptr, [&] { ASSERT_TRUE(set_enabled(false)); }},
        {"its own end", 0, [] {}},
        {"quitting", nullptr, [&] { shell->run_on_main([&] { on_exit(*app); }); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::filesystem::path helper_pid = root / ("helper" + std::to_string(i));
        json scenario = {{"steps", {{{"helper", helper_pid.string()}}, {{"out", "connected to brain"}}}}};
        if (!c.exit.is_null()) scenario["exit"] = c.exit;
        write_scenario(scenario);
        ASSERT_TRUE(set_enabled(true));
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(helper_pid); }, PROCESS_WAIT));
        const int helper = std::stoi(file_text(helper_pid));
        c.stop();
        EXPECT_TRUE(wait_until([&] { return process_ended(helper); }, PROCESS_WAIT)) << "helper " << helper;
        if (::kill(helper, 0) == 0) ::kill(helper, SIGKILL);
        EXPECT_TRUE(wait_status([](const VoiceClientStatus& s) { return !s.running; }));
    }
}

}  // namespace
}  // namespace orvel
