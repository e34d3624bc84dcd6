#include <gtest/gtest.h>

#include <string>

#include "common/text.hpp"

namespace orvel {
namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Text, CutTextKeepsCharactersAndLinesWithAnEllipsisWhereItCuts) {
    struct Case {
        std::string text;
        std::size_t max_chars, max_lines;
        std::string cut;
    } cases[] = {
        {"", 10, 2, ""},
        {"Tidy the desktop", 200, 8, "Tidy the desktop"},
        {repeat("a", 10), 10, 1, repeat("a", 10)},
        {repeat("a", 11), 10, 1, repeat("a", 9) + "…"},
        // Characters, not bytes.
        {repeat("é", 11), 10, 1, repeat("é", 9) + "…"},
        {repeat("電", 3) + "😀", 3, 1, repeat("電", 2) + "…"},
        {"a\nb", 10, 2, "a\nb"},
        {"a\nb\n", 10, 2, "a\nb…"},
        {"a\nb\nc", 10, 2, "a\nb…"},
        // Every line end a layout breaks at counts, "\r\n" once.
        {"a\r\nb\r\nc", 10, 2, "a\r\nb…"},
        {"a\rb\rc", 10, 2, "a\rb…"},
        {"a\u2028b\u2029c", 10, 2, "a\u2028b…"},
        {"a\tb\vc\fd", 10, 1, "a\tb\vc\fd"},
        {"abc", 0, 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cut_text(c.text, c.max_chars, c.max_lines), c.cut) << c.text;
}

}  // namespace
}  // namespace orvel
