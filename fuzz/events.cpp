// A text frame of the brain's events stream through the notification rules. What is shown
// is escaped markup whose every "&" starts an entity, and its body stands for at most 240
// characters.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/text.hpp"
#include "events/notifications.hpp"

using namespace orvel;

namespace {

// The characters the markup stands for; none when it is not escaped text.
std::optional<std::size_t> unescaped_chars(std::string_view markup) {
    static constexpr std::array<std::string_view, 5> kEntities = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};
    if (!is_valid_utf8(markup) || markup.find_first_of("<>\"'") != std::string_view::npos) return std::nullopt;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < markup.size(); ++chars) {
        if (markup[i] != '&') {
            i += utf8_char_len(markup, i);
            continue;
        }
        std::size_t length = 0;
        for (std::string_view entity : kEntities)
            if (markup.substr(i, entity.size()) == entity) length = entity.size();
        if (length == 0) return std::nullopt;
        i += length;
    }
    return chars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto shown = event_notification(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!shown) return 0;
    auto body = unescaped_chars(shown->body);
    if (!unescaped_chars(shown->title) || !body || *body > NOTIFICATION_BODY_CHARS) std::abort();
    return 0;
}
