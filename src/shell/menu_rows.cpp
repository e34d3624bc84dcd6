#include "shell/menu_rows.hpp"

namespace orvel {

bool same_row(const MenuItem& shown, const MenuItem& wanted) {
    if (shown.kind != wanted.kind || shown.id != wanted.id) return false;
    // Submenus carry no id: their title tells them apart.
    return shown.kind != MenuItem::Kind::Submenu || shown.text == wanted.text;
}

std::vector<std::optional<std::size_t>> kept_rows(const std::vector<MenuItem>& shown, const Menu& wanted) {
    std::vector<std::optional<std::size_t>> kept;
    kept.reserve(wanted.size());
    std::size_t from = 0;
    for (const MenuItem& item : wanted) {
        std::optional<std::size_t> found;
        for (std::size_t j = from; j < shown.size() && !found; ++j)
            if (same_row(shown[j], item)) found = j;
        if (found) from = *found + 1;
        kept.push_back(found);
    }
    return kept;
}

}  // namespace orvel
