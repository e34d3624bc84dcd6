#include "voice/voice_state.hpp"

#include <signal.h>
#include <string.h>

#include <charconv>
#include <cstdint>
#include <limits>

#include "common/text.hpp"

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

Status end_voice_group(proc::Child& client) {
    if (Status group = client.kill_group(SIGKILL)) return group;
    return client.kill(SIGKILL);
}

VoiceChild::~VoiceChild() { (void)end_voice_group(child_); }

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

boost::asio::awaitable<void> stop_voice(std::shared_ptr<VoiceState> voice) {
    {
        // Held across the kill and the wait, so that nobody sees a half-gone child.
        auto guard = co_await voice->child_lock.lock();
        std::unique_ptr<VoiceChild> child = std::move(voice->child);
        if (child && end_voice_group(child->process())) co_await child->process().async_wait();
        child.reset();
        std::lock_guard lock(voice->status_mutex);
        voice->status.running = false;
        voice->status.state = "stopped";
    }
    voice_changed(*voice);
}

bool names_other_process(std::string_view pgrep_output, std::optional<int> own) {
    std::string text = utf8_lossy(pgrep_output);
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string line = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        std::string_view digits = line;
        if (starts_with(digits, "+")) digits.remove_prefix(1);
        std::uint32_t pid = 0;
        auto [at, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (ec != std::errc() || at != digits.data() + digits.size()) continue;
        if (!own || static_cast<std::int64_t>(pid) != *own) return true;
    }
    return false;
}

namespace {

// Outside the coroutine: g++ 12 cannot keep a braced list's array in a coroutine frame.
proc::Command pgrep_command(const VoiceSetup& setup) {
    // Matches what "mac_client.client" matches, but not the command line of a pgrep looking
    // for it: two refreshes at once would otherwise each take the other for an outside copy.
    return {.program = "pgrep",
            .args = {"-f", "[m]ac_client.client"},
            .env_set = setup.child_env,
            .in = proc::Stdio::Null};
}

}  // namespace

boost::asio::awaitable<void> refresh_voice(std::shared_ptr<VoiceState> voice, std::optional<std::string> configured) {
    std::optional<std::filesystem::path> repo = find_voice_repo(configured, voice_lookup_env(voice->setup));

    std::optional<int> own;
    {
        auto guard = co_await voice->child_lock.lock();
        // Not reaped here: the watcher ends the group of a client that has ended.
        if (voice->child && !voice->child->process().has_ended()) own = voice->child->process().pid();
    }

    // pgrep is not limited in time, and how it exits does not matter: only what it printed.
    bool external = false;
    auto found = co_await proc::async_run_capture(pgrep_command(voice->setup));
    if (found) external = names_other_process(found->out, own);

    {
        std::lock_guard lock(voice->status_mutex);
        voice->status.available = repo.has_value();
        voice->status.repo = repo ? std::optional(utf8_lossy(repo->native())) : std::nullopt;
        voice->status.external = external;
    }
    voice_changed(*voice);
}

}  // namespace orvel
