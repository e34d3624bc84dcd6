#pragma once
// The application's identity, one place for each value.

namespace orvel {

inline constexpr const char* APP_VERSION = "1.5.1";
inline constexpr const char* APP_NAME = "Orvel Agent";
inline constexpr const char* APP_ID = "com.orvel.agent";

// The platform as pages and the brain see it.
#if defined(__APPLE__)
inline constexpr const char* BRIDGE_PLATFORM = "darwin";
inline constexpr const char* LINK_OS = "macos";
#else
inline constexpr const char* BRIDGE_PLATFORM = "linux";
inline constexpr const char* LINK_OS = "linux";
#endif

}  // namespace orvel
