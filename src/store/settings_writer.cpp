// Writing settings.json: the serialised form and save_settings.
#include <mutex>

#include "store/settings.hpp"
#include "store/settings_io.hpp"

namespace orvel {
namespace {

// One save at a time within the process, held from the snapshot to the rename, so that the
// last rename always carries the latest snapshot.
std::mutex& save_mutex() {
    static std::mutex mu;
    return mu;
}

ordered_json optional_text(const std::optional<std::string>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

ordered_json profile_json(const Profile& p) {
    ordered_json j = ordered_json::object();
    j["id"] = p.id;
    j["name"] = p.name;
    j["url"] = p.url;
    j["token"] = p.token;
    return j;
}

ordered_json settings_json(const Settings& s) {
    ordered_json profiles = ordered_json::array();
    for (const Profile& p : s.profiles) profiles.push_back(profile_json(p));
    ordered_json j = ordered_json::object();
    j["profiles"] = std::move(profiles);
    j["activeProfile"] = optional_text(s.activeProfile);
    j["computerId"] = s.computerId;
    j["computerName"] = s.computerName;
    j["sharing"] = s.sharing;
    j["shareOnLaunch"] = s.shareOnLaunch;
    j["askFirst"] = s.askFirst;
    j["launchAtLogin"] = s.launchAtLogin;
    j["startHidden"] = s.startHidden;
    j["quickAskHotkey"] = s.quickAskHotkey;
    j["stopHotkey"] = s.stopHotkey;
    j["notifications"] = s.notifications;
    j["driverPath"] = optional_text(s.driverPath);
    j["voice"] = s.voice;
    j["voiceOnLaunch"] = s.voiceOnLaunch;
    j["voiceRepo"] = optional_text(s.voiceRepo);
    return j;
}

std::string settings_text(const Settings& s) {
    return settings_json(s).dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

void save_settings(SettingsStore& store) {
    try {
        std::lock_guard lock(save_mutex());
        const std::string text = settings_text(store.snapshot());
        const std::filesystem::path& file = store.path();
        store_io::create_private_dirs(file.parent_path());
        // A temporary file of its own: another process saving at the same time (a second copy
        // where no session bus keeps it out) can never mix its bytes into ours.
        std::optional<std::filesystem::path> tmp = store_io::write_private_temp(file, text);
        if (!tmp) return;  // the old settings.json stays
        std::error_code ec;
        std::filesystem::rename(*tmp, file, ec);
        if (ec) std::filesystem::remove(*tmp, ec);
    } catch (...) {
        // No failure of a save reaches the caller (allocation failures included).
    }
}

}  // namespace orvel
