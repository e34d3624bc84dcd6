#pragma once
// Which shown menu rows a new menu keeps. A tray host addresses rows by ids it learnt
// earlier, so a row whose kind and id stay is updated in place rather than rebuilt.
#include <cstddef>
#include <optional>
#include <vector>

#include "shell/shell.hpp"

namespace orvel {

// Whether a shown row can become the wanted one (its texts and states may change).
bool same_row(const MenuItem& shown, const MenuItem& wanted);

// For each wanted row, the index of the shown row it keeps, or none for a new row. Kept
// indices rise, so the rows between two kept ones are the ones to remove.
std::vector<std::optional<std::size_t>> kept_rows(const std::vector<MenuItem>& shown, const Menu& wanted);

}  // namespace orvel
