#pragma once
// Where Cua Driver's installer comes from: the driver's public repository at a pinned
// commit, with the SHA-256 of each script at that commit, so that nothing else is run.
#include <string>
#include <vector>

namespace orvel {

inline constexpr const char* INSTALLER_BASE =
    "https://raw.githubusercontent.com/trycua/cua/1542a717ac65b500d1a524152bcf742d4d311c63/libs/cua-driver/scripts";
// The driver release the pinned scripts belong to; left unset they install whatever is newest.
inline constexpr const char* CUA_DRIVER_RS_VERSION = "0.21.0";

struct InstallerScript {
    std::string name;
    std::string sha256;  // lowercase hexadecimal
};

struct InstallerSource {
    std::string base;                      // each script is fetched from "{base}/{name}"
    std::vector<InstallerScript> scripts;  // in fetch order; the first is the one run
};

// INSTALLER_BASE with install.sh, _install-rust.sh and _install-common.sh.
const InstallerSource& pinned_installer();
// An https address whose host is a loopback IP literal.
bool is_loopback_https(const std::string& address);

}  // namespace orvel
