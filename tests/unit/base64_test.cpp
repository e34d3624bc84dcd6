// Standard base64 both ways, and the decoder's refusals.
#include <gtest/gtest.h>

#include <random>

#include "common/base64.hpp"

namespace orvel {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, KnownTexts) {
    // RFC 4648, section 10.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [raw, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64_encode(bytes_of(raw)), text);
        auto back = base64_decode(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, bytes_of(raw));
    }
}

TEST(Base64, RoundTripsEveryLength) {
    std::mt19937 rng(7);
    for (std::size_t n = 0; n < 300; ++n) {
        std::vector<std::uint8_t> raw(n);
        for (auto& b : raw) b = static_cast<std::uint8_t>(rng());
        auto back = base64_decode(base64_encode(raw));
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(*back, raw) << n;
    }
}

TEST(Base64, RefusesWithWhatAndWhere) {
    // A bad byte is found at its place wherever it falls: first, late in a long text, in
    // the padded group.
    std::string long_text(400, 'A');
    std::string late = long_text;
    late[250] = '*';
    std::string last_whole = long_text;
    last_whole[399] = '-';
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "invalid base64: length 3"},
        {"Zm9vY", "invalid base64: length 5"},
        {"Zm 9", "invalid base64: byte 32 at offset 2"},
        {"Zm9v\nYmFy", "invalid base64: length 9"},
        {"Zm9=Zm9v", "invalid base64: byte 61 at offset 3"},
        {"====", "invalid base64: byte 61 at offset 0"},
        {"A===", "invalid base64: byte 61 at offset 1"},
        {"Zm9vZ*==", "invalid base64: byte 42 at offset 5"},
        {"Zm9v\xc3\xa9==", "invalid base64: byte 195 at offset 4"},
        {late, "invalid base64: byte 42 at offset 250"},
        {last_whole, "invalid base64: byte 45 at offset 399"},
        {late + "Zg==", "invalid base64: byte 42 at offset 250"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text.substr(0, 12));
        auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), error);
    }
}

}  // namespace
}  // namespace orvel
