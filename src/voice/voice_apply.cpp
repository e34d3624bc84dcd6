// Starting the voice client to match the settings, and noticing when it ends.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <cstdio>

#include "common/platform.hpp"
#include "app/app.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"
#include "voice/voice_output.hpp"
#include "voice/voice_state.hpp"

namespace orvel {
namespace {

namespace asio = boost::asio;

std::string outside_copy_text() {
    return std::string("Qev's voice is already running on ") + PLATFORM.this_computer +
           " outside the app (stop that one first, so two don't answer)";
}

std::string not_found_text() {
    return std::string("The Qev voice code wasn't found on ") + PLATFORM.this_computer +
           " (qev/mac_client with its .venv)";
}

proc::Command client_command(const std::filesystem::path& repo, const Settings& settings, const Profile& profile,
                             const VoiceSetup& setup) {
    // Absolute, because the child enters the folder before its program is looked up.
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(repo, ec);
    if (ec) folder = repo;
    proc::Command cmd;
    cmd.program = (folder / ".venv/bin/python").string();
    cmd.args = {"-u", "-m", "mac_client.client"};
    cmd.cwd = repo;
    cmd.env_set = setup.child_env;
    cmd.env_set["QEV_BRAIN_URL"] = http_to_ws(profile.url) + "/device";
    cmd.env_set["QEV_API_TOKEN"] = profile.token;
    cmd.env_set["QEV_DEVICE_NAME"] = settings.computerName;
    cmd.in = proc::Stdio::Pipe;
    cmd.out = proc::Stdio::Pipe;
    cmd.err = proc::Stdio::Pipe;
    // It leads a process group of its own, so that whatever it starts ends with it.
    cmd.new_session = true;
    return cmd;
}

asio::posix::stream_descriptor take_stream(const asio::any_io_executor& ex, UniqueFd& fd) {
    asio::posix::stream_descriptor stream(ex);
    if (fd) stream.assign(fd.release());
    return stream;
}

// Every `interval`, looks whether the child in the slot has ended. It watches whichever child
// is there, and ends once the slot is empty.
asio::awaitable<void> voice_exit_watcher(std::weak_ptr<VoiceState> watched, std::chrono::milliseconds interval) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(interval);
        co_await timer.async_wait(asio::use_awaitable);
        std::shared_ptr<VoiceState> voice = watched.lock();
        if (!voice) co_return;
        {
            auto guard = co_await voice->child_lock.lock();
            if (!voice->child) co_return;
            // Looked at unreaped, so that its group can still be ended with it.
            if (!voice->child->process().has_ended()) continue;
            (void)end_voice_group(voice->child->process());
            std::optional<proc::ExitStatus> ended = voice->child->process().try_wait();
            if (!ended) continue;
            voice->child.reset();
            std::lock_guard lock(voice->status_mutex);
            voice->status.running = false;
            voice->status.state = "stopped";
            if (!ended->success()) voice->status.error = "Qev's voice stopped (" + ended->text() + ")";
        }
        voice_changed(*voice);
        co_return;
    }
}

// Starts the client unless one runs already; the failure text otherwise. `run` is this
// apply_voice's number: once a newer run (or the exit) has begun, this one starts nothing.
asio::awaitable<Status> start_voice(std::shared_ptr<VoiceState> voice, Settings settings, Profile profile,
                                    std::uint64_t run) {
    co_await refresh_voice(voice, settings.voiceRepo);
    VoiceClientStatus now = voice_client_status(*voice);
    if (now.running) co_return ok_status();  // another run started one meanwhile
    if (now.external) co_return Err{outside_copy_text()};

    std::optional<std::filesystem::path> repo = find_voice_repo(settings.voiceRepo, voice_lookup_env(voice->setup));
    if (!repo) co_return Err{not_found_text()};

    auto ex = co_await asio::this_coro::executor;
    asio::posix::stream_descriptor out(ex), err(ex);
    {
        // Started and stored under the slot's lock: a stop that follows always finds it.
        auto guard = co_await voice->child_lock.lock();
        if (voice->exiting.load(std::memory_order_acquire) || voice->applies.load() != run) co_return ok_status();
        Result<proc::Child> spawned = proc::spawn(client_command(*repo, settings, profile, voice->setup));
        if (!spawned) co_return Err{"couldn't start Qev's voice: " + spawned.error()};
        out = take_stream(ex, spawned->stdout_fd());
        err = take_stream(ex, spawned->stderr_fd());
        // A child still in the slot is dropped here, and so killed.
        voice->child = std::make_unique<VoiceChild>(std::move(*spawned));
        std::lock_guard lock(voice->status_mutex);
        voice->status.running = true;
        voice->status.error.reset();
        voice->status.state = "starting";
        voice->child_run = run;
    }
    voice_changed(*voice);
    asio::co_spawn(ex, voice_output_reader(std::move(out), voice, profile.token, run), asio::detached);
    asio::co_spawn(ex, voice_output_reader(std::move(err), voice, profile.token, run), asio::detached);
    asio::co_spawn(ex, voice_exit_watcher(voice, voice->setup.exit_watch_interval), asio::detached);
    co_return ok_status();
}

}  // namespace

asio::awaitable<void> apply_voice(App& app) {
    AppState& state = app.state();
    std::shared_ptr<VoiceState> voice = state.voice;
    // Counted before the snapshot, so that a later run never reads older settings.
    const std::uint64_t run = voice->applies.fetch_add(1) + 1;
    Settings settings = settings_snapshot(*state.store);
    co_await stop_voice(voice);

    if (!settings.voice) {
        co_await refresh_voice(voice, settings.voiceRepo);
    } else if (std::optional<Profile> profile = active_profile(*state.store); !profile) {
        std::fputs("voice: no brain chosen\n", stderr);
    } else {
        Status started = co_await start_voice(voice, settings, *profile, run);
        // A failure that a newer run has overtaken is no longer news.
        if (!started && voice->applies.load() == run) {
            co_await refresh_voice(voice, settings.voiceRepo);
            {
                std::lock_guard lock(voice->status_mutex);
                voice->status.error = started.error();
            }
            voice_changed(*voice);
            // Failure texts never carry the access code.
            std::fprintf(stderr, "voice: %s\n", started.error().c_str());
        }
    }
    app.refresh_status();
}

}  // namespace orvel
