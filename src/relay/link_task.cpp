// The computer link: one WebSocket to the active brain, kept up while sharing is on.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>

#include "common/brain_net.hpp"
#include "common/brain_ws.hpp"
#include "common/pause.hpp"
#include "common/unbounded_queue.hpp"
#include "common/use_tuple.hpp"
#include "common/version.hpp"
#include "driver/driver_state.hpp"
#include "driver/ops.hpp"
#include "app/app.hpp"
#include "mcp/session.hpp"
#include "relay/link_address.hpp"
#include "relay/link_frame.hpp"
#include "relay/op_queue.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"

namespace orvel {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

using Outgoing = UnboundedQueue<OutgoingMessage>;

inline constexpr const char* REFUSED_TEXT = "The brain refused the access code — update it in Settings";

bool moved(const RelayState& relay, std::uint64_t generation) { return relay.generation.load() != generation; }

// Stores a connection error, unless a newer task owns the link by now.
void store_error(RelayState& relay, std::uint64_t generation, std::string text) {
    {
        std::lock_guard lock(relay.link_mutex);
        if (moved(relay, generation)) return;
        relay.link.error = std::move(text);
    }
    relay.app.refresh_status();
}

// Closes the queue once the last producer handle is gone.
struct Producer {
    std::shared_ptr<Outgoing> queue;
    explicit Producer(std::shared_ptr<Outgoing> q) : queue(std::move(q)) {}
    ~Producer() { queue->close(); }
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;
};

enum class Outcome { Timeout, Refused, Failed, Ended, Superseded };

struct AttemptResult {
    Outcome outcome;
    std::string text;            // the failure's description
    bool no_reconnect = false;   // for Ended
};

// One live connection: the socket and what its reader, writer and ticker share.
// Everything here is touched on the connection's strand only.
struct Connection {
    Connection(asio::any_io_executor strand, BrainWs socket)
        : ws(std::move(socket)), outgoing(std::make_shared<Outgoing>(strand)), ticker(strand) {}

    BrainWs ws;
    std::shared_ptr<Outgoing> outgoing;
    asio::steady_timer ticker;
    Clock::time_point last_frame = Clock::now();
    bool ending = false;

    // Ends the connection from this side: the reader's pending read fails.
    void end() {
        ending = true;
        ticker.cancel();
        outgoing->close();
        ws.drop();
    }
};

// Sends what is queued, in order, until the queue is closed and empty, a send
// fails, or a Close went out.
asio::awaitable<void> link_writer_task(std::shared_ptr<Connection> c) {
    bool closed = false;
    while (auto message = co_await c->outgoing->pop()) {
        if (c->ending) break;
        if (message->kind == OutgoingMessage::Kind::Close) {
            co_await c->ws.close(message->close_code);
            closed = true;
            break;
        }
        if (co_await c->ws.write_text(message->text)) break;
    }
    c->outgoing->close();
    if (!closed && !c->ending && c->ws.is_open()) co_await c->ws.close();
}

// Keep-alive: a ping now and every period after; ends the connection after a silence.
asio::awaitable<void> link_ticker(std::shared_ptr<Connection> c, std::shared_ptr<RelayState> relay,
                                  std::uint64_t generation, LinkTimings timings) {
    while (!c->ending) {
        if (Clock::now() - c->last_frame > timings.silence_limit) {
            c->end();
            co_return;
        }
        c->outgoing->push(OutgoingMessage{OutgoingMessage::Kind::Text, R"({"type":"ping"})"});
        // Superseded: ended here, whether or not anyone closed it or its Close was answered.
        if (moved(*relay, generation)) {
            c->end();
            co_return;
        }
        c->ticker.expires_after(timings.keepalive);
        co_await c->ticker.async_wait(use_tuple);
    }
}

json hello_message(RelayState& relay, const Settings& settings) {
    json hello = link_status(relay);
    hello["type"] = "hello";
    hello["name"] = settings.computerName;
    return hello;
}

// Outside the coroutines: g++ 12 cannot keep a braced list's array in a coroutine frame.
json screen_query() { return json{{"op", "screen"}}; }

// What a close code of the brain means: the text to store, or none for "reconnect".
std::optional<std::string> close_text(std::uint16_t code) {
    switch (code) {
        case 4401: return REFUSED_TEXT;
        case 4404: return "This computer was removed in the app; turn sharing on again to add it back";
        case 4409: return "This computer connected again from somewhere else";
        default: return std::nullopt;
    }
}

// Everything after the handshake: the hello, the operations, the keep-alive, and the end.
asio::awaitable<AttemptResult> run_connection(std::shared_ptr<RelayState> relay, std::uint64_t generation,
                                              BrainWs socket, Settings settings, LinkTimings timings) {
    auto strand = co_await asio::this_coro::executor;
    if (moved(*relay, generation)) co_return AttemptResult{Outcome::Superseded, {}};
    auto c = std::make_shared<Connection>(strand, std::move(socket));
    auto producer = std::make_shared<Producer>(c->outgoing);
    std::uint64_t connection = 0;
    bool activity_left = false;
    {
        std::lock_guard lock(relay->link_mutex);
        if (moved(*relay, generation)) {
            c->end();
            co_return AttemptResult{Outcome::Superseded, {}};
        }
        activity_left = relay->link.activity.has_value();
        connection = begin_connection_locked(
            relay->link, [producer](OutgoingMessage m) { return producer->queue->push(std::move(m)); });
    }
    if (activity_left) refresh_overlay(*relay, std::nullopt);
    relay->app.refresh_status();
    asio::co_spawn(strand, link_writer_task(c), asio::detached);

    const DriverStatus driver = driver_status(*relay->driver);
    if (driver.installed && !driver.running) (void)co_await start_session(relay->driver);
    (void)co_await run_op(relay->driver, relay->app.runtime().blocking(), screen_query());
    producer->queue->push(OutgoingMessage{OutgoingMessage::Kind::Text, to_text(hello_message(*relay, settings))});

    auto ops = start_op_task(relay, generation, connection);
    c->last_frame = Clock::now();
    // Control frames count as traffic too. Called only inside reads of `c`, so `c` is alive.
    c->ws.on_control_frame([raw = c.get()] { raw->last_frame = Clock::now(); });
    asio::co_spawn(strand, link_ticker(c, relay, generation, timings), asio::detached);

    bool no_reconnect = false;
    std::string received;
    for (;;) {
        bool text = false;
        if (auto ec = co_await c->ws.read(received, text)) {
            if (closed_by_peer(ec) && !moved(*relay, generation)) {
                const std::uint16_t code = c->ws.close_code();
                if (auto text = close_text(code)) {
                    no_reconnect = true;
                    store_error(*relay, generation, *text);
                    if (code == 4404) {
                        relay->store->update([](Settings& s) { s.sharing = false; });
                        save_settings(*relay->store);
                    }
                }
            }
            break;
        }
        c->last_frame = Clock::now();
        // A superseded connection acts on nothing more that it receives; its Close is on the way.
        if (moved(*relay, generation)) continue;
        if (!text) continue;
        LinkFrame frame = read_link_frame(received);
        switch (frame.kind) {
            case LinkFrame::Kind::Operation: ops.queue->push(std::move(frame.message)); break;
            case LinkFrame::Kind::Ping:
                producer->queue->push(OutgoingMessage{OutgoingMessage::Kind::Text, R"({"type":"pong"})"});
                break;
            case LinkFrame::Kind::Ask: on_consent_question(relay, std::move(frame.message)); break;
            case LinkFrame::Kind::Activity:
                apply_activity_message(*relay, generation, connection, frame.message);
                break;
            case LinkFrame::Kind::Ignored: break;
        }
    }

    ops.abort();
    c->end();
    bool had_activity = false;
    std::vector<std::function<void()>> ended;
    {
        std::lock_guard lock(relay->link_mutex);
        if (moved(*relay, generation)) co_return AttemptResult{Outcome::Superseded, {}};
        ended = end_connection_locked(relay->link);
        had_activity = relay->link.activity.has_value();
    }
    for (auto& f : ended) f();
    if (had_activity) set_activity(*relay, std::nullopt);
    relay->app.refresh_status();
    co_return AttemptResult{Outcome::Ended, {}, no_reconnect};
}

// One attempt: connect within the limit, then run the connection.
asio::awaitable<AttemptResult> attempt(std::shared_ptr<RelayState> relay, std::uint64_t generation, BrainTarget target,
                                       std::string token, Settings settings, LinkTimings timings) {
    BrainWsOptions options;
    options.authorization = "Bearer " + token;
    options.limit = timings.connect_limit;
    options.message_max = LINK_MESSAGE_LIMIT;
    options.close_limit = timings.connect_limit;
    auto opened = co_await open_brain_ws(std::move(target), options);
    if (auto* ws = std::get_if<BrainWs>(&opened))
        co_return co_await run_connection(relay, generation, std::move(*ws), settings, timings);
    const auto& failed = std::get<BrainWsFailure>(opened);
    switch (failed.kind) {
        case BrainWsFailure::Kind::Timeout: co_return AttemptResult{Outcome::Timeout, {}};
        case BrainWsFailure::Kind::Refused: co_return AttemptResult{Outcome::Refused, {}};
        default: co_return AttemptResult{Outcome::Failed, failed.text};
    }
}

asio::awaitable<void> link_task(std::shared_ptr<RelayState> relay, std::uint64_t generation) {
    const LinkTimings timings = relay->app.config().link_timings;
    auto backoff = timings.first_backoff;
    for (;;) {
        // A task started as the exit began finds the generation still its own.
        if (moved(*relay, generation) || relay->app.quitting()) co_return;
        std::optional<Profile> profile = active_profile(*relay->store);
        if (!profile) co_return;
        Settings settings = settings_snapshot(*relay->store);
        auto address = link_address(profile->url, settings.computerId, settings.computerName);
        if (!address) co_return store_error(*relay, generation, address.error());
        // Never written into a header: it would end the header early or be refused.
        if (!fits_in_header(profile->token))
            co_return store_error(*relay, generation,
                                  "The access code holds a character that can't be sent — update it in Settings");

        auto result = co_await attempt(relay, generation, brain_target(*address), profile->token, settings, timings);
        switch (result.outcome) {
            case Outcome::Superseded: co_return;
            case Outcome::Refused: co_return store_error(*relay, generation, REFUSED_TEXT);
            case Outcome::Ended:
                if (result.no_reconnect) co_return;
                backoff = timings.first_backoff;
                co_await pause(backoff);
                continue;
            case Outcome::Timeout: store_error(*relay, generation, "The brain didn't answer in time"); break;
            case Outcome::Failed: store_error(*relay, generation, "Couldn't reach the brain: " + result.text); break;
        }
        co_await pause(backoff);
        backoff = std::min(backoff * 2, timings.max_backoff);
    }
}

}  // namespace

void start_link_task(const std::shared_ptr<RelayState>& relay, std::uint64_t generation) {
    // The reader, the writer and the close share one strand.
    auto strand = asio::make_strand(relay->app.runtime().io());
    asio::co_spawn(strand, link_task(relay, generation), asio::detached);
}

}  // namespace orvel
