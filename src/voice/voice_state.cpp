#include "voice/voice_state.hpp"

namespace orvel {

json voice_client_status_json(const VoiceClientStatus& s) {
    return json{{"available", s.available},
                {"error", s.error ? json(*s.error) : json(nullptr)},
                {"external", s.external},
                {"log", s.log},
                {"repo", s.repo ? json(*s.repo) : json(nullptr)},
                {"running", s.running},
                {"state", s.state}};
}

void set_voice_change_callback(VoiceState& voice, std::shared_ptr<const std::function<void()>> callback) {
    std::lock_guard lock(voice.on_change_mutex);
    voice.on_change = std::move(callback);
}

void voice_changed(VoiceState& voice) {
    std::shared_ptr<const std::function<void()>> callback;
    {
        std::lock_guard lock(voice.on_change_mutex);
        callback = voice.on_change;
    }
    if (callback) (*callback)();
}

VoiceClientStatus voice_client_status(VoiceState& voice) {
    std::lock_guard lock(voice.status_mutex);
    return voice.status;
}

// Supervision of the voice client comes with voice support; until then there is nothing to run.
boost::asio::awaitable<void> apply_voice(App&) { co_return; }

boost::asio::awaitable<void> stop_voice(std::shared_ptr<VoiceState>) { co_return; }

}  // namespace orvel
