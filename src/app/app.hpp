#pragma once
// The application handle: the shell, the runtime, the configuration of this run, once setup
// has registered it the shared state, and the calls by which the subsystems below reach the
// layer above them (src/lib installs those).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/runtime.hpp"
#include "relay/link_timings.hpp"
#include "shell/shell.hpp"
#include "voice/voice_setup.hpp"

namespace orvel {

class SettingsStore;
class DriverState;
class RelayState;
class VoiceState;

struct AppState {
    std::shared_ptr<SettingsStore> store;
    std::shared_ptr<DriverState> driver;
    std::shared_ptr<RelayState> relay;
    std::shared_ptr<VoiceState> voice;
};

struct AppConfig {
    std::filesystem::path data_dir;  // empty when no data folder could be found
    std::vector<std::string> args;   // the command line, program path included
    // Timings are injectable so that tests run fast.
    std::chrono::milliseconds status_refresh_delay{100};
    std::chrono::milliseconds permission_watch_interval{8000};
    LinkTimings link_timings;
    std::chrono::milliseconds events_connect_limit{15'000};
    std::chrono::milliseconds events_retry{5'000};
    std::chrono::milliseconds events_silence_limit{BRAIN_SILENCE_LIMIT};
    // How long a consent question waits for the user before it is answered "no".
    std::chrono::milliseconds consent_limit{55'000};
    VoiceSetup voice;
};

// The hotkeys that work now (registered with the desktop), by their accelerator as in the
// settings; none for one that does not, or whose outcome has not come yet. The pill and the
// tray menu show a hotkey only from here.
struct WorkingHotkeys {
    std::optional<std::string> quick_ask;
    std::optional<std::string> stop;
    bool operator==(const WorkingHotkeys&) const = default;
};

// What the subsystems need from the layer above them, installed by that layer once, before
// setup. Until then each does nothing (answers false).
struct AppUpcalls {
    std::function<void()> refresh_status;        // "computer:status" and "voice:status" to the pages
    std::function<bool()> main_window_in_front;  // the main window shown and focused
};

class App {
public:
    App(Shell& shell, Runtime& runtime, AppConfig config)
        : shell_(shell), runtime_(runtime), config_(std::move(config)) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Shell& shell() { return shell_; }
    Runtime& runtime() { return runtime_; }
    const AppConfig& config() const { return config_; }

    // The shared state; looking it up before setup registered it is a fatal bug.
    AppState& state();
    bool has_state();
    void register_state(AppState state);

    void set_upcalls(AppUpcalls upcalls) { upcalls_ = std::move(upcalls); }
    // Asks for the status events to be sent to the pages; bursts are merged into one.
    void refresh_status() const {
        if (upcalls_.refresh_status) upcalls_.refresh_status();
    }
    bool main_window_in_front() const { return upcalls_.main_window_in_front && upcalls_.main_window_in_front(); }

    WorkingHotkeys working_hotkeys() {
        std::lock_guard lock(hotkeys_mutex_);
        return working_hotkeys_;
    }
    void set_working_hotkeys(WorkingHotkeys hotkeys) {
        std::lock_guard lock(hotkeys_mutex_);
        working_hotkeys_ = std::move(hotkeys);
    }

    // Once the exit path has begun nothing opens a connection to the brain: the link and the
    // events stream neither start nor reconnect.
    void begin_quit() { quitting_.store(true, std::memory_order_seq_cst); }
    bool quitting() const { return quitting_.load(std::memory_order_seq_cst); }

    // Coalesces status refreshes: true while one is waiting to run.
    std::atomic<bool> STATUS_REFRESH_PENDING{false};
    // Generation of the events task; only restart_events_task changes it.
    std::atomic<std::uint64_t> EVENTS_GENERATION{0};

private:
    Shell& shell_;
    Runtime& runtime_;
    const AppConfig config_;
    AppUpcalls upcalls_;
    std::mutex hotkeys_mutex_;
    WorkingHotkeys working_hotkeys_;
    std::mutex state_mutex_;
    std::unique_ptr<AppState> state_;
    std::atomic<bool> quitting_{false};
};

}  // namespace orvel
