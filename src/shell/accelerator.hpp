#pragma once
// The accelerator grammar of hotkey settings ("CommandOrControl+Shift+Space"): modifier
// names and one key joined by "+", read without regard to case.
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace orvel {

// The same accelerator in GTK's form, e.g. "<Control><Shift>space".
Result<std::string> to_gtk_accelerator(std::string_view accelerator);

}  // namespace orvel
