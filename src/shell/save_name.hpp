#pragma once
// The file name a save dialog proposes for a page's download. The page names it from the
// brain's answer: only a plain name in the chosen folder, never a path.
#include <string>
#include <string_view>

namespace orvel {

std::string save_name(std::string_view suggested);

}  // namespace orvel
