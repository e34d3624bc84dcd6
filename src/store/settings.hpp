#pragma once
// settings.json, the in-memory Settings behind SettingsStore, and the brain profiles.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace orvel {

// One brain connection.
struct Profile {
    std::string id, name, url, token;
    bool operator==(const Profile&) const = default;
};

// The sixteen keys of settings.json, in file order. The member initialisers are the first-run
// defaults except computerId and computerName, which default_settings() fills in.
struct Settings {
    std::vector<Profile> profiles;
    std::optional<std::string> activeProfile;
    std::string computerId;
    std::string computerName;
    bool sharing = false;
    bool shareOnLaunch = true;
    bool askFirst = true;
    bool launchAtLogin = false;
    bool startHidden = false;
    std::string quickAskHotkey = "CommandOrControl+Shift+Space";
    std::string stopHotkey = "CommandOrControl+Shift+Escape";
    bool notifications = true;
    std::optional<std::string> driverPath;
    bool voice = false;
    bool voiceOnLaunch = true;
    std::optional<std::string> voiceRepo;
    bool operator==(const Settings&) const = default;
};

// One row of connection_summaries: the profile without its token.
struct ConnectionSummary {
    std::string id, name, url;
    bool active = false;
    bool operator==(const ConnectionSummary&) const = default;
};

// The path of settings.json (fixed at start) and the current Settings behind one lock.
// Readers copy under the lock; writers change under the lock, release it, then call save_settings.
class SettingsStore {
public:
    SettingsStore(std::filesystem::path file, Settings initial);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::filesystem::path& path() const { return file_; }
    // A full copy taken under the lock.
    Settings snapshot() const;
    // Runs fn(Settings&) under the lock and returns a copy taken before the lock is released.
    // fn must not call back into the store. Callers then call save_settings.
    Settings update(const std::function<void(Settings&)>& fn);

private:
    const std::filesystem::path file_;
    mutable std::mutex mu_;
    Settings settings_;
};

// ---- readers -------------------------------------------------------------------------------
Settings settings_snapshot(const SettingsStore& store);
// The first profile whose id equals activeProfile; none when it is null or matches nothing.
std::optional<Profile> active_profile(const SettingsStore& store);
// One row per profile in stored order; active when activeProfile equals the row's id.
std::vector<ConnectionSummary> connection_summaries(const SettingsStore& store);

// ---- defaults ------------------------------------------------------------------------------
// The table's defaults with a new computerId and a freshly computed computer name.
Settings default_settings();
// 32 lowercase hexadecimal digits of a random version-4 UUID.
std::string new_computer_id();

// ---- the file ------------------------------------------------------------------------------
// {id, name, url, token} in that order.
ordered_json profile_json(const Profile& profile);
// The sixteen keys in file order, absent values as null.
ordered_json settings_json(const Settings& settings);
// The exact bytes save_settings writes: two-space pretty JSON, no final line end,
// invalid UTF-8 replaced with U+FFFD.
std::string settings_text(const Settings& settings);

// Writes settings.json through settings.json.tmp (0600) and a rename; one save at a time in
// the process, the snapshot taken inside. No failure reaches the caller.
void save_settings(SettingsStore& store);

// The result of parsing the file's text: settings, or an error naming the problem and its
// "line L column C", or for text that is not UTF-8 the byte offset of the first bad byte
// (never any text taken from the file).
struct SettingsParse {
    std::optional<Settings> settings;
    std::string error;  // set when it does not parse
};
// Strict reader: keys missing from the file take default_settings() values (computed only when
// missing). Lines count line feeds from 1; columns count characters from 1 (0 at the start of
// an empty last line for an unexpected end).
SettingsParse parse_settings(std::string_view text);

// setup's loader. Unreadable (missing, no permission, not a regular file): default_settings()
// silently. Parse error (invalid UTF-8 included): prints "settings unreadable (<error>); starting
// fresh" and a line end on stderr, copies the original bytes to settings.json.bad (0600) beside it
// and returns default_settings(). The caller calls save_settings afterwards.
Settings load_settings(const std::filesystem::path& file);

// ---- profiles ------------------------------------------------------------------------------
// The brain's origin ("scheme://host[:port]", the host lower-cased), or
// Err{"That isn't a valid address"}.
Result<std::string> normalize_brain_url(std::string_view text);
// The host of a stored address in the same normal form; empty when it does not parse or has none.
std::string url_host(std::string_view url);
// Adds or updates a profile (by id when given, else by normalised address), then saves.
// Returns the profile's id, or the address error with nothing changed.
Result<std::string> save_profile(SettingsStore& store, const std::optional<std::string>& id,
                                 const std::string& name, const std::string& url,
                                 const std::optional<std::string>& token);
// Removes every profile with this id, moves activeProfile when it was this id, then saves.
void remove_profile(SettingsStore& store, const std::string& id);

// ---- default computer name (Linux) ---------------------------------------------------------
struct ComputerNameSources {
    std::filesystem::path machine_info = "/etc/machine-info";
    // The value of HOSTNAME when it is set and valid UTF-8.
    std::optional<std::string> hostname_env;
    // Standard output of `hostname`; nullopt (or an empty function) when it cannot run.
    std::function<std::optional<std::string>()> run_hostname;
};
// 1. PRETTY_HOSTNAME of machine_info, trimmed, when not empty; 2. hostname_env unchanged, else
// the trimmed output of run_hostname ("Computer" when it cannot run); 3. ".local" removed from
// the end as often as it is there; empty gives "Computer".
std::string computer_name_from(const ComputerNameSources& sources);
// The value of `key` in a KEY=VALUE file such as /etc/machine-info (systemd's env-file syntax:
// '#'/';' comment lines, single quotes literal, backslash escapes in double quotes and unquoted
// values); the last assignment wins; nullopt when the key is not assigned.
std::optional<std::string> env_file_value(std::string_view text, std::string_view key);
// computer_name_from with the real sources (/etc/machine-info, $HOSTNAME, the `hostname` program).
std::string default_computer_name();

}  // namespace orvel
