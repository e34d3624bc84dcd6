// The brain's events stream: read-only, turned into desktop notifications.
#include "events/events_task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <map>
#include <mutex>
#include <optional>

#include "common/brain_ws.hpp"
#include "common/pause.hpp"
#include "common/form_encode.hpp"
#include "events/notifications.hpp"
#include "app/app.hpp"
#include "relay/link_address.hpp"
#include "store/settings.hpp"

namespace orvel {

namespace {

namespace asio = boost::asio;

inline constexpr const char* EVENTS_PATH = "/api/events";
inline constexpr std::size_t EVENT_MESSAGE_LIMIT = 4 * 1024 * 1024;

enum class StreamEnd { Ended, Superseded };

bool moved(App& app, std::uint64_t generation) { return app.EVENTS_GENERATION.load() != generation; }

// The stream that is up, by application, for the exit to close on the stream's strand.
struct OpenStream {
    asio::any_io_executor strand;
    std::shared_ptr<BrainWs> ws;
};

struct OpenStreams {
    std::mutex mutex;
    std::map<App*, OpenStream> by_app;
};

OpenStreams& open_streams() {
    // Never destroyed: a task's frame may unregister while the process exits.
    static OpenStreams* streams = new OpenStreams;
    return *streams;
}

// Registers the stream for as long as it is read. A retired stream may still be read beside
// its successor for a moment: it takes out its own entry only.
struct Registered {
    App& app;
    BrainWs* ws;
    Registered(App& a, OpenStream stream) : app(a), ws(stream.ws.get()) {
        std::lock_guard lock(open_streams().mutex);
        open_streams().by_app[&app] = std::move(stream);
    }
    ~Registered() {
        std::lock_guard lock(open_streams().mutex);
        auto it = open_streams().by_app.find(&app);
        if (it != open_streams().by_app.end() && it->second.ws.get() == ws) open_streams().by_app.erase(it);
    }
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;
};

asio::awaitable<StreamEnd> read_events(App& app, std::uint64_t generation, std::shared_ptr<BrainWs> ws) {
    // The executor first: g++ 12 miscounted the shared_ptr of a temporary built around a
    // co_await, and the stream was freed while still read.
    asio::any_io_executor strand = co_await asio::this_coro::executor;
    Registered registered(app, OpenStream{strand, ws});
    // An exit that began before the registration is seen here.
    if (moved(app, generation)) co_return StreamEnd::Superseded;
    std::string message;
    for (;;) {
        bool text = false;
        if (co_await ws->read(message, text)) co_return StreamEnd::Ended;
        // Dropped without a close handshake: this task is over.
        if (moved(app, generation)) co_return StreamEnd::Superseded;
        if (!text) continue;
        show_event_notification(app, message);
    }
}

asio::awaitable<void> events_task(App& app, std::shared_ptr<SettingsStore> store, std::uint64_t generation) {
    for (;;) {
        if (moved(app, generation) || app.quitting()) co_return;
        std::optional<Profile> profile = active_profile(*store);
        if (!profile || profile->token.empty()) co_return;
        auto address = brain_ws_address(profile->url, EVENTS_PATH, "token=" + form_encode(profile->token));
        if (!address) co_return;

        BrainWsOptions options;
        options.limit = app.config().events_connect_limit;
        options.message_max = EVENT_MESSAGE_LIMIT;
        // After a sleep or a network change the socket may never report its end: the
        // brain answers protocol pings by itself, so a silent one is dropped and retried.
        options.silence_limit = app.config().events_silence_limit;
        auto opened = co_await open_brain_ws(brain_target(*address), options);
        if (auto* ws = std::get_if<BrainWs>(&opened)) {
            auto stream = std::make_shared<BrainWs>(std::move(*ws));
            if (co_await read_events(app, generation, std::move(stream)) == StreamEnd::Superseded) co_return;
        } else if (std::get<BrainWsFailure>(opened).kind == BrainWsFailure::Kind::Refused) {
            co_return;
        }
        co_await pause(app.config().events_retry);
    }
}

}  // namespace

void spawn_events_task(App& app, std::shared_ptr<SettingsStore> store, std::uint64_t generation) {
    asio::co_spawn(asio::make_strand(app.runtime().io()), events_task(app, std::move(store), generation),
                   asio::detached);
}

void close_events_for_exit(App& app, std::shared_ptr<void> sent) {
    app.EVENTS_GENERATION.fetch_add(1, std::memory_order_seq_cst);
    std::optional<OpenStream> open;
    {
        std::lock_guard lock(open_streams().mutex);
        auto it = open_streams().by_app.find(&app);
        if (it != open_streams().by_app.end()) open = it->second;
    }
    if (!open) return;
    asio::co_spawn(
        open->strand,
        [](std::shared_ptr<BrainWs> ws, std::shared_ptr<void> sent) -> asio::awaitable<void> {
            co_await ws->close(WS_GOING_AWAY);
            sent.reset();
        }(open->ws, std::move(sent)),
        asio::detached);
}

}  // namespace orvel
