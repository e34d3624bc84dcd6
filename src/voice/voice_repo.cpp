// Where the voice client's checkout is found.
#include <sys/stat.h>

#include <cstdlib>

#include "common/text.hpp"
#include "voice/voice_state.hpp"

namespace orvel {
namespace {

// A file-status query that follows links.
bool stat_ok(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

VoiceLookupEnv process_voice_lookup_env() {
    VoiceLookupEnv env;
    if (const char* repo = std::getenv("QEV_REPO"); repo && is_valid_utf8(repo)) env.qev_repo = repo;
    if (const char* home = std::getenv("HOME")) env.home = home;
    return env;
}

VoiceLookupEnv voice_lookup_env(const VoiceSetup& setup) {
    return setup.lookup ? *setup.lookup : process_voice_lookup_env();
}

std::vector<std::filesystem::path> voice_repo_candidates(const std::optional<std::string>& configured,
                                                         const VoiceLookupEnv& env) {
    // Taken as written: a leading "~" is a folder name here, not the home folder.
    std::vector<std::filesystem::path> candidates;
    if (configured) candidates.emplace_back(*configured);
    if (env.qev_repo) candidates.emplace_back(*env.qev_repo);
    // Without HOME these two are relative to the working folder.
    const std::filesystem::path home = env.home.value_or("");
    candidates.push_back(home / "Developer/home-assistant/qev");
    candidates.push_back(home / "qev");
    return candidates;
}

std::optional<std::filesystem::path> find_voice_repo(const std::optional<std::string>& configured,
                                                     const VoiceLookupEnv& env) {
    for (const auto& candidate : voice_repo_candidates(configured, env)) {
        if (!stat_ok(candidate)) continue;
        if (stat_ok(candidate / "mac_client/client.py") && stat_ok(candidate / ".venv/bin/python")) return candidate;
    }
    return std::nullopt;
}

}  // namespace orvel
