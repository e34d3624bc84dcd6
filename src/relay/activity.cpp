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

void apply_activity_message(RelayState& relay, const json& message) {
    if (!message.is_object()) return;
    const std::string kind = activity_kind(message);
    const std::string* state = text_member(message, "state");
    if (!state) return;
    if (*state == "start") {
        const std::string* detail = text_member(message, "detail");
        Activity activity{kind, detail ? cut_chars(utf8_lossy(*detail), 200) : "", now_ms()};
        // With "Ask me first" on, control starts only after the user allowed it here.
        if (settings_snapshot(*relay.store).askFirst)
            (void)start_granted_activity(relay, std::move(activity));
        else
            set_activity(relay, std::move(activity));
    } else if (*state == "end") {
        auto current = current_activity(relay);
        if (current && current->kind == kind) set_activity(relay, std::nullopt);
    }
}

}  // namespace orvel
