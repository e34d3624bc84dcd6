#pragma once
#include <memory>

namespace orvel {

class App;
class SettingsStore;

// Starts the next generation of the events task; the older one retires by itself.
void restart_events_task(App& app, std::shared_ptr<SettingsStore> store);

}  // namespace orvel
