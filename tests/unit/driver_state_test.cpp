#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/json.hpp"
#include "driver/driver_state.hpp"
#include "driver_fixture.hpp"

extern char** environ;

namespace orvel {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;


struct Scratch {
    fs::path path;
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "orvel-driver-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~Scratch() { fs::remove_all(path); }
    std::string file(const std::string& rel, const std::string& content = "") const {
        fs::path p = path / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content;
        return p.string();
    }
    std::string at(const std::string& rel) const { return (path / rel).string(); }
};

template <class T>
T run(asio::awaitable<T> task) {
    asio::io_context io;
    auto done = asio::co_spawn(io, std::move(task), asio::use_future);
    io.run();
    return done.get();
}

std::multiset<std::string> environment_now() {
    std::multiset<std::string> vars;
    for (char** e = environ; *e; ++e) vars.insert(*e);
    return vars;
}

// ---- permission_state and the probe's text ----

TEST(PermissionState, FirstLineNamingTheKeyDecides) {
    struct Case {
        const char* text;
        const char* key;
        const char* want;
    };
    const Case cases[] = {
        {"accessibility: ✅ granted\nscreen recording: ❌ not granted\n", "accessibility", "granted"},
        {"accessibility: ✅ granted\nscreen recording: ❌ not granted\n", "screen recording", "missing"},
        {"screen recording: not granted", "screen recording", "missing"},
        {"accessibility: on", "accessibility", "granted"},
        {"accessibility: off", "accessibility", "missing"},
        {"accessibility: denied", "accessibility", "missing"},
        {"accessibility: missing", "accessibility", "missing"},
        {"accessibility ❌", "accessibility", "missing"},
        {"accessibility ✅", "accessibility", "granted"},
        // " off" is tested before " on": a line holding both is missing.
        {"accessibility: on (was off)", "accessibility", "missing"},
        // "on" inside a word is not " on".
        {"accessibility:on", "accessibility", "unknown"},
        {"accessibility", "accessibility", "unknown"},
        {"screen recording: granted", "accessibility", "unknown"},
        {"", "accessibility", "unknown"},
        {"accessibility (see below)\naccessibility: granted", "accessibility", "unknown"},
        {"header\r\naccessibility: granted\r\n", "accessibility", "granted"},
        // The carriage return is dropped, so the line ends in " off" either way.
        {"accessibility: granted\r\nscreen recording: off\r\n", "screen recording", "missing"},
        {"\n\naccessibility: granted", "accessibility", "granted"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(permission_state(c.text, c.key), c.want) << "text: " << c.text << " key: " << c.key;
}

TEST(PermissionState, OutputIsLowerCasedAndStreamsAreJoinedByLine) {
    struct Case {
        const char* out;
        const char* err;
        const char* accessibility;
        const char* screen;
    };
    const Case cases[] = {
        {"Accessibility: ✅ granted\nScreen Recording: ❌ not granted\n", "", "granted", "missing"},
        {"ACCESSIBILITY: GRANTED\r\nSCREEN RECORDING: DENIED\r\n", "", "granted", "missing"},
        {"accessibility: granted\n", "Screen Recording: off\n", "granted", "missing"},
        // stdout first: its line naming the key decides over stderr's.
        {"accessibility: granted\n", "accessibility: denied\n", "granted", "unknown"},
        // A stdout without a final line feed does not run into stderr's first line.
        {"accessibility: granted", "screen recording: denied", "granted", "missing"},
        {"", "", "unknown", "unknown"},
        {"\xff\xfe garbage", "ACCESSIBILITY \xe2\x9c\x85", "granted", "unknown"},
    };
    for (const auto& c : cases) {
        Permissions p = permissions_from_output(c.out, c.err);
        EXPECT_EQ(p.accessibility, c.accessibility) << c.out << " | " << c.err;
        EXPECT_EQ(p.screen, c.screen) << c.out << " | " << c.err;
    }
}

TEST(LowerText, UsesUnicodeCaseMappingsAndLeavesMarkersAlone) {
    const std::pair<const char*, const char*> cases[] = {
        {"Screen RECORDING", "screen recording"},
        {"ÉCRAN À", "écran à"},
        {"ΑΒΓ", "αβγ"},
        {"ДОСТУП", "доступ"},
        {"✅ ❌", "✅ ❌"},
        {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},  // Deseret: four-byte letters
        {"A\xffZ", "a\xef\xbf\xbdz"},                // invalid byte replaced
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(lower_text(in), want) << in;
}

// ---- time of day ----

TEST(UtcOffset, ParsesDateOutput) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"-0430\n", -16200}, {"+0545\n", 20700}, {"+0000", 0},    {"+0100", 3600}, {"0200", 7200},
        {"--0100", -3600},   {" -0130 ", -5400}, {"", 0},         {"+01a0", 0},    {"abcd", 0},
        {"+100", 0},         {"+01000", 0},      {"-", 0},        {"+0\xd9\xa1""00", 0},  // Arabic-Indic digit
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_utc_offset(text), want) << "'" << text << "'";
}

TEST(UtcOffset, IsTheSameOnEveryCall) {
    std::int64_t first = utc_offset();
    EXPECT_EQ(utc_offset(), first);
    EXPECT_LT(std::abs(first), 24 * 3600);
}

TEST(LocalTime, WrapsAroundMidnight) {
    constexpr std::int64_t day = 86400;
    struct Case {
        std::int64_t unix_seconds, offset;
        const char* want;
    };
    const Case cases[] = {
        {1000 * day + 23 * 3600 + 30 * 60, 3600, "00:30:00"},
        {1000 * day + 30 * 60, -3600, "23:30:00"},
        {0, -1, "23:59:59"},
        {-500, 0, "00:00:00"},  // a clock before 1970 reads as 0
        {1000 * day + 9 * 3600 + 5 * 60 + 7, 0, "09:05:07"},
        {1000 * day, 5 * 3600 + 45 * 60, "05:45:00"},
        {day - 1, 0, "23:59:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_of_day_text(c.unix_seconds, c.offset), c.want) << c.unix_seconds << " " << c.offset;
}

// ---- the log ----

TEST(DriverLog, KeepsThreeHundredLinesAndTailsOneHundredTwenty) {
    asio::io_context io;
    DriverState driver(io.get_executor(), std::nullopt);
    std::atomic<int> changes = 0;
    std::atomic<bool> called_with_lock_held = false;
    set_change_callback(driver, std::make_shared<const std::function<void()>>([&] {
                            ++changes;
                            if (driver.inner_mutex.try_lock())
                                driver.inner_mutex.unlock();
                            else
                                called_with_lock_held = true;
                        }));

    for (int i = 1; i <= 301; ++i) (i % 2 ? driver_log : install_log)(driver, "line " + std::to_string(i));

    EXPECT_EQ(changes, 301);
    EXPECT_FALSE(called_with_lock_held);
    std::vector<std::string> log;
    {
        std::lock_guard lock(driver.inner_mutex);
        log = driver.inner.log;
    }
    ASSERT_EQ(log.size(), 300u);
    EXPECT_EQ(log.front().substr(10), "line 2");
    EXPECT_EQ(log.back().substr(10), "line 301");
    auto tail = driver_log_tail(driver);
    ASSERT_EQ(tail.size(), 120u);
    EXPECT_EQ(tail.front().substr(10), "line 182");
    EXPECT_EQ(tail.back(), log.back());
}

TEST(DriverLog, LineIsTimeTwoSpacesAndTheTextUnchanged) {
    asio::io_context io;
    DriverState driver(io.get_executor(), std::nullopt);
    driver_changed(driver);  // no callback: nothing happens
    const std::string text = "  padded\ttext with ✅ and a long tail " + std::string(2000, 'x') + "  ";
    driver_log(driver, text);
    auto tail = driver_log_tail(driver);
    ASSERT_EQ(tail.size(), 1u);
    const std::string& line = tail[0];
    ASSERT_EQ(line.size(), 10 + text.size());
    for (std::size_t i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[i]))) << line;
    EXPECT_EQ(line[2], ':');
    EXPECT_EQ(line[5], ':');
    EXPECT_EQ(line.substr(8, 2), "  ");
    EXPECT_EQ(line.substr(10), text);
}

// ---- discovery ----

TEST(Discovery, CandidatesInOrder) {
    DiscoveryEnv env{.home = "/home/u", .cua_driver_path = "/env/cua", .fixed = {"/f1", "/f2"}};
    EXPECT_EQ(driver_candidates(std::string("/set/cua"), env),
              (std::vector<std::string>{"/set/cua", "/env/cua", "/home/u/.local/bin/cua-driver", "/f1", "/f2"}));
    EXPECT_EQ(driver_candidates(std::nullopt, DiscoveryEnv{}).size(), 3u);
    EXPECT_EQ(DiscoveryEnv{}.fixed, (std::vector<std::string>{"/opt/homebrew/bin/cua-driver", "/usr/local/bin/cua-driver",
                                                               "/Applications/CuaDriver.app/Contents/MacOS/cua-driver"}));
}

TEST(Discovery, FirstExistingCandidateWins) {
    Scratch dir;
    const std::string setting = dir.file("setting/cua-driver");
    const std::string from_env = dir.file("env/cua-driver");
    const std::string home = dir.at("home");
    const std::string in_home = dir.file("home/.local/bin/cua-driver");
    const std::string fixed = dir.file("fixed/cua-driver");
    const std::string missing = dir.at("nowhere/cua-driver");
    const std::string folder = dir.at("folder");
    fs::create_directories(folder);
    const std::string link = dir.at("link");
    fs::create_symlink(fixed, link);
    const std::string dangling = dir.at("dangling");
    fs::create_symlink(missing, dangling);
    const std::string bad_utf8 = dir.file("bad\xff");
    const std::string empty_home = dir.at("empty-home");
    fs::create_directories(empty_home);

    using Opt = std::optional<std::string>;
    struct Case {
        const char* name;
        Opt setting, cua, home;
        std::vector<std::string> fixed;
        Opt want;
    };
    const Case cases[] = {
        {"the setting wins over everything", setting, from_env, home, {fixed}, setting},
        {"a missing setting falls through", missing, from_env, home, {fixed}, from_env},
        {"an empty setting falls through", std::string(), from_env, home, {fixed}, from_env},
        {"a missing CUA_DRIVER_PATH is skipped", missing, missing, home, {fixed}, in_home},
        {"CUA_DRIVER_PATH that is not UTF-8 is skipped", Opt(), bad_utf8, home, {fixed}, in_home},
        {"HOME with a trailing slash", Opt(), Opt(), home + "/", {fixed}, in_home + ""},
        {"fixed list in order", Opt(), Opt(), empty_home, {missing, fixed, setting}, fixed},
        {"a directory counts", folder, Opt(), Opt(), {}, folder},
        {"a link to a file counts", link, Opt(), Opt(), {}, link},
        {"a dangling link does not", dangling, Opt(), Opt(), {fixed}, fixed},
        {"nothing found", missing, missing, empty_home, {missing}, Opt()},
        {"HOME unset", Opt(), Opt(), Opt(), {}, Opt()},
        {"relative HOME is never used", Opt(), Opt(), std::string("home"), {}, Opt()},
    };
    for (const auto& c : cases) {
        DiscoveryEnv env{.home = c.home, .cua_driver_path = c.cua, .fixed = c.fixed};
        auto found = find_driver_in(c.setting, env);
        EXPECT_EQ(found.has_value(), c.want.has_value()) << c.name;
        if (found && c.want) {
            EXPECT_EQ(fs::path(*found).lexically_normal(), fs::path(*c.want).lexically_normal()) << c.name;
        }
    }
}

TEST(Discovery, RealEnvironmentIsReadAtCallTime) {
    auto env = process_discovery_env();
    const char* home = std::getenv("HOME");
    EXPECT_EQ(env.home.has_value(), home != nullptr);
    if (home) {
        EXPECT_EQ(*env.home, home);
    }
    EXPECT_EQ(env.fixed, fixed_driver_candidates());
}

TEST(Discovery, CommandNeverSearchesPath) {
    asio::io_context io;
    DriverState driver(io.get_executor(), std::nullopt);
    driver.child_env = {{"CUA_FAKE_SCENARIO", "/x.json"}};
    auto bare = driver_command(driver, "cua-driver", {"--version"});
    EXPECT_EQ(bare.program, "./cua-driver");
    EXPECT_EQ(bare.args, std::vector<std::string>{"--version"});
    EXPECT_EQ(bare.env_set, driver.child_env);
    EXPECT_FALSE(bare.env_clear);
    EXPECT_EQ(bare.out, proc::Stdio::Pipe);
    EXPECT_EQ(bare.err, proc::Stdio::Pipe);
    EXPECT_EQ(driver_command(driver, "/opt/x/cua-driver", {}).program, "/opt/x/cua-driver");
    EXPECT_EQ(driver_command(driver, "rel/cua-driver", {}).program, "rel/cua-driver");
}

// ---- the probes ----

TEST(DriverVersion, LastWordOfOutput) {
    using Opt = std::optional<std::string>;
    const std::pair<const char*, Opt> cases[] = {
        {"cua-driver 0.9.1\n", "0.9.1"},
        {"0.9.1", "0.9.1"},
        {"cua-driver 1.0\nbuild abc123\n", "abc123"},
        {"cua-driver\xc2\xa0" "2.0\xe2\x80\x83", "2.0"},  // no-break and em space are white space
        {"cua-driver v\xff", "v\xef\xbf\xbd"},
        {"", Opt()},
        {" \n\t\r\n", Opt()},
    };
    for (const auto& [out, want] : cases) EXPECT_EQ(version_from_output(out), want) << "'" << out << "'";
}

class CheckDriver : public ::testing::Test {
protected:
    Scratch dir;
    asio::io_context io;
    std::shared_ptr<DriverState> driver;
    std::atomic<int> changes = 0;
    std::multiset<std::string> env_before = environment_now();

    void make(std::optional<std::string> driver_path, const json& scenario) {
        driver = std::make_shared<DriverState>(io.get_executor(), std::move(driver_path));
        std::string file = dir.file("scenario.json", scenario.dump());
        driver->child_env = {{"CUA_FAKE_SCENARIO", file}};
        // Nothing outside the test's own files.
        driver->discovery = DiscoveryEnv{.home = dir.at("home"), .cua_driver_path = std::nullopt, .fixed = {}};
        set_change_callback(*driver, std::make_shared<const std::function<void()>>([this] { ++changes; }));
    }
    std::vector<json> recorded() const {
        std::vector<json> calls;
        std::ifstream in(dir.at("argv.log"));
        for (std::string line; std::getline(in, line);) calls.push_back(json::parse(line));
        return calls;
    }
    void TearDown() override { EXPECT_EQ(environment_now(), env_before) << "the test process environment changed"; }
};

TEST_F(CheckDriver, ReadsVersionAndPermissionsFromTheDriver) {
    make(kFakeDriver, {{"version", "cua-driver 0.9.1\n"},
                       {"permissions",
                        {{"stdout", "Accessibility: \u2705 granted\n"}, {"stderr", "Screen Recording: \u274c not granted\n"}}},
                       {"exit", 3},
                       {"record", dir.at("argv.log")}});
    DriverStatus status = run(check_driver(driver));
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.version, "0.9.1");
    EXPECT_EQ(status.path, kFakeDriver);
    Permissions p = driver_permissions(*driver);
    EXPECT_EQ(p.accessibility, "granted");
    EXPECT_EQ(p.screen, "missing");
    EXPECT_EQ(changes, 2);  // after the version, after the permissions
    EXPECT_EQ(recorded(), (std::vector<json>{json::array({"--version"}), json::array({"permissions", "status"})}));
}

TEST_F(CheckDriver, EmptyVersionOutputStillCountsAsInstalled) {
    make(kFakeDriver, {{"version", ""}, {"permissions", {{"stdout", "ACCESSIBILITY: ON\r\nSCREEN RECORDING: OFF\r\n"}}}});
    DriverStatus status = run(check_driver(driver));
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.version, std::nullopt);
    EXPECT_EQ(driver_permissions(*driver).accessibility, "granted");
    EXPECT_EQ(driver_permissions(*driver).screen, "missing");
}

TEST_F(CheckDriver, FoundThroughHomeWhenNoSettingIsGiven) {
    make(std::nullopt, {{"version", "cua-driver 2.0\n"}});
    fs::create_directories(dir.at("home/.local/bin"));
    std::string in_home = dir.at("home/.local/bin/cua-driver");
    fs::create_symlink(kFakeDriver, in_home);
    DriverStatus status = run(check_driver(driver));
    EXPECT_EQ(status.path, in_home);
    EXPECT_EQ(status.version, "2.0");
}

TEST_F(CheckDriver, ProgramThatCannotRunIsInstalledWithoutVersion) {
    make(dir.file("not-executable", "just text"), json::object());
    DriverStatus status = run(check_driver(driver));
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.version, std::nullopt);
    EXPECT_EQ(status.path, dir.at("not-executable"));
    EXPECT_EQ(driver_permissions(*driver).accessibility, "unknown");
    EXPECT_EQ(changes, 1);  // the failed permission probe reports nothing
}

TEST_F(CheckDriver, MissingDriverClearsPresenceOnlyAndProbesNothing) {
    make(dir.at("gone"), {{"record", dir.at("argv.log")}});
    {
        std::lock_guard lock(driver->inner_mutex);
        driver->inner.status = {.installed = true, .version = "1.0", .running = true, .path = "/old",
                                .error = "boom", .installing = true};
        driver->inner.permissions = {"granted", "missing"};
    }
    DriverStatus status = run(check_driver(driver));
    EXPECT_FALSE(status.installed);
    EXPECT_EQ(status.version, std::nullopt);
    EXPECT_EQ(status.path, std::nullopt);
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.error, "boom");
    EXPECT_TRUE(status.installing);
    EXPECT_EQ(driver_permissions(*driver).accessibility, "granted");
    EXPECT_EQ(driver_permissions(*driver).screen, "missing");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(recorded().empty());

    run(probe_permissions(driver));
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace orvel
