// Outside JSON: the nesting limit, and the reading of long strings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
        // The same with a long string in front, which the reader lifts out.
        {"[\"" + std::string(5000, 'A') + "\"," + nested(MAX_JSON_DEPTH - 1) + "]", true},
        {"[\"" + std::string(5000, 'A') + "\"," + nested(MAX_JSON_DEPTH) + "]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(json_depth_within(c.text), c.accepted);
        EXPECT_EQ(!parse_json(c.text).is_discarded(), c.accepted);
    }
}

// What the library's own parser makes of the text, with the nesting limit.
std::string reference(const std::string& text) {
    if (!json_depth_within(text)) return "discarded";
    json value = json::parse(text, nullptr, false);
    return value.is_discarded() ? "discarded" : to_text(value);
}

std::string read_outside(const std::string& text) {
    json value = parse_json(text);
    return value.is_discarded() ? "discarded" : value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// to_text writes what the serializer writes, in both key orders.
void expect_written_alike(const std::string& text) {
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return;
    EXPECT_EQ(to_text(value), value.dump(-1, ' ', false, json::error_handler_t::replace));
    ordered_json ordered = ordered_json::parse(text, nullptr, false);
    EXPECT_EQ(to_text(ordered), ordered.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

// The text with `filler` put after every other quote (string starts in most lines) and
// after every quote: long strings everywhere, valid and not.
std::vector<std::string> inflated(const std::string& line, const std::string& filler) {
    std::string every, starts;
    bool odd = true;
    for (char c : line) {
        every += c;
        starts += c;
        if (c != '"') continue;
        every += filler;
        if (odd) starts += filler;
        odd = !odd;
    }
    return {every, starts};
}

TEST(OutsideJson, LongStringsReadAsTheParserReadsThem) {
    const std::string a(3000, 'A');
    const std::string cases[] = {
        R"({"id":7,"result":{"content":[{"type":"image","data":")" + a + R"("}]}})",
        // Keys, duplicate keys (the last wins), several long strings, one at top level.
        R"({")" + a + R"(":1,")" + a + R"(":")" + a + "B" + R"("})",
        "\"" + a + "\"",
        "[\"" + a + "\",\"" + a + "C\",\"short\",\"" + a + "\"]",
        // Not lifted: escapes, control bytes, non-ASCII; still read as the parser does.
        "[\"" + a + "\\\"" + a + "\",\"" + a + "\\u00e9\\/\"]",
        "[\"" + a + "\t\"]",
        "[\"" + a + "\xc3\xa9\"]",
        "[\"" + a + "\xc3\"]",
        "[\"" + a + "\\ud800\"]",
        // Broken around a long string.
        "[\"" + a + "\"",
        "[\"" + a,
        "[\"" + a + "\\",
        "[1 \"" + a + "\"]",
        "{\"" + a + "\"}",
        "[\"" + a + "\"] \"" + a + "\"",
        "[tru\"" + a + "\"]",
        "\"" + a + "\"\"",
        "[\"\\\\\",\"" + a + "\"]",
        "[\"\\\\\"" + a + "\"]",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(read_outside(text), reference(text));
        expect_written_alike(text);
    }

    // Every line of the JSON fuzz seeds, as they are and with long strings put in.
    std::size_t lines = 0;
    for (const char* target : {"mcp", "link", "events", "settings", "page_args"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(ORVEL_SOURCE_DIR "/fuzz/corpus") / target)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream whole;
            whole << in.rdbuf();
            std::istringstream split(whole.str());
            for (std::string line; std::getline(split, line);) {
                ++lines;
                std::vector<std::string> variants{line};
                // Long lines (the driver's screenshots) hold long strings already.
                if (line.size() <= 4096)
                    for (auto& v : inflated(line, std::string(1100, 'x'))) variants.push_back(std::move(v));
                for (const auto& variant : variants) {
                    SCOPED_TRACE(entry.path().string() + ": " + variant.substr(0, 60));
                    ASSERT_EQ(read_outside(variant), reference(variant));
                    expect_written_alike(variant);
                }
            }
        }
    }
    EXPECT_GT(lines, 100u);
}

TEST(OutsideJson, LongStringsWrittenAsTheSerializerWritesThem) {
    const std::string a(2000, 'A');
    // Built in code, with what text cannot hold: invalid UTF-8, control bytes, keys out of order.
    const json values[] = {
        json{{"image", a}, {"id", "x"}, {"ok", true}, {"width", 1280}, {"full_width", 3024.0}},
        json{{"z", a + "\xff"}, {"a", json::array({a, "\"q\"", a + "\n", json::object({{a, a}})})}},
        json{{"k", std::string(1023, 'b')}, {"l", std::string(1024, 'b')}},
        json(a),
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 60));
        EXPECT_EQ(to_text(value), value.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    ordered_json ordered{{"z", a}, {"a", 1}, {"m", ordered_json::array({a, 2})}};
    EXPECT_EQ(to_text(ordered), ordered.dump());
}

}  // namespace
}  // namespace orvel
