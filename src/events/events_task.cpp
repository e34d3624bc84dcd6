#include "events/events_task.hpp"

namespace orvel {

// The stream and its notifications come with desktop notifications.
void spawn_events_task(App&, std::shared_ptr<SettingsStore>, std::uint64_t) {}

}  // namespace orvel
