#pragma once
// One running copy per data folder: a lock on a file in it, held by every copy that runs,
// whether or not a session bus also keeps a second launch out.
#include <filesystem>
#include <optional>

#include "common/unique_fd.hpp"

namespace orvel {

inline constexpr const char* INSTANCE_LOCK_FILE = "instance.lock";

// Takes the lock on <data_dir>/instance.lock, creating the folder and the file when missing.
// Held while the returned descriptor stays open (children never inherit it); none when another
// process holds it. A lock that can't be taken for any other reason does not keep the program
// out: the descriptor is then empty.
std::optional<UniqueFd> take_instance_lock(const std::filesystem::path& data_dir);

}  // namespace orvel
