#pragma once
// The voice client's child process and its status.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/async_mutex.hpp"
#include "common/json.hpp"
#include "common/process.hpp"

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

class VoiceState {
public:
    explicit VoiceState(boost::asio::any_io_executor ex) : child_lock(ex) {}

    AsyncMutex child_lock;  // held while the child is started, killed and awaited
    std::optional<proc::Child> child;
    std::mutex on_change_mutex;
    std::shared_ptr<const std::function<void()>> on_change;
    std::mutex status_mutex;
    VoiceClientStatus status;
};

void set_voice_change_callback(VoiceState& voice, std::shared_ptr<const std::function<void()>> callback);
void voice_changed(VoiceState& voice);
VoiceClientStatus voice_client_status(VoiceState& voice);

// Brings the voice client in line with the settings.
boost::asio::awaitable<void> apply_voice(App& app);
boost::asio::awaitable<void> stop_voice(std::shared_ptr<VoiceState> voice);

}  // namespace orvel
