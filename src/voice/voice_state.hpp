#pragma once
// The voice client's child process and its status.
#include <boost/asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/async_mutex.hpp"
#include "common/json.hpp"
#include "common/process.hpp"
#include "voice/voice_setup.hpp"

namespace orvel {

class App;

struct VoiceClientStatus {
    bool available = false;
    bool running = false;
    bool external = false;
    std::optional<std::string> repo;
    std::optional<std::string> error;
    std::string state;  // "" until the first change
    std::vector<std::string> log;
};

json voice_client_status_json(const VoiceClientStatus& status);

// The client this application started, leading a process group of its own. Dropping it
// kills the group; its standard input stays open, never written, for as long as it lives.
// Kills the client and everything it started in its process group (SIGKILL); an error text
// when neither could be signalled (the client already reaped).
Status end_voice_group(proc::Child& client);

class VoiceChild {
public:
    explicit VoiceChild(proc::Child child) : child_(std::move(child)) {}
    VoiceChild(const VoiceChild&) = delete;
    VoiceChild& operator=(const VoiceChild&) = delete;
    ~VoiceChild();

    proc::Child& process() { return child_; }

private:
    proc::Child child_;
};

class VoiceState {
public:
    explicit VoiceState(boost::asio::any_io_executor ex, VoiceSetup setup = {})
        : child_lock(ex), setup(std::move(setup)) {}

    // Held while the child is started, stored, killed and awaited; `running` and `state`
    // change with the slot, under this lock, so that no late change undoes a newer one.
    AsyncMutex child_lock;
    std::unique_ptr<VoiceChild> child;
    // Runs of apply_voice so far: a run that is no longer the latest starts nothing.
    std::atomic<std::uint64_t> applies{0};
    // Set once exit begins, before the last stop: no client starts after it.
    std::atomic<bool> exiting{false};
    std::mutex on_change_mutex;
    std::shared_ptr<const std::function<void()>> on_change;
    std::mutex status_mutex;
    VoiceClientStatus status;
    std::uint64_t child_run = 0;  // the run whose child is running; under status_mutex
    const VoiceSetup setup;
};

void set_voice_change_callback(VoiceState& voice, std::shared_ptr<const std::function<void()>> callback);
// Calls the change callback, with no lock of the voice state held.
void voice_changed(VoiceState& voice);
VoiceClientStatus voice_client_status(VoiceState& voice);

// Brings the voice client in line with the settings: it always stops the client first and
// reports failures through the status, never to the caller.
boost::asio::awaitable<void> apply_voice(App& app);
// Kills the client this application started, if any, and waits for it.
boost::asio::awaitable<void> stop_voice(std::shared_ptr<VoiceState> voice);
// Looks again for the client's folder and for a copy running outside the application.
boost::asio::awaitable<void> refresh_voice(std::shared_ptr<VoiceState> voice, std::optional<std::string> configured);

// The folders the client is looked for in, in order.
std::vector<std::filesystem::path> voice_repo_candidates(const std::optional<std::string>& configured,
                                                         const VoiceLookupEnv& env);
// The first candidate holding mac_client/client.py and .venv/bin/python.
std::optional<std::filesystem::path> find_voice_repo(const std::optional<std::string>& configured,
                                                     const VoiceLookupEnv& env);
// QEV_REPO and HOME as they are now.
VoiceLookupEnv process_voice_lookup_env();
// The setup's own lookup, else the process environment.
VoiceLookupEnv voice_lookup_env(const VoiceSetup& setup);

// Whether pgrep's output names a process other than `own`, the client this application started.
bool names_other_process(std::string_view pgrep_output, std::optional<int> own);

}  // namespace orvel
