#pragma once
#include <cstdint>
#include <memory>

namespace orvel {

class App;
class SettingsStore;

// The brain's events stream for one generation; it ends once the generation moves on.
void spawn_events_task(App& app, std::shared_ptr<SettingsStore> store, std::uint64_t generation);

}  // namespace orvel
