// Outside JSON: the nesting limit.
#include <gtest/gtest.h>

#include "common/json.hpp"

namespace orvel {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    return text + std::string(depth, '}');
}

TEST(OutsideJson, NestingLimit) {
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {nested(MAX_JSON_DEPTH), true},
        {nested(MAX_JSON_DEPTH + 1), false},
        {nested(100'000), false},
        {"{\"a\":" + nested(MAX_JSON_DEPTH) + "}", false},
        // Brackets inside strings, escaped quotes included, are text.
        {"[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", true},
        {nested_objects(MAX_JSON_DEPTH), true},
        {nested_objects(MAX_JSON_DEPTH + 1), false},
        {"{\"id\":" + std::string(MAX_JSON_DEPTH - 1, '[') + "1" + std::string(MAX_JSON_DEPTH - 1, ']') + "}", true},
        // Closing brackets without openers never make room for deeper ones.
        {"]]]]" + nested(MAX_JSON_DEPTH + 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(json_depth_within(c.text), c.accepted);
        EXPECT_EQ(!parse_json(c.text).is_discarded(), c.accepted);
    }
}

}  // namespace
}  // namespace orvel
