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

const std::string* text_at(const json& message, const char* key) {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

void apply_activity_message(RelayState& relay, const json& message) {
    if (!message.is_object()) return;
    const std::string* kind_text = text_at(message, "kind");
    const std::string kind = kind_text && *kind_text == "agent" ? "agent" : "remote";
    const std::string* state = text_at(message, "state");
    if (!state) return;
    if (*state == "start") {
        const std::string* detail = text_at(message, "detail");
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
