// A text frame of the brain's events stream through the notification rules, then through
// what the shell sends a notification server. What is shown is plain, valid UTF-8 text, its
// body at most 240 characters; sent as markup, the body's every "&" starts one of the five
// entities, and the markup stands for the body exactly.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "events/notifications.hpp"
#include "shell/notification_text.hpp"

using namespace orvel;

namespace {

// The text the markup stands for; none when it is not escaped text.
std::optional<std::string> unescaped(std::string_view markup) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
    if (markup.find_first_of("<>\"'") != std::string_view::npos) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < markup.size();) {
        if (markup[i] != '&') {
            text += markup[i++];
            continue;
        }
        std::size_t length = 0;
        for (const auto& [entity, ch] : kEntities)
            if (markup.substr(i, entity.size()) == entity) {
                length = entity.size();
                text += ch;
            }
        if (length == 0) return std::nullopt;
        i += length;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto shown = event_notification(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!shown) return 0;
    if (!is_valid_utf8(shown->title) || !is_valid_utf8(shown->body) || count_chars(shown->body) > NOTIFICATION_BODY_CHARS)
        std::abort();
    NotificationText markup = notification_text(shown->title, shown->body, {"body-markup"});
    if (markup.title != shown->title || unescaped(markup.body) != shown->body) std::abort();
    NotificationText plain = notification_text(shown->title, shown->body, {});
    if (plain.title != shown->title || plain.body != shown->body) std::abort();
    return 0;
}
