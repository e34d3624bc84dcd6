#pragma once
// What the voice subsystem takes from its surroundings. The defaults are the real ones;
// tests give their own so that they never see the user's folders or processes.
#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace orvel {

// Where the client is looked for after the voiceRepo setting.
struct VoiceLookupEnv {
    std::optional<std::string> qev_repo;  // QEV_REPO; none when unset or not valid UTF-8
    std::optional<std::string> home;      // HOME; none counts as empty
};

inline constexpr std::chrono::milliseconds VOICE_EXIT_WATCH_INTERVAL{2000};

struct VoiceSetup {
    std::chrono::milliseconds exit_watch_interval = VOICE_EXIT_WATCH_INTERVAL;
    // In place of the process environment, when given.
    std::optional<VoiceLookupEnv> lookup;
    // Added to the environment of every child the subsystem starts (the client and pgrep).
    std::map<std::string, std::string> child_env;
};

}  // namespace orvel
