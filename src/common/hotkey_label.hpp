#pragma once
#include <string>
#include <string_view>

namespace orvel {

enum class LabelStyle { MacSymbols, LinuxNames };

// The form of an accelerator shown to the user, e.g. "Ctrl+Shift+Esc" (or "⌘⇧⎋" on a Mac).
std::string hotkey_label(std::string_view accelerator);
std::string hotkey_label(std::string_view accelerator, LabelStyle style);

}  // namespace orvel
