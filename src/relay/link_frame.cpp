#include "relay/link_frame.hpp"

namespace orvel {

LinkFrame read_link_frame(std::string_view text) {
    json message = parse_json(text);
    if (!message.is_object()) return {};
    LinkFrame::Kind kind = LinkFrame::Kind::Ignored;
    if (message.contains("op") && message.contains("id")) {
        kind = LinkFrame::Kind::Operation;
    } else if (const std::string* type = text_member(message, "type")) {
        if (*type == "ping")
            kind = LinkFrame::Kind::Ping;
        else if (*type == "ask")
            kind = LinkFrame::Kind::Ask;
        else if (*type == "activity")
            kind = LinkFrame::Kind::Activity;
    }
    if (kind == LinkFrame::Kind::Ignored) return {};
    return {kind, std::move(message)};
}

}  // namespace orvel
