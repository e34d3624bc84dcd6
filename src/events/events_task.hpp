#pragma once
#include <cstdint>
#include <memory>

namespace orvel {

class App;
class SettingsStore;

// The brain's events stream for one generation; it ends once the generation moves on.
void spawn_events_task(App& app, std::shared_ptr<SettingsStore> store, std::uint64_t generation);

// At exit: ends the events task, closing the stream that is up as a client going away.
// `sent` is dropped once the closing handshake is over, or at once without a stream.
void close_events_for_exit(App& app, std::shared_ptr<void> sent);

}  // namespace orvel
