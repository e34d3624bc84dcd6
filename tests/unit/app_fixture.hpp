#pragma once
// An application on the fake shell with its data folder in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <thread>

#include "common/runtime.hpp"
#include "app/app.hpp"
#include "lib/app_upcalls.hpp"
#include "lib/commands.hpp"
#include "lib/lifecycle.hpp"
#include "lib/tray.hpp"
#include "lib/windows.hpp"
#include "shell/fake/fake_shell.hpp"

namespace orvel::testing_app {

// Polls until `done` holds; false when the time runs out. The default limit is far above
// what a quiet machine needs: a sanitizer build on a busy core's share is many times slower.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "orvel-app-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        data_dir = root / "data" / "com.orvel.agent";
    }

    void TearDown() override {
        stop_app();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Start-up refreshes the status more than once, the last after its voice check has run a
    // process: true once no refresh is pending and nothing has reached the shell for `still`.
    bool settle_start_up(std::chrono::milliseconds still = std::chrono::milliseconds(500)) {
        if (!shell->wait_for_events("voice:status", 1, std::chrono::seconds(5))) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto still_since = std::chrono::steady_clock::now();
        std::size_t seen = 0;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (now > deadline) return false;
            const std::size_t moved = shell->events().size() + shell->calls().size();
            if (app->STATUS_REFRESH_PENDING.load() || moved != seen) {
                seen = moved;
                still_since = now;
            } else if (now - still_since > still) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Ends the application but keeps its data folder, for a second start.
    void stop_app() {
        // Stop the tasks before what they point at goes; the state's async locks need
        // the io_context until they are gone.
        if (runtime) runtime->stop();
        app.reset();
        runtime.reset();
        shell.reset();
    }

    // Builds the application; `args` is the command line without the program path.
    void make_app(std::vector<std::string> args = {}, std::chrono::milliseconds refresh = std::chrono::milliseconds(100)) {
        shell = std::make_unique<FakeShell>();
        runtime = std::make_unique<Runtime>(2, 2);
        AppConfig config;
        config.data_dir = data_dir;
        config.args = {"orvel-agent"};
        config.args.insert(config.args.end(), args.begin(), args.end());
        config.status_refresh_delay = refresh;
        config.permission_watch_interval = std::chrono::hours(1);
        config.link_timings = link_timings;
        config.events_retry = events_retry;
        config.events_silence_limit = events_silence_limit;
        config.consent_limit = consent_limit;
        config.voice = voice_setup;
        app = std::make_unique<App>(*shell, *runtime, config);
        install_upcalls(*app);
        shell->on_command([a = app.get()](CommandCall call) { invoke_handler(*a, std::move(call)); });
        shell->on_tray_menu_event(
            [a = app.get()](const std::string& id, EventTime time) { on_tray_menu_event(*a, id, time); });
        shell->on_window_event(
            [a = app.get()](const std::string& label, WindowEventKind e) { return on_window_event(*a, label, e); });
    }

    // Runs setup on the shell's main thread, as the event loop would.
    Status run_setup() {
        Status result = Err{"not run"};
        shell->run_on_main([&] { result = setup(*app); });
        return result;
    }

    std::string settings_text() {
        std::ifstream in(data_dir / "settings.json", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void write_settings(const std::string& text) {
        std::filesystem::create_directories(data_dir);
        std::ofstream(data_dir / "settings.json", std::ios::binary) << text;
    }

    std::filesystem::path root, data_dir;
    LinkTimings link_timings;  // what make_app gives the application
    std::chrono::milliseconds events_retry{5'000};
    std::chrono::milliseconds events_silence_limit{BRAIN_SILENCE_LIMIT};
    std::chrono::milliseconds consent_limit{55'000};
    VoiceSetup voice_setup;
    std::unique_ptr<FakeShell> shell;
    std::unique_ptr<Runtime> runtime;
    std::unique_ptr<App> app;
};

}  // namespace orvel::testing_app
