#include "assets/assets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "brotli_fixture.hpp"

namespace orvel {
namespace {

using test::brotli_compress;
using test::Files;
using test::FixtureAssets;

std::string all_byte_values() {
    std::string s;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
}

// Script-like text that does not compress to almost nothing.
std::string script_text(std::size_t size) {
    std::string s;
    for (unsigned n = 0; s.size() < size; ++n)
        s += "export function f" + std::to_string(n) + "(a) { return a * " + std::to_string(n * 7919 % 1000) + "; }\n";
    s.resize(size);
    return s;
}

TEST(AssetSet, DecodesEveryStoredFileExactly) {
    const Files files = {
        {"/empty.txt", ""},
        {"/index.html", "<!doctype html><title>x</title>"},
        {"/bytes.bin", all_byte_values()},
        {"/nul.txt", std::string("a\0b\0", 4)},
        // Decoded size is thousands of times the stored size: the buffer must grow many times.
        {"/zeros.bin", std::string(3 << 20, '\0')},
        {"/assets/big.js", script_text(700 * 1024)},
    };
    FixtureAssets fixture;
    for (const auto& [key, bytes] : files) fixture.add(key, bytes, bytes.size() > 100000 ? 5 : 11);
    AssetSet assets = fixture.set();
    for (const auto& [key, bytes] : files) {
        std::optional<std::string> got = assets.get(key);
        ASSERT_TRUE(got.has_value()) << key;
        EXPECT_EQ(*got, bytes) << key;
    }
}

TEST(AssetSet, LookupIsExactAndCaseSensitive) {
    FixtureAssets fixture({{"/a.js", "a"}, {"/index.html", "index"}, {"/m.css", "m"}, {"/z/z.txt", "z"}});
    AssetSet assets = fixture.set();
    // First, middle and last keys: the edges of the binary search.
    EXPECT_EQ(assets.get("/a.js"), "a");
    EXPECT_EQ(assets.get("/index.html"), "index");
    EXPECT_EQ(assets.get("/z/z.txt"), "z");
    for (std::string_view absent : {std::string_view("index.html"), std::string_view("/INDEX.html"),
                                    std::string_view("/index.htm"), std::string_view("/index.html/"),
                                    std::string_view("/index.html\0", 12), std::string_view(""),
                                    std::string_view("/"), std::string_view("/0"), std::string_view("/zz")})
        EXPECT_FALSE(assets.get(absent).has_value()) << absent;
}

TEST(AssetSet, DamagedStreamsCountAsMissing) {
    const std::string good = brotli_compress(script_text(5000));
    const std::string other = brotli_compress("second stream");
    const std::map<std::string, std::string> damaged = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() - 3)},
        {"trailing garbage", good + "x"},
        {"two streams", good + other},
        {"not brotli", "this is plain text, not a stream"},
    };
    for (const auto& [name, stored] : damaged) {
        FixtureAssets fixture;
        fixture.add("/index.html", "index");
        fixture.set_stored("/x.js", stored);
        AssetSet assets = fixture.set();
        EXPECT_FALSE(assets.get("/x.js").has_value()) << name;
        EXPECT_EQ(assets.get("/index.html"), "index") << name;
    }
}

TEST(AssetSet, RefusesStreamsThatDecodeBeyondTheLimit) {
    FixtureAssets fixture;
    fixture.add("/huge.bin", std::string(kMaxDecodedAssetSize + 1, 'a'), 1);
    EXPECT_LT(fixture.stored("/huge.bin").size(), 100000u);
    EXPECT_FALSE(fixture.set().get("/huge.bin").has_value());
}

TEST(AssetSet, ListsKeysInOrder) {
    FixtureAssets fixture({{"/b", "1"}, {"/a/x", "2"}, {"/index.html", "3"}});
    EXPECT_EQ(fixture.set().keys(), (std::vector<std::string>{"/a/x", "/b", "/index.html"}));

    AssetSet empty{std::span<const AssetEntry>{}};
    EXPECT_TRUE(empty.keys().empty());
    EXPECT_FALSE(empty.get("/index.html").has_value());
}

}  // namespace
}  // namespace orvel
