// The writer of settings.json (save_settings) and the serialised layout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "common/text.hpp"
#include "settings_test_util.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

using settings_test::mode_of;
using settings_test::read_file;
using settings_test::TempDir;
using settings_test::write_file;

Settings known_settings() {
    Settings s;
    s.profiles = {{"a1b2c3d4", "Home", "http://10.0.0.5:8000", "secret \"quoted\""},
                  {"e5f6a7b8", "Work", "https://brain.example.com", ""}};
    s.activeProfile = "a1b2c3d4";
    s.computerId = "0123456789abcdef0123456789abcdef";
    s.computerName = "Ana's laptop";
    s.sharing = true;
    s.driverPath = "/opt/cua/driver";
    return s;
}

const char* const kKnownText = R"({
  "profiles": [
    {
      "id": "a1b2c3d4",
      "name": "Home",
      "url": "http://10.0.0.5:8000",
      "token": "secret \"quoted\""
    },
    {
      "id": "e5f6a7b8",
      "name": "Work",
      "url": "https://brain.example.com",
      "token": ""
    }
  ],
  "activeProfile": "a1b2c3d4",
  "computerId": "0123456789abcdef0123456789abcdef",
  "computerName": "Ana's laptop",
  "sharing": true,
  "shareOnLaunch": true,
  "askFirst": true,
  "launchAtLogin": false,
  "startHidden": false,
  "quickAskHotkey": "CommandOrControl+Shift+Space",
  "stopHotkey": "CommandOrControl+Shift+Escape",
  "notifications": true,
  "driverPath": "/opt/cua/driver",
  "voice": false,
  "voiceOnLaunch": true,
  "voiceRepo": null
})";

TEST(SettingsWriter, ExactLayout) {
    TempDir dir;
    SettingsStore store(dir / "settings.json", known_settings());
    save_settings(store);
    EXPECT_EQ(read_file(dir / "settings.json"), std::string(kKnownText));
    EXPECT_EQ(settings_text(known_settings()), kKnownText);
}

TEST(SettingsWriter, FirstRunLayout) {
    Settings s;
    s.computerId = "00000000000000000000000000000000";
    s.computerName = "box";
    EXPECT_EQ(settings_text(s), R"({
  "profiles": [],
  "activeProfile": null,
  "computerId": "00000000000000000000000000000000",
  "computerName": "box",
  "sharing": false,
  "shareOnLaunch": true,
  "askFirst": true,
  "launchAtLogin": false,
  "startHidden": false,
  "quickAskHotkey": "CommandOrControl+Shift+Space",
  "stopHotkey": "CommandOrControl+Shift+Escape",
  "notifications": true,
  "driverPath": null,
  "voice": false,
  "voiceOnLaunch": true,
  "voiceRepo": null
})");
}

TEST(SettingsWriter, SixteenKeysInOrderAndProfileFieldsInOrder) {
    ordered_json j = settings_json(known_settings());
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"profiles", "activeProfile", "computerId", "computerName", "sharing",
                                              "shareOnLaunch", "askFirst", "launchAtLogin", "startHidden",
                                              "quickAskHotkey", "stopHotkey", "notifications", "driverPath", "voice",
                                              "voiceOnLaunch", "voiceRepo"}));
    ordered_json p = profile_json({"i", "n", "u", "t"});
    EXPECT_EQ(p.dump(), R"({"id":"i","name":"n","url":"u","token":"t"})");
}

TEST(SettingsWriter, DefaultSettingsRoundTrip) {
    TempDir dir;
    Settings d = default_settings();
    EXPECT_TRUE(settings_test::is_hex32(d.computerId));
    EXPECT_FALSE(d.computerName.empty());
    EXPECT_NE(default_settings().computerId, d.computerId);
    SettingsStore store(dir / "settings.json", d);
    save_settings(store);
    std::string text = read_file(dir / "settings.json").value_or("");
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.find("\"profiles\": [],"), std::string::npos);
    SettingsParse r = parse_settings(text);
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_EQ(*r.settings, d);
}

TEST(SettingsWriter, FileIs0600AndNoTmpIsLeft) {
    TempDir dir;
    write_file(dir / "settings.json", "old");
    std::filesystem::permissions(dir / "settings.json", std::filesystem::perms(0644));
    // A stale temporary file that others could read gets its mode reset before it is written.
    write_file(dir / "settings.json.tmp", std::string(10000, 'z'));
    std::filesystem::permissions(dir / "settings.json.tmp", std::filesystem::perms(0666));
    SettingsStore store(dir / "settings.json", known_settings());
    save_settings(store);
    EXPECT_EQ(mode_of(dir / "settings.json"), 0600);
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));
    EXPECT_EQ(read_file(dir / "settings.json"), std::string(kKnownText));
}

TEST(SettingsWriter, CreatesMissingFolders0700) {
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    std::filesystem::path file = dir.path() / "a" / "b" / "com.orvel.agent" / "settings.json";
    SettingsStore store(file, known_settings());
    save_settings(store);
    EXPECT_EQ(read_file(file), std::string(kKnownText));
    EXPECT_EQ(mode_of(dir.path() / "a"), 0700);
    EXPECT_EQ(mode_of(dir.path() / "a" / "b"), 0700);
    EXPECT_EQ(mode_of(dir.path() / "a" / "b" / "com.orvel.agent"), 0700);
    EXPECT_EQ(mode_of(dir.path()), 0755);  // an existing folder keeps its mode
    EXPECT_EQ(mode_of(file), 0600);
}

TEST(SettingsWriter, InvalidUtf8IsReplaced) {
    TempDir dir;
    Settings s = known_settings();
    s.computerName = "caf\xe9";
    SettingsStore store(dir / "settings.json", s);
    save_settings(store);
    std::string text = read_file(dir / "settings.json").value_or("");
    EXPECT_TRUE(is_valid_utf8(text));
    SettingsParse r = parse_settings(text);
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_EQ(r.settings->computerName, "caf\xef\xbf\xbd");
    // The in-memory settings are left as they are.
    EXPECT_EQ(store.snapshot().computerName, "caf\xe9");
}

TEST(SettingsWriter, FailedWriteLeavesTheOldFile) {
    TempDir dir;
    write_file(dir / "settings.json", "old");
    std::filesystem::create_directory(dir / "settings.json.tmp");  // cannot be opened for writing
    SettingsStore store(dir / "settings.json", known_settings());
    save_settings(store);
    EXPECT_EQ(read_file(dir / "settings.json"), "old");
}

TEST(SettingsWriter, TmpNeverFollowsASymbolicLink) {
    TempDir dir;
    write_file(dir / "settings.json", "old");
    write_file(dir / "elsewhere", "keep");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "settings.json.tmp");
    SettingsStore store(dir / "settings.json", known_settings());
    save_settings(store);
    EXPECT_EQ(read_file(dir / "elsewhere"), "keep");
    EXPECT_EQ(read_file(dir / "settings.json"), "old");
}

TEST(SettingsWriter, FailedRenameLeavesTheTmp) {
    TempDir dir;
    std::filesystem::create_directories(dir / "settings.json" / "occupied");
    SettingsStore store(dir / "settings.json", known_settings());
    save_settings(store);  // no exception, no output
    EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.json"));
    EXPECT_EQ(read_file(dir / "settings.json.tmp"), std::string(kKnownText));
    EXPECT_EQ(mode_of(dir / "settings.json.tmp"), 0600);
}

TEST(SettingsWriter, UnwritableFolderIsSilent) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores permission bits";
    TempDir dir;
    std::filesystem::create_directory(dir / "ro");
    std::filesystem::permissions(dir / "ro", std::filesystem::perms(0500));
    SettingsStore store(dir / "ro" / "sub" / "settings.json", known_settings());
    save_settings(store);
    EXPECT_FALSE(std::filesystem::exists(dir / "ro" / "sub"));
    std::filesystem::permissions(dir / "ro", std::filesystem::perms(0700));
}

TEST(SettingsWriter, ConcurrentSavesLeaveOneCompleteSnapshot) {
    TempDir dir;
    Settings initial = known_settings();
    SettingsStore store(dir / "settings.json", initial);
    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    std::vector<std::vector<Settings>> taken(kThreads);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) {
                Settings after = store.update([&](Settings& s) {
                    s.computerName = "thread " + std::to_string(t) + " round " + std::to_string(r);
                    s.sharing = !s.sharing;
                    s.profiles.push_back({std::to_string(t), "n", "https://x.example", std::string(r * 10, 'k')});
                    if (s.profiles.size() > 6) s.profiles.erase(s.profiles.begin());
                });
                taken[t].push_back(after);
                save_settings(store);
                (void)settings_snapshot(store);
            }
        });
    }
    go = true;
    for (auto& th : threads) th.join();

    std::string text = read_file(dir / "settings.json").value_or("");
    SettingsParse r = parse_settings(text);
    ASSERT_TRUE(r.settings) << r.error;
    bool found = false;
    for (const auto& list : taken)
        for (const Settings& s : list) found = found || (s == *r.settings);
    EXPECT_TRUE(found);
    // Each save takes its snapshot inside the process-wide save lock, so the last one carries
    // the final state.
    EXPECT_EQ(*r.settings, store.snapshot());
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));
}

TEST(SettingsStore, UpdateReturnsTheChangedCopy) {
    SettingsStore store("/nonexistent/settings.json", known_settings());
    EXPECT_EQ(store.path(), std::filesystem::path("/nonexistent/settings.json"));
    Settings after = store.update([](Settings& s) { s.voice = true; });
    EXPECT_TRUE(after.voice);
    EXPECT_TRUE(store.snapshot().voice);
    EXPECT_EQ(settings_snapshot(store), after);
}

}  // namespace
}  // namespace orvel
