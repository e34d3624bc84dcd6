#pragma once
// Installing Cua Driver from its own public installer: three scripts fetched from the
// pinned source and checked against their digests, install.sh run with bash in a fresh
// private folder, every line it prints copied into the driver log.
#include <boost/asio/awaitable.hpp>
#include <cstddef>

#include "common/result.hpp"

namespace orvel {

class App;

// A line of the installer's output longer than this reaches the log in pieces of this size.
inline constexpr std::size_t INSTALLER_LINE_LIMIT = 16 * 1024;
inline constexpr std::size_t INSTALLER_READ_CHUNK = 8 * 1024;

// Runs one installation unless one is in progress, then starts a session when sharing was
// on and tells the brain. Success, or the failure text (also logged and kept in the driver
// status as "Install failed: {}"), after which nothing else happens.
boost::asio::awaitable<Status> install_driver(App& app);

}  // namespace orvel
