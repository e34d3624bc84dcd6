#pragma once
// The application's identity, one place for each value.
#include "common/platform.hpp"  // BRIDGE_PLATFORM, LINK_OS

namespace orvel {

inline constexpr const char* APP_VERSION = "1.5.1";
inline constexpr const char* APP_NAME = "Orvel Agent";
inline constexpr const char* APP_ID = "com.orvel.agent";

}  // namespace orvel
