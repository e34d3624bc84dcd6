#include "lib/connection_ops.hpp"

#include "events/events_task.hpp"
#include "lib/app.hpp"

namespace orvel {

void restart_events_task(App& app, std::shared_ptr<SettingsStore> store) {
    std::uint64_t generation = app.EVENTS_GENERATION.fetch_add(1, std::memory_order_seq_cst) + 1;
    spawn_events_task(app, std::move(store), generation);
}

}  // namespace orvel
