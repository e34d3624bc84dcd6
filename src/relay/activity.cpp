#include <chrono>

#include "common/text.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"

namespace orvel {

namespace {

std::uint64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::string activity_kind(const json& message) {
    const std::string* kind = text_member(message, "kind");
    return kind && *kind == "agent" ? "agent" : "remote";
}

std::string message_detail(const json& message) {
    const std::string* detail = text_member(message, "detail");
    return detail ? cut_chars(utf8_lossy(*detail), DETAIL_CHARS) : "";
}

std::string message_detail(const json& message, std::size_t max_lines) {
    const std::string* detail = text_member(message, "detail");
    return detail ? cut_text(utf8_lossy(*detail), DETAIL_CHARS, max_lines) : "";
}

void apply_activity_message(RelayState& relay, std::uint64_t generation, std::uint64_t connection,
                            const json& message) {
    if (!message.is_object()) return;
    const std::string* state = text_member(message, "state");
    if (!state || (*state != "start" && *state != "end")) return;
    ActivityNotice notice;
    notice.activity.kind = activity_kind(message);
    if (*state == "start") {
        notice.start = true;
        notice.activity.detail = message_detail(message);
        notice.activity.since = now_ms();
        // With "Ask me first" on, control starts only after the user allowed it here.
        notice.needs_grant = settings_snapshot(*relay.store).askFirst;
    }
    (void)change_activity_on_connection(relay, generation, connection, notice);
}

}  // namespace orvel
