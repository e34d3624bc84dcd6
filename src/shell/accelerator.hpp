#pragma once
// The accelerator grammar of hotkey settings ("CommandOrControl+Shift+Space"): modifier
// names and one key joined by "+", read without regard to case.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace orvel {

// The same accelerator in GTK's form, e.g. "<Control><Shift>space".
Result<std::string> to_gtk_accelerator(std::string_view accelerator);

// The same accelerator as a desktop portal's preferred trigger, e.g. "CTRL+SHIFT+space":
// the modifiers CTRL, ALT, SHIFT and LOGO, then the key's keysym name. None for a modifier
// that form has no name for (AltGr): the desktop then lets the user choose.
Result<std::optional<std::string>> to_portal_trigger(std::string_view accelerator);

}  // namespace orvel
