// computer_install_driver against the download double over HTTPS and the fake install.sh.
#include "driver/installer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <boost/asio/io_context.hpp>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <algorithm>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "common/json.hpp"
#include "common/sha256.hpp"
#include "common/text.hpp"
#include "download_double.hpp"
#include "driver_fixture.hpp"
#include "driver/driver_state.hpp"
#include "relay/relay_state.hpp"
#include "scoped_env.hpp"
#include "store/settings.hpp"
#include "tls_fixture.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_app::AppFixture;
using testing_app::wait_until;

const fs::path kFakeInstaller = fs::path(ORVEL_SOURCE_DIR) / "tests/fakes/cua_installer";

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(InstallerSource, PinnedScriptsAndLoopbackOnlyForTests) {
    const InstallerSource& pinned = pinned_installer();
    EXPECT_EQ(pinned.base, INSTALLER_BASE);
    std::vector<std::string> names;
    for (const auto& s : pinned.scripts) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"install.sh", "_install-rust.sh", "_install-common.sh"}));

    struct Case {
        const char* base;
        bool taken;
    } cases[] = {
        {"https://127.0.0.1:8443/scripts", true}, {"https://127.9.9.9", true},       {"https://[::1]:8443", true},
        {"http://127.0.0.1:8443", false},         {"https://localhost:8443", false}, {"https://10.0.0.1", false},
        {"https://raw.githubusercontent.com/x", false}, {"https://[::ffff:127.0.0.1]", false}, {"not an address", false},
    };
    boost::asio::io_context io;
    for (const Case& c : cases) {
        DriverState driver(io.get_executor(), std::nullopt);
        EXPECT_EQ(driver.use_test_installer({c.base, {}}).ok(), c.taken) << c.base;
        EXPECT_EQ(driver.installer().base, c.taken ? c.base : INSTALLER_BASE) << c.base;
    }
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The application's state built by hand around a driver state whose discovery, installer
// source and children's environment point at the test's own files, with a link whose
// messages are recorded.
class InstallerTest : public AppFixture {
protected:
    static void SetUpTestSuite() {
        pki_ = new test::TestPki();
        cert_ = new test::CertFiles(pki_->issue("downloads", "IP:127.0.0.1"));
    }
    static void TearDownTestSuite() {
        delete cert_;
        delete pki_;
    }

    void SetUp() override {
        AppFixture::SetUp();
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "bin");
        fs::create_directories(scenario());
        trust_.emplace("SSL_CERT_FILE", pki_->ca_cert().string());
        tmpdir_.emplace("TMPDIR", (root / "tmp").string());
        downloads_.emplace(kFakeInstaller, *cert_, root / "answers.json", root / "requests.jsonl");
        std::ofstream(root / "driver.json") << json{{"version", "cua-driver 0.5.0\n"},
                                                    {"permissions", {{"stdout", "Accessibility: granted\n"}}}}
                                                   .dump();
    }

    fs::path scenario() const { return root / "scenario"; }
    fs::path driver_place() const { return root / "bin" / "cua-driver"; }
    void scenario_file(const std::string& name, const std::string& text) {
        std::ofstream(scenario() / name, std::ios::binary) << text;
    }
    // The fake install.sh puts a link to the fake driver where discovery looks.
    void installs_the_driver() { scenario_file("link", kFakeDriver + "\n" + driver_place().string() + "\n"); }
    void answer(const json& answers) { std::ofstream(root / "answers.json") << answers.dump(); }

    // Builds the state; `digests` replaces the scripts' real digests by name.
    void start(bool sharing, const std::map<std::string, std::string>& digests = {}) {
        make_app();
        auto driver = std::make_shared<DriverState>(runtime->executor(), driver_place().string());
        driver->discovery = DiscoveryEnv{.home = (root / "home").string(), .cua_driver_path = std::nullopt, .fixed = {}};
        driver->child_env = {{"CUA_FAKE_INSTALL", scenario().string()},
                             {"CUA_FAKE_SCENARIO", (root / "driver.json").string()}};
        InstallerSource source{downloads_->origin(), {}};
        for (const char* name : {"install.sh", "_install-rust.sh", "_install-common.sh"}) {
            auto it = digests.find(name);
            source.scripts.push_back(
                {name, it != digests.end() ? it->second : *sha256_hex(file_text(kFakeInstaller / name))});
        }
        ASSERT_TRUE(driver->use_test_installer(std::move(source)));
        Settings settings;
        settings.sharing = sharing;
        auto store = std::make_shared<SettingsStore>(data_dir / "settings.json", settings);
        auto relay = std::make_shared<RelayState>(*app, store, driver);
        {
            std::lock_guard lock(relay->link_mutex);
            begin_connection_locked(relay->link, [this](OutgoingMessage m) {
                std::lock_guard sent_lock(sent_mutex_);
                sent_.push_back(parse_json(m.text));
                return true;
            });
        }
        app->register_state(AppState{store, driver, relay, nullptr});
    }

    Result<ordered_json> install() { return shell->call("computer_install_driver", json::object(), "main", 60s); }

    DriverStatus status() { return driver_status(*app->state().driver); }
    // The driver log without the times.
    std::vector<std::string> log() {
        std::vector<std::string> lines;
        for (const auto& line : driver_log_tail(*app->state().driver)) lines.push_back(line.substr(10));
        return lines;
    }
    std::vector<json> sent() {
        std::lock_guard lock(sent_mutex_);
        return sent_;
    }
    std::vector<std::string> requested() {
        std::vector<std::string> paths;
        std::ifstream in(root / "requests.jsonl");
        for (std::string line; std::getline(in, line);) paths.push_back(parse_json(line)["path"]);
        return paths;
    }
    // The work folders left behind, each with the files in it.
    std::map<std::string, std::vector<std::string>> work_folders() {
        std::map<std::string, std::vector<std::string>> folders;
        for (const auto& folder : fs::directory_iterator(root / "tmp")) {
            auto& files = folders[folder.path().filename().string()];
            for (const auto& f : fs::directory_iterator(folder.path())) files.push_back(f.path().filename().string());
            std::sort(files.begin(), files.end());
        }
        return folders;
    }
    std::vector<std::string> runs() {
        std::vector<std::string> lines;
        std::ifstream in(scenario() / "runs");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static inline test::TestPki* pki_ = nullptr;
    static inline test::CertFiles* cert_ = nullptr;
    std::optional<test::ScopedEnv> trust_, tmpdir_;
    std::optional<test::DownloadDouble> downloads_;
    std::mutex sent_mutex_;
    std::vector<json> sent_;
};

const std::string kDownloading = "Downloading the Cua Driver installer from GitHub (trycua/cua)…";
const std::string kRunning = "Running the installer…";
const std::string kTelemetry =
    "Cua collects content-free usage telemetry by default; turn it off with `cua-driver telemetry disable`.";

TEST_F(InstallerTest, InstallsLogsEveryLineAndStartsTheSessionWhenSharing) {
    installs_the_driver();
    scenario_file("out", "first line\n\nthird \xff line\r\nno line feed at the end");
    start(true);

    auto answer = install();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());

    std::vector<std::string> lines = log();
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
              (std::vector<std::string>{
                  kDownloading, kRunning, "first line", "", "third \xef\xbf\xbd line", "no line feed at the end",
                  "Cua Driver 0.5.0 installed.",
                  kTelemetry}));
    EXPECT_TRUE(starts_with(lines[8], "Cua Driver running (")) << lines[8];

    DriverStatus s = status();
    EXPECT_TRUE(s.installed);
    EXPECT_EQ(s.version, "0.5.0");
    EXPECT_FALSE(s.installing);
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_TRUE(s.running);
    EXPECT_EQ(driver_permissions(*app->state().driver).accessibility, "granted");

    // The scripts came in order, and install.sh ran in its private folder, now gone.
    EXPECT_EQ(requested(), (std::vector<std::string>{"/install.sh", "/_install-rust.sh", "/_install-common.sh"}));
    std::vector<std::string> run = runs();
    ASSERT_EQ(run.size(), 9u);
    std::smatch folder;
    ASSERT_TRUE(std::regex_match(run[1], folder, std::regex("cwd: (.*/cua-driver-install-[0-9a-f]{32})"))) << run[1];
    EXPECT_EQ(fs::path(folder[1].str()).parent_path(), root / "tmp");
    EXPECT_EQ(run[0], "args: " + folder[1].str() + "/install.sh --no-connect --no-test");
    EXPECT_EQ(std::vector<std::string>(run.begin() + 2, run.end()),
              (std::vector<std::string>{"files: _install-common.sh _install-rust.sh install.sh ",
                                        "modes: 700 600 600 600 ", "CUA_DRIVER_NO_CONNECT=1", "CUA_DRIVER_NO_TEST=1",
                                        "CI=1", "CUA_DRIVER_RS_VERSION=0.21.0", "helpers: common rust"}));
    EXPECT_TRUE(work_folders().empty());

    // The brain hears of it once.
    std::vector<json> messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["type"], "status");
    EXPECT_EQ(messages[0]["driver"]["installed"], true);
}

TEST_F(InstallerTest, AFailedDownloadKeepsTheFolderAndRunsNothing) {
    answer({{"/_install-rust.sh", {{"status", 404}}}});
    start(true);

    auto answer = install();
    ASSERT_FALSE(answer);
    const std::string why = "couldn't download _install-rust.sh (404 Not Found)";
    EXPECT_EQ(answer.error(), why);
    EXPECT_EQ(log(), (std::vector<std::string>{kDownloading, "Install failed: " + why}));
    DriverStatus s = status();
    EXPECT_EQ(s.error, "Install failed: " + why);
    EXPECT_FALSE(s.installing);
    EXPECT_FALSE(s.running);
    auto folders = work_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders.begin()->second, std::vector<std::string>{"install.sh"});
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(InstallerTest, AScriptThatDoesNotMatchItsDigestIsNeverRun) {
    installs_the_driver();
    start(false, {{"_install-common.sh", std::string(64, '0')}});

    auto answer = install();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "couldn't verify _install-common.sh (checksum mismatch)");
    EXPECT_EQ(log().back(), "Install failed: couldn't verify _install-common.sh (checksum mismatch)");
    EXPECT_TRUE(runs().empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(driver_place())));
    auto folders = work_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders.begin()->second, (std::vector<std::string>{"_install-rust.sh", "install.sh"}));
}

TEST_F(InstallerTest, AFailingInstallerIsReportedWithItsStatusAndItsErrorOutput) {
    scenario_file("err", "error: no compiler\nerror: giving up\n");
    scenario_file("exit", "1");
    start(true);

    auto answer = install();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "the installer exited with exit status: 1");
    EXPECT_EQ(log(), (std::vector<std::string>{kDownloading, kRunning, "error: no compiler", "error: giving up",
                                               "Install failed: the installer exited with exit status: 1"}));
    EXPECT_EQ(status().error, "Install failed: the installer exited with exit status: 1");
    EXPECT_FALSE(status().installing);
    EXPECT_EQ(runs().size(), 9u);
    EXPECT_TRUE(work_folders().empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(InstallerTest, SuccessWithoutADriverFailsAndLongLinesArriveInPieces) {
    // One line far longer than the limit, of two-byte characters: split, never inside one.
    std::string long_line;
    for (int i = 0; i < 25'000; ++i) long_line += "é";
    scenario_file("out", long_line + "\nafter\n");
    start(false);

    auto answer = install();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "the installer finished but cua-driver wasn't found");
    EXPECT_FALSE(status().installed);
    std::vector<std::string> lines = log();
    EXPECT_EQ(lines.back(), "Install failed: the installer finished but cua-driver wasn't found");
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[lines.size() - 2], "after");
    std::string joined;
    for (std::size_t i = 2; i + 2 < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), INSTALLER_LINE_LIMIT);
        EXPECT_TRUE(is_valid_utf8(lines[i]));
        joined += lines[i];
    }
    EXPECT_GT(lines.size(), 5u);
    EXPECT_EQ(joined, long_line);
}

TEST_F(InstallerTest, ASecondCallDuringARunAnswersAtOnceAndStartsNoSecondRun) {
    installs_the_driver();
    scenario_file("out", "building\n");
    scenario_file("hold", "");
    start(false);

    auto first = std::async(std::launch::async, [this] { return install(); });
    // Whatever happens below, the held installer ends before the test waits for it.
    struct Release {
        fs::path file;
        ~Release() { std::ofstream(file) << ""; }
    } release{scenario() / "release"};
    ASSERT_TRUE(wait_until([&] { return fs::exists(scenario() / "started"); }, 30s));
    // Output reaches the log while the installer still runs.
    ASSERT_TRUE(wait_until([&] { return log().back() == "building"; }, 30s));
    EXPECT_TRUE(status().installing);

    auto second = install();
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(second->is_null());
    EXPECT_TRUE(status().installing);
    EXPECT_EQ(sent().size(), 1u);

    std::ofstream(release.file) << "";
    auto answer = first.get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_FALSE(status().installing);
    EXPECT_TRUE(status().installed);
    EXPECT_FALSE(status().running);  // sharing was off
    EXPECT_EQ(runs().size(), 9u);  // one run
    EXPECT_EQ(requested().size(), 3u);
    EXPECT_EQ(sent().size(), 2u);
}

}  // namespace
}  // namespace orvel
