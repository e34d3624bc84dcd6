#pragma once
// Start-up and shut-down of the application.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/result.hpp"

namespace orvel {

class App;
class DriverState;
class VoiceState;

// $XDG_DATA_HOME/com.orvel.agent, else ~/.local/share/com.orvel.agent; nothing without either.
std::optional<std::filesystem::path> app_data_dir();

// The exit path's own limit: whatever a peer or child is doing, the process ends within
// 2 s of a signal or Quit, the steps after this path included.
inline constexpr std::chrono::milliseconds QUIT_LIMIT{1'600};
// The link and the events stream wait this long for the brain to answer their close.
inline constexpr std::chrono::milliseconds BRAIN_CLOSE_LIMIT{500};

// Runs once the event loop is ready; an error ends the program.
Status setup(App& app);
boost::asio::awaitable<void> startup_task(App& app);
// Start-up's last step: asks the driver for its permissions every `interval` and tells the
// brain, until a probe finds none left to wait for (driver/driver_state.hpp: permissions_settled).
boost::asio::awaitable<void> watch_permissions(App& app, std::chrono::milliseconds interval);
boost::asio::awaitable<void> shutdown(std::shared_ptr<DriverState> driver, std::shared_ptr<VoiceState> voice);
// A second launch of the program.
void on_second_instance(App& app);
// The exit path, on the main thread: terminals, the brain, the voice client, the driver,
// all within QUIT_LIMIT.
void on_exit(App& app);

}  // namespace orvel
