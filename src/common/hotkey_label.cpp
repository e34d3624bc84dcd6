#include "common/hotkey_label.hpp"

#include <array>
#include <utility>

#include "common/platform.hpp"
#include "common/text.hpp"

namespace orvel {
namespace {

// Replaced in this order, every occurrence: "CommandOrControl" must go before "Command" and "Control".
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> MAC_STEPS{{
    {"CommandOrControl", "\u2318"},
    {"CmdOrCtrl", "\u2318"},
    {"Command", "\u2318"},
    {"Shift", "\u21E7"},
    {"Alt", "\u2325"},
    {"Option", "\u2325"},
    {"Control", "\u2303"},
    {"Escape", "\u238B"},
    {"+", ""},
}};

// Whole names only, so "Ctrl" or "Super" typed by the user stay as they are.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> LINUX_NAMES{{
    {"CommandOrControl", "Ctrl"},
    {"CmdOrCtrl", "Ctrl"},
    {"Control", "Ctrl"},
    {"Command", "Super"},
    {"Super", "Super"},
    {"Alt", "Alt"},
    {"Option", "Alt"},
    {"Escape", "Esc"},
}};

}  // namespace

std::string hotkey_label(std::string_view accelerator, LabelStyle style) {
    if (style == LabelStyle::MacSymbols) {
        std::string out(accelerator);
        for (auto [from, to] : MAC_STEPS) out = replace_all(std::move(out), from, to);
        return out;
    }
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t plus = accelerator.find('+', start);
        std::string_view part = accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start);
        std::string_view mapped = part;
        for (auto [from, to] : LINUX_NAMES)
            if (part == from) mapped = to;
        out.append(mapped);
        if (plus == std::string_view::npos) break;
        out += '+';
        start = plus + 1;
    }
    return out;
}

std::string hotkey_label(std::string_view accelerator) {
    return hotkey_label(accelerator,
                        THIS_PLATFORM == Platform::MacOS ? LabelStyle::MacSymbols : LabelStyle::LinuxNames);
}

}  // namespace orvel
