#pragma once
// The computer link's state and the one way messages are queued for the brain.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace orvel {

class App;
class SettingsStore;
class DriverState;

struct Activity {
    std::string kind;    // "agent" or "remote"
    std::string detail;  // at most DETAIL_CHARS characters
    std::uint64_t since = 0;  // ms since the Unix epoch
    bool operator==(const Activity&) const = default;
};

json activity_json(const Activity& activity);

// One message for the link's writer: a text frame, or the closing handshake.
struct OutgoingMessage {
    enum class Kind { Text, Close } kind = Kind::Text;
    std::string text{};
    std::uint16_t close_code = 0;  // for Close: none when 0
    // Dropped by the writer once the message went out (for Close: once the handshake is
    // over or failed), or with the message when it never goes: a deleter can tell of it.
    std::shared_ptr<void> sent{};
};
// Producer side of the outgoing queue; returns false once the queue is closed.
using OutgoingSender = std::function<bool(OutgoingMessage)>;

struct LinkState {
    std::optional<std::string> error;
    std::optional<Activity> activity;
    std::optional<OutgoingSender> sender;  // present exactly while a connection is up
    bool linked = false;
    std::uint64_t connection = 0;  // counts connections; the current one while `sender` is present
    // Kinds of activity the user allowed on the current connection.
    std::set<std::string> grants;
    // Called once when the current connection ends (open consent questions).
    std::map<std::uint64_t, std::function<void()>> on_connection_end;
};

class RelayState {
public:
    RelayState(App& app, std::shared_ptr<SettingsStore> store, std::shared_ptr<DriverState> driver)
        : app(app), driver(std::move(driver)), store(std::move(store)) {}

    App& app;
    const std::shared_ptr<DriverState> driver;
    const std::shared_ptr<SettingsStore> store;
    std::mutex link_mutex;
    LinkState link;
    std::atomic<std::uint64_t> generation{0};
};

void relay_sync(const std::shared_ptr<RelayState>& relay);
void relay_stop(RelayState& relay, std::optional<std::string> error);
void relay_user_stop(RelayState& relay);
// At exit: stops the link as relay_stop does, its close saying the computer is going
// away. `sent` is dropped once the closing handshake is over, or at once without a link.
void relay_stop_for_exit(RelayState& relay, std::shared_ptr<void> sent);
void send_to_brain(RelayState& relay, const json& value);
void send_status(RelayState& relay);
json link_status(RelayState& relay);
std::optional<Activity> current_activity(RelayState& relay);
bool link_linked(RelayState& relay);
std::optional<std::string> link_error(RelayState& relay);
std::string http_to_ws(const std::string& address);

void set_activity(RelayState& relay, std::optional<Activity> activity);
// Starts an activity only when the user allowed its kind on the current connection.
bool start_granted_activity(RelayState& relay, Activity activity);
// A brain's activity notice: a start (of `activity`, only of a granted kind when `needs_grant`)
// or an end (of the current activity when it is of `activity.kind`).
struct ActivityNotice {
    bool start = false;
    Activity activity;
    bool needs_grant = false;
};
// Applies a notice only while `connection` of the link task holding `generation` is the one
// that is up; true when the activity changed.
bool change_activity_on_connection(RelayState& relay, std::uint64_t generation, std::uint64_t connection,
                                   const ActivityNotice& notice);
// Registers a connection and clears any activity left from before: returns its number.
// Called under `link_mutex`.
std::uint64_t begin_connection_locked(LinkState& link, OutgoingSender sender);
// Forgets the current connection, its grants and its sender; returns what must run
// once the lock is released. Called under `link_mutex`.
std::vector<std::function<void()>> end_connection_locked(LinkState& link);
// Whether `connection` is the connection that is up. Called under `link_mutex`.
bool connection_current_locked(const LinkState& link, std::uint64_t connection);
// Whether `connection` of the link task holding `generation` is still the one that is up.
bool connection_current(RelayState& relay, std::uint64_t generation, std::uint64_t connection);
// Queues a message only while the given connection is still the current one.
void send_on_connection(RelayState& relay, std::uint64_t connection, const json& value);
// Whether the link task holding `generation` still owns the link (across its reconnects: every
// change of brain, address or name moves the generation).
bool generation_current(const RelayState& relay, std::uint64_t generation);
// Queues a message on whichever connection is up while `generation` still owns the link: for
// replies that outlive the connection that asked.
void send_on_generation(RelayState& relay, std::uint64_t generation, const json& value);
// Brings the overlay windows in line with `activity`; the pill names the stop hotkey only while it works.
void refresh_overlay(RelayState& relay, std::optional<Activity> activity);
// Re-points the pill of the current activity, if any, after the stop hotkey came to work or stopped working.
void refresh_overlay_hotkey(RelayState& relay);

// Starts the link task for a generation (the connection loop).
void start_link_task(const std::shared_ptr<RelayState>& relay, std::uint64_t generation);

// An activity notice of the brain, received on `connection` of the link task holding
// `generation`: starts, replaces or ends the current activity while that connection is up.
void apply_activity_message(RelayState& relay, std::uint64_t generation, std::uint64_t connection,
                            const json& message);
// The kind a message names: "agent", or "remote" for anything else.
std::string activity_kind(const json& message);
// The most of a brain's "detail" this computer keeps and shows.
inline constexpr std::size_t DETAIL_CHARS = 200;
// The "detail" of a brain's message: its text with invalid UTF-8 replaced (empty when missing
// or not text), cut to its first DETAIL_CHARS characters.
std::string message_detail(const json& message);
// The same for a window that lays out every line of it: also at most `max_lines` lines, with
// "…" where anything was cut.
std::string message_detail(const json& message, std::size_t max_lines);
// A consent question of the brain.
void on_consent_question(const std::shared_ptr<RelayState>& relay, json question);

}  // namespace orvel
