// The brain's consent questions: one native dialog each, answered back to the brain.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/platform.hpp"
#include "common/unbounded_queue.hpp"
#include "app/app.hpp"
#include "common/hotkey_label.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"

namespace orvel {

namespace {

namespace asio = boost::asio;

enum class ConsentEnd { Allowed, Refused, TimedOut, ConnectionEnded };

std::string consent_title(const std::string& kind) {
    return kind == "agent" ? "Qev wants to use this computer for a task"
                           : "Someone wants to control this computer from a Orvel Agent app";
}

// The detail's lines a dialog lays out: a brain's long detail must not hold the main thread.
constexpr std::size_t CONSENT_DETAIL_LINES = 8;

// Names the stop hotkey only while it works.
std::string consent_message(const json& question, const std::optional<std::string>& stop_label) {
    const std::string from = std::string("from the ") + PLATFORM.menu_bar + ".";
    const std::string way = stop_label ? "with " + *stop_label + " or " + from : from;
    return message_detail(question, CONSENT_DETAIL_LINES) + "\n\nYou can stop it any time " + way;
}

json consent_answer(const json& req, bool allowed) {
    return json{{"allowed", allowed}, {"req", req}, {"type", "answer"}};
}

// Ties a waiter to the connection that asked; false when that connection is already gone.
bool watch_connection(RelayState& relay, std::uint64_t connection, std::uint64_t waiter, std::function<void()> f) {
    std::lock_guard lock(relay.link_mutex);
    if (!connection_current_locked(relay.link, connection)) return false;
    relay.link.on_connection_end[waiter] = std::move(f);
    return true;
}

void unwatch_connection(RelayState& relay, std::uint64_t waiter) {
    std::lock_guard lock(relay.link_mutex);
    relay.link.on_connection_end.erase(waiter);
}

void grant(RelayState& relay, std::uint64_t connection, const std::string& kind) {
    std::lock_guard lock(relay.link_mutex);
    if (connection_current_locked(relay.link, connection)) relay.link.grants.insert(kind);
}

std::atomic<std::uint64_t> next_waiter{1};

asio::awaitable<void> consent_task(std::shared_ptr<RelayState> relay, json question, std::uint64_t connection) {
    auto ex = co_await asio::this_coro::executor;
    const json req = question.contains("req") ? question["req"] : json(nullptr);
    const std::string kind = activity_kind(question);
    const std::optional<std::string> stop = relay->app.working_hotkeys().stop;
    DialogOptions dialog{consent_title(kind),
                         consent_message(question, stop ? std::optional(hotkey_label(*stop)) : std::nullopt),
                         "Allow", "Don't allow"};

    auto ends = std::make_shared<UnboundedQueue<ConsentEnd>>(ex);
    const std::uint64_t waiter = next_waiter.fetch_add(1);
    if (!watch_connection(*relay, connection, waiter, [ends] { ends->push(ConsentEnd::ConnectionEnded); })) co_return;

    Shell& shell = relay->app.shell();
    const std::uint64_t id = shell.show_dialog(dialog, [ends](DialogAnswer answer) {
        ends->push(answer == DialogAnswer::Affirmative ? ConsentEnd::Allowed : ConsentEnd::Refused);
    });
    asio::steady_timer limit(ex, relay->app.config().consent_limit);
    limit.async_wait([ends](boost::system::error_code ec) {
        if (!ec) ends->push(ConsentEnd::TimedOut);
    });

    const ConsentEnd end = (co_await ends->pop()).value_or(ConsentEnd::ConnectionEnded);
    limit.cancel();
    unwatch_connection(*relay, waiter);
    // A dialog left open could be answered later and look accepted: it goes with its question.
    if (end == ConsentEnd::TimedOut || end == ConsentEnd::ConnectionEnded) shell.close_dialog(id);
    if (end == ConsentEnd::ConnectionEnded) co_return;

    const bool allowed = end == ConsentEnd::Allowed;
    // The grant is in place before the brain hears "yes", so its "start" finds it.
    if (allowed) grant(*relay, connection, kind);
    send_on_connection(*relay, connection, consent_answer(req, allowed));
}

}  // namespace

void on_consent_question(const std::shared_ptr<RelayState>& relay, json question) {
    std::uint64_t connection = 0;
    {
        std::lock_guard lock(relay->link_mutex);
        connection = relay->link.connection;
    }
    asio::co_spawn(asio::make_strand(relay->app.runtime().io()), consent_task(relay, std::move(question), connection),
                   asio::detached);
}

}  // namespace orvel
