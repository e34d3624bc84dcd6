#pragma once
// File helpers of the settings module (internal).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace orvel::store_io {

// The whole content of a regular file; nullopt when it cannot be opened or read, or is not a
// regular file.
std::optional<std::string> read_regular_file(const std::filesystem::path& file);

// The same, telling a missing file (nullopt) from one that is there but can't be read (the
// reason: "not a regular file" or the system's error text).
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& file);

// Writes all bytes to fd, retrying partial writes and EINTR; false on any other failure.
bool write_all(int fd, std::string_view data);

// Opens (creating or truncating, never through a symbolic link) with mode 0600, sets the mode to
// 0600 (errors ignored), writes all bytes and closes. False when opening, writing or closing fails.
bool write_private_file(const std::filesystem::path& file, std::string_view data);

// Writes bytes to a new file of mode 0600 beside `file`, named "<file name>.tmp-XXXXXX" and
// created with O_EXCL (never one another process is writing, never through a link), and
// returns its path; none when creating, writing or closing fails (nothing is left then).
std::optional<std::filesystem::path> write_private_temp(const std::filesystem::path& file, std::string_view data);

// Creates dir and its missing parents with mode 0700; errors are ignored.
void create_private_dirs(const std::filesystem::path& dir);

}  // namespace orvel::store_io
