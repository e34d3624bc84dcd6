// SettingsStore, its readers and the first-run defaults.
#include "common/random_id.hpp"
#include "store/settings.hpp"

namespace orvel {

SettingsStore::SettingsStore(std::filesystem::path file, Settings initial)
    : file_(std::move(file)), settings_(std::move(initial)) {}

Settings SettingsStore::snapshot() const {
    std::lock_guard lock(mu_);
    return settings_;
}

Settings SettingsStore::update(const std::function<void(Settings&)>& fn) {
    std::lock_guard lock(mu_);
    fn(settings_);
    return settings_;
}

Settings settings_snapshot(const SettingsStore& store) { return store.snapshot(); }

std::optional<Profile> active_profile(const SettingsStore& store) {
    Settings s = store.snapshot();
    if (!s.activeProfile) return std::nullopt;
    for (Profile& p : s.profiles)
        if (p.id == *s.activeProfile) return std::move(p);
    return std::nullopt;
}

std::vector<ConnectionSummary> connection_summaries(const SettingsStore& store) {
    Settings s = store.snapshot();
    std::vector<ConnectionSummary> rows;
    rows.reserve(s.profiles.size());
    for (Profile& p : s.profiles) {
        bool active = s.activeProfile && *s.activeProfile == p.id;
        rows.push_back(ConnectionSummary{std::move(p.id), std::move(p.name), std::move(p.url), active});
    }
    return rows;
}

std::string new_computer_id() { return random_uuid_hex(); }

Settings default_settings() {
    Settings s;
    s.computerId = new_computer_id();
    s.computerName = default_computer_name();
    return s;
}

}  // namespace orvel
