// The writer of settings.json (save_settings) and the serialised layout.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/process.hpp"
#include "common/text.hpp"
#include "settings_test_util.hpp"
#include "../tools/settings_sudden_death.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

using settings_test::mode_of;
using settings_test::read_file;
using settings_test::TempDir;
using settings_test::write_file;

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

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
    SettingsStore store(dir / "settings.json", known_settings());
    save_settings(store);
    EXPECT_EQ(mode_of(dir / "settings.json"), 0600);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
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

TEST(SettingsWriter, FailedWriteLeavesTheOldFileAndNoTmp) {
    TempDir dir;
    write_file(dir / "settings.json", "old");
    SettingsStore store(dir / "settings.json", known_settings());
    {
        // A file-size limit fails the write part-way, for root too.
        struct rlimit before {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        small.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        save_settings(store);
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, old_handler);
    }
    EXPECT_EQ(read_file(dir / "settings.json"), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(SettingsWriter, TmpNeverFollowsASymbolicLink) {
    TempDir dir;
    write_file(dir / "settings.json", "old");
    write_file(dir / "elsewhere", "keep");
    // Links planted where a temporary file might be made are never written through.
    std::filesystem::create_symlink(dir / "elsewhere", dir / "settings.json.tmp");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "settings.json.tmp-XXXXXX");
    SettingsStore store(dir / "settings.json", known_settings());
    save_settings(store);
    EXPECT_EQ(read_file(dir / "elsewhere"), "keep");
    EXPECT_EQ(read_file(dir / "settings.json"), std::string(kKnownText));
}

TEST(SettingsWriter, FailedRenameLeavesNoTmp) {
    TempDir dir;
    std::filesystem::create_directories(dir / "settings.json" / "occupied");
    SettingsStore store(dir / "settings.json", known_settings());
    save_settings(store);  // no exception, no output
    EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.json" / "occupied"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

// Two copies of the program saving at once (where no session bus keeps the second out): every
// settings.json either of them leaves is one whole save, never a mix of both.
TEST(SettingsWriter, TwoProcessesSavingAtOnceNeverMix) {
    TempDir dir;
    const std::filesystem::path file = dir / "settings.json";
    std::vector<proc::Child> savers;
    for (const char* first : {"1", "1000001"}) {
        proc::Command cmd{.program = SETTINGS_SAVER, .args = {file.string(), first},
                          .in = proc::Stdio::Null, .out = proc::Stdio::Null};
        Result<proc::Child> child = proc::spawn(cmd);
        ASSERT_TRUE(child) << child.error();
        savers.push_back(std::move(*child));
    }
    int reads = 0, whole = 0;
    std::string failure;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (reads < 300 && failure.empty()) {
        if (std::chrono::steady_clock::now() > give_up) {
            failure = "the savers saved nothing";
            break;
        }
        std::optional<std::string> text = read_file(file);
        if (!text) continue;  // before the first rename
        ++reads;
        SettingsParse parsed = parse_settings(*text);
        if (!parsed.settings) {
            failure = "read " + std::to_string(reads) + ": " + parsed.error;
            break;
        }
        const auto k = std::stoull(parsed.settings->computerName.substr(5));  // "save <k>"
        whole += *parsed.settings == sudden_death::saved_settings(k);
    }
    for (proc::Child& saver : savers) {
        (void)saver.kill(SIGKILL);
        (void)saver.wait();
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(whole, reads);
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
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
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
