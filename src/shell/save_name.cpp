#include "shell/save_name.hpp"

namespace orvel {

std::string save_name(std::string_view suggested) {
    // The last part after any folder separator; control characters become "_".
    if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);
    std::string name;
    for (char c : suggested) name += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '_' : c;
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) return "download";
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    return name == "." || name == ".." ? "download" : name;
}

}  // namespace orvel
