// Reading settings.json: the strict reader (parse_settings) and setup's loader (load_settings).
#include <array>
#include <cstdio>

#include "common/json.hpp"
#include "common/text.hpp"
#include "store/settings.hpp"
#include "store/settings_io.hpp"
#include "store/strict_json.hpp"

namespace orvel {
namespace {

using strict_json::Node;
using Kind = Node::Kind;

constexpr std::array<const char*, 16> kFields = {
    "profiles",       "activeProfile", "computerId",    "computerName", "sharing",    "shareOnLaunch",
    "askFirst",       "launchAtLogin", "startHidden",   "quickAskHotkey", "stopHotkey", "notifications",
    "driverPath",     "voice",         "voiceOnLaunch", "voiceRepo"};
constexpr std::array<const char*, 4> kProfileFields = {"id", "name", "url", "token"};

// An error found while mapping the parsed value: a fixed text and the offset it refers to.
struct MapError {
    std::string message;
    std::size_t offset;
};

template <std::size_t N>
int field_index(const std::array<const char*, N>& fields, const std::string& key) {
    for (std::size_t k = 0; k < N; ++k)
        if (key == fields[k]) return static_cast<int>(k);
    return -1;
}

std::optional<MapError> type_error(const char* expected, const char* field, const Node& node) {
    return MapError{std::string("invalid type: expected ") + expected + " for `" + field + "`", node.pos};
}

std::optional<MapError> read_string(const Node& node, const char* field, std::string& out) {
    if (node.kind != Kind::String) return type_error("a string", field, node);
    out = node.text;
    return std::nullopt;
}

std::optional<MapError> read_optional_string(const Node& node, const char* field,
                                             std::optional<std::string>& out) {
    if (node.kind == Kind::Null) {
        out.reset();
        return std::nullopt;
    }
    if (node.kind != Kind::String) return type_error("a string or null", field, node);
    out = node.text;
    return std::nullopt;
}

std::optional<MapError> read_bool(const Node& node, const char* field, bool& out) {
    if (node.kind != Kind::Bool) return type_error("a boolean", field, node);
    out = node.boolean;
    return std::nullopt;
}

std::string& profile_member(Profile& p, int k) {
    switch (k) {
        case 0: return p.id;
        case 1: return p.name;
        case 2: return p.url;
        default: return p.token;
    }
}

std::optional<MapError> read_profile(const Node& node, Profile& out) {
    std::array<bool, 4> seen{};
    if (node.kind == Kind::Object) {
        for (std::size_t m = 0; m < node.items.size(); ++m) {
            int k = field_index(kProfileFields, node.keys[m]);
            if (k < 0) continue;  // not a field name: skipped whatever its value
            if (seen[k])
                return MapError{std::string("duplicate field `") + kProfileFields[k] + "`", node.key_pos[m]};
            seen[k] = true;
            if (auto e = read_string(node.items[m], kProfileFields[k], profile_member(out, k))) return e;
        }
    } else if (node.kind == Kind::Array) {
        for (std::size_t m = 0; m < node.items.size(); ++m) {
            if (m >= 4)
                return MapError{"invalid length, expected at most 4 elements for a profile", node.items[m].pos};
            seen[m] = true;
            if (auto e = read_string(node.items[m], kProfileFields[m], profile_member(out, static_cast<int>(m))))
                return e;
        }
    } else {
        return MapError{"invalid type: expected a profile object or array in `profiles`", node.pos};
    }
    for (int k = 0; k < 3; ++k)
        if (!seen[k]) return MapError{std::string("missing field `") + kProfileFields[k] + "`", node.end};
    return std::nullopt;  // a missing token stays empty
}

std::optional<MapError> read_field(int k, const Node& node, Settings& s) {
    const char* f = kFields[k];
    switch (k) {
        case 0: {
            if (node.kind != Kind::Array) return type_error("an array", f, node);
            s.profiles.clear();
            s.profiles.reserve(node.items.size());
            for (const Node& item : node.items) {
                Profile p;
                if (auto e = read_profile(item, p)) return e;
                s.profiles.push_back(std::move(p));
            }
            return std::nullopt;
        }
        case 1: return read_optional_string(node, f, s.activeProfile);
        case 2: return read_string(node, f, s.computerId);
        case 3: return read_string(node, f, s.computerName);
        case 4: return read_bool(node, f, s.sharing);
        case 5: return read_bool(node, f, s.shareOnLaunch);
        case 6: return read_bool(node, f, s.askFirst);
        case 7: return read_bool(node, f, s.launchAtLogin);
        case 8: return read_bool(node, f, s.startHidden);
        case 9: return read_string(node, f, s.quickAskHotkey);
        case 10: return read_string(node, f, s.stopHotkey);
        case 11: return read_bool(node, f, s.notifications);
        case 12: return read_optional_string(node, f, s.driverPath);
        case 13: return read_bool(node, f, s.voice);
        case 14: return read_bool(node, f, s.voiceOnLaunch);
        default: return read_optional_string(node, f, s.voiceRepo);
    }
}

// Fills s from the root value; seen[k] tells which keys the file gave.
std::optional<MapError> read_settings(const Node& root, Settings& s, std::array<bool, 16>& seen) {
    if (root.kind == Kind::Object) {
        for (std::size_t m = 0; m < root.items.size(); ++m) {
            int k = field_index(kFields, root.keys[m]);
            if (k < 0) continue;  // not a settings key: skipped whatever its value
            if (seen[k]) return MapError{std::string("duplicate field `") + kFields[k] + "`", root.key_pos[m]};
            seen[k] = true;
            if (auto e = read_field(k, root.items[m], s)) return e;
        }
        return std::nullopt;
    }
    if (root.kind == Kind::Array) {
        for (std::size_t m = 0; m < root.items.size(); ++m) {
            if (m >= kFields.size())
                return MapError{"invalid length, expected at most 16 elements for settings", root.items[m].pos};
            seen[m] = true;
            if (auto e = read_field(static_cast<int>(m), root.items[m], s)) return e;
        }
        return std::nullopt;
    }
    return MapError{"invalid type: expected a settings object or array", root.pos};
}

void print_unreadable(const std::string& error) {
    std::string line = "settings unreadable (" + error + "); starting fresh\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// A settings file that is there but can't be read is moved aside, never written over by the
// next save: its brains and access codes may still be recovered from it.
void move_aside(const std::filesystem::path& file, const std::filesystem::path& bad, const std::string& error) {
    std::error_code ec;
    std::filesystem::remove_all(bad, ec);  // an older copy, whatever it is
    std::filesystem::rename(file, bad, ec);
    print_unreadable(error + (ec ? "; it could not be moved aside" : "; moved aside to " + bad.filename().string()));
}

}  // namespace

SettingsParse parse_settings(std::string_view text) {
    SettingsParse out;
    // One bad byte must not cost every brain silently: it is an error like any other.
    if (std::size_t valid = valid_utf8_prefix(text); valid < text.size()) {
        out.error = "invalid UTF-8 at byte offset " + std::to_string(valid);
        return out;
    }
    strict_json::Parsed parsed = strict_json::parse(text, MAX_JSON_DEPTH);
    if (parsed.error) {
        out.error = parsed.error->message + " at " + strict_json::position_text(text, parsed.error->offset);
        return out;
    }
    Settings s;
    std::array<bool, 16> seen{};
    if (auto e = read_settings(*parsed.value, s, seen)) {
        out.error = e->message + " at " + strict_json::position_text(text, e->offset);
        return out;
    }
    // Missing keys take default_settings() values; the two computed ones only when missing.
    if (!seen[2]) s.computerId = new_computer_id();
    if (!seen[3]) s.computerName = default_computer_name();
    out.settings = std::move(s);
    return out;
}

Settings load_settings(const std::filesystem::path& file) {
    std::filesystem::path bad = file;
    bad += ".bad";
    auto read = store_io::read_file_if_present(file);
    if (!read) {
        move_aside(file, bad, read.error());
        return default_settings();
    }
    if (!*read) return default_settings();
    const std::string& text = **read;
    SettingsParse parsed = parse_settings(text);
    if (parsed.settings) return std::move(*parsed.settings);
    print_unreadable(parsed.error);
    store_io::write_private_file(bad, text);
    return default_settings();
}

}  // namespace orvel
