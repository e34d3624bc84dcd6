#include "shell/accelerator.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <cctype>
#include <utility>

namespace orvel {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Modifier names and their GTK form. On Linux "Command" means the Super key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> MODIFIERS{{
    {"commandorcontrol", "<Control>"},
    {"cmdorctrl", "<Control>"},
    {"control", "<Control>"},
    {"ctrl", "<Control>"},
    {"shift", "<Shift>"},
    {"alt", "<Alt>"},
    {"option", "<Alt>"},
    {"altgr", "<Mod5>"},
    {"command", "<Super>"},
    {"cmd", "<Super>"},
    {"super", "<Super>"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 40> KEYS{{
    {"space", "space"},       {"escape", "Escape"},     {"esc", "Escape"},         {"enter", "Return"},
    {"return", "Return"},     {"tab", "Tab"},           {"backspace", "BackSpace"}, {"delete", "Delete"},
    {"del", "Delete"},        {"insert", "Insert"},     {"home", "Home"},          {"end", "End"},
    {"pageup", "Page_Up"},    {"pagedown", "Page_Down"}, {"up", "Up"},             {"down", "Down"},
    {"left", "Left"},         {"right", "Right"},       {"arrowup", "Up"},         {"arrowdown", "Down"},
    {"arrowleft", "Left"},    {"arrowright", "Right"},  {"plus", "plus"},          {"minus", "minus"},
    {"comma", "comma"},       {"period", "period"},     {"slash", "slash"},        {"backslash", "backslash"},
    {"semicolon", "semicolon"}, {"quote", "apostrophe"}, {"backquote", "grave"},   {"bracketleft", "bracketleft"},
    {"bracketright", "bracketright"}, {"equal", "equal"}, {"capslock", "Caps_Lock"}, {"numlock", "Num_Lock"},
    {"scrolllock", "Scroll_Lock"}, {"printscreen", "Print"}, {"pause", "Pause"}, {"menu", "Menu"},
}};

// Single printable characters that GTK names by word.
constexpr std::array<std::pair<char, std::string_view>, 11> SYMBOLS{{
    {'-', "minus"}, {'=', "equal"}, {',', "comma"}, {'.', "period"}, {'/', "slash"}, {'\\', "backslash"},
    {';', "semicolon"}, {'\'', "apostrophe"}, {'`', "grave"}, {'[', "bracketleft"}, {']', "bracketright"},
}};

Result<std::string> key_name(std::string_view key) {
    std::string k = lower(key);
    if (k.size() == 1) {
        char c = k[0];
        if (std::isalnum(static_cast<unsigned char>(c))) return std::string(1, c);
        for (auto [sym, name] : SYMBOLS)
            if (c == sym) return std::string(name);
    }
    for (auto [name, gtk] : KEYS)
        if (k == name) return std::string(gtk);
    // Function keys F1 to F24.
    if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' && std::isdigit(static_cast<unsigned char>(k[1]))) {
        int n = std::stoi(k.substr(1));
        if (k.size() == 3 && !std::isdigit(static_cast<unsigned char>(k[2]))) n = 0;
        if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    }
    return Err{"unknown key `" + std::string(key) + "`"};
}

}  // namespace

Result<std::string> to_gtk_accelerator(std::string_view accelerator) {
    if (accelerator.empty()) return Err{"the accelerator is empty"};
    std::string modifiers;
    std::optional<std::string> key;
    std::size_t start = 0;
    for (;;) {
        std::size_t plus = accelerator.find('+', start);
        std::string_view part = accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start);
        if (part.empty()) return Err{"the accelerator has an empty part (write Plus for the + key)"};
        std::string name = lower(part);
        auto mod = std::find_if(MODIFIERS.begin(), MODIFIERS.end(), [&](const auto& m) { return m.first == name; });
        if (mod != MODIFIERS.end()) {
            if (modifiers.find(mod->second) == std::string::npos) modifiers += mod->second;
        } else {
            if (key) return Err{"the accelerator names more than one key"};
            Result<std::string> k = key_name(part);
            if (!k) return Err{k.error()};
            key = *k;
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if (!key) return Err{"the accelerator has no key"};
    return modifiers + *key;
}

Result<std::optional<std::string>> to_portal_trigger(std::string_view accelerator) {
    Result<std::string> gtk = to_gtk_accelerator(accelerator);
    if (!gtk) return Err{gtk.error()};
    constexpr std::array<std::pair<std::string_view, std::string_view>, 4> NAMES{{
        {"<Control>", "CTRL"}, {"<Shift>", "SHIFT"}, {"<Alt>", "ALT"}, {"<Super>", "LOGO"}}};
    std::string_view rest = *gtk;
    std::string trigger;
    while (!rest.empty() && rest.front() == '<') {
        std::string_view modifier = rest.substr(0, rest.find('>') + 1);
        auto name = std::find_if(NAMES.begin(), NAMES.end(), [&](const auto& n) { return n.first == modifier; });
        if (name == NAMES.end()) return std::optional<std::string>();
        trigger += std::string(name->second) + "+";
        rest.remove_prefix(modifier.size());
    }
    return std::optional<std::string>(trigger + std::string(rest));
}

}  // namespace orvel
