#pragma once
// Launch at login through an XDG autostart entry that starts the program with --hidden.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace orvel {

// $XDG_CONFIG_HOME/autostart/com.orvel.agent.desktop (default ~/.config/autostart/...).
std::filesystem::path autostart_file();
// The entry's text for a program path.
std::string autostart_entry(const std::string& program);
// One argument quoted by the Desktop Entry rules, as it stands in an Exec line.
std::string desktop_exec_quote(std::string_view arg);
// Writes or removes the entry for this program.
Status set_launch_at_login(bool on);

}  // namespace orvel
