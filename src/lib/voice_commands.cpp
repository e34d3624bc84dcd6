// Bodies of the voice page commands.
#include "common/text.hpp"
#include "app/app.hpp"
#include "lib/command_bodies.hpp"
#include "lib/connection_ops.hpp"
#include "lib/status.hpp"
#include "store/settings.hpp"
#include "voice/voice_state.hpp"

namespace orvel {

void store_voice_switch(App& app, bool on) {
    AppState& state = app.state();
    state.store->update([on](Settings& s) { s.voice = on; });
    save_settings(*state.store);
}

boost::asio::awaitable<Result<ordered_json>> voice_set_enabled(App& app, json args) {
    store_voice_switch(app, args["on"].get<bool>());
    co_await apply_voice(app);
    co_return ordered_json(voice_status_json(app));
}

boost::asio::awaitable<Result<ordered_json>> voice_set_options(App& app, json args) {
    AppState& state = app.state();
    const json& given = args["options"];
    std::optional<std::string> repo;
    if (auto it = given.find("repo"); it != given.end()) repo = trim(it->get<std::string>());
    state.store->update([&](Settings& s) {
        if (auto it = given.find("onLaunch"); it != given.end()) s.voiceOnLaunch = it->get<bool>();
        // A blank folder clears the setting, so that the usual places are searched again.
        if (repo) s.voiceRepo = repo->empty() ? std::nullopt : repo;
    });
    save_settings(*state.store);
    // The client restarts from the new folder, even when it is the same one.
    if (repo) co_await apply_voice(app);
    request_status_refresh(app);
    co_return ordered_json(voice_status_json(app));
}

}  // namespace orvel
