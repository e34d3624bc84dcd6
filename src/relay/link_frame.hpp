#pragma once
// What one text frame of the brain on the computer link is, before anything acts on it.
#include <string_view>

#include "common/json.hpp"

namespace orvel {

struct LinkFrame {
    enum class Kind { Ignored, Operation, Ping, Ask, Activity };
    Kind kind = Kind::Ignored;
    json message;  // the whole object; null when ignored
};

// An object holding both "op" and "id" (any values) is an operation whatever its "type";
// otherwise its text "type" decides. Other types, other JSON values, text that is not
// JSON and values nested too deep are ignored.
LinkFrame read_link_frame(std::string_view text);

}  // namespace orvel
