#include "shell/asset_server.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "brotli_fixture.hpp"

namespace orvel {
namespace {

using namespace std::string_literals;
using test::Files;
using test::FixtureAssets;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(40, '\x07');
const std::string kOrigin = "orvel://localhost";

const Files kFiles = {
    {"/index.html", "<!doctype html><title>entry</title>"},
    {"/__desktop/quick.html", "<!doctype html><title>quick</title>"},
    {"/__desktop/overlay.html", "<!doctype html><title>overlay</title>"},
    {"/docs/index.html", "<!doctype html><title>docs</title>"},
    {"/icon-512.png", kPng},
    {"/logo.bin", kPng},
    {"/favicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"/>"},
    {"/assets/index-Ab_3-x9Z.js", "export const answer = 42;\n"},
    {"/assets/index-Ab_3-x9Z.css", ":root { --ink: #1F1B17; }\n"},
    {"/caf\xC3\xA9.txt", "accented"},
    {"/100%.txt", "literal percent"},
};

class AssetServer : public ::testing::Test {
protected:
    FixtureAssets fixture{kFiles};
    AssetSet assets = fixture.set();
};

TEST_F(AssetServer, ResolvesPathsToAssets) {
    struct Case {
        std::string path;
        std::string key;  // whose bytes are served
        std::string type;
    };
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/__desktop/quick.html", "/__desktop/quick.html", "text/html"},
        {"/__desktop/quick", "/__desktop/quick.html", "text/html"},       // path + ".html"
        {"/__desktop/quick/", "/__desktop/quick.html", "text/html"},      // one trailing "/" dropped
        {"/docs", "/docs/index.html", "text/html"},                      // path + "/index.html"
        {"/docs/", "/docs/index.html", "text/html"},
        {"/notes", "/index.html", "text/html"},                          // the entry page
        {"/__desktop/overlay.html", "/__desktop/overlay.html", "text/html"},
        {"//", "/index.html", "text/html"},
        // Percent-encoding, decoded once.
        {"/%5F%5Fdesktop/quick.html", "/__desktop/quick.html", "text/html"},
        {"/__desktop%2fquick", "/__desktop/quick.html", "text/html"},
        {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt", "text/plain"},
        {"/caf\xC3\xA9.txt", "/caf\xC3\xA9.txt", "text/plain"},
        {"/100%.txt", "/100%.txt", "text/plain"},
        {"/100%25.txt", "/100%.txt", "text/plain"},
        {"/%255F%255Fdesktop/quick.html", "/index.html", "text/html"},
        // Keys are exact: no case folding, no cut at a NUL.
        {"/__DESKTOP/QUICK.html", "/index.html", "text/html"},
        {"/__desktop/quick.html%00", "/index.html", "application/octet-stream"},
        {"/__desktop/quick%00.html", "/index.html", "text/html"},
        // Broken escapes and invalid UTF-8 fall through to the entry page.
        {"/%E2%82", "/index.html", "text/html"},
        {"/%FF%FE/%C0%AF", "/index.html", "text/html"},
        {"/%", "/index.html", "text/html"},
        {"/%4", "/index.html", "text/html"},
        {"/%zz", "/index.html", "text/html"},
        // Type from the signature, whatever the name says.
        {"/icon-512.png", "/icon-512.png", "image/png"},
        {"/logo.bin", "/logo.bin", "image/png"},
        {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
        {"/assets/index-Ab_3-x9Z.js", "/assets/index-Ab_3-x9Z.js", "text/javascript"},
        {"/assets/index-Ab_3-x9Z.css", "/assets/index-Ab_3-x9Z.css", "text/css"},
        // A missing file keeps the type of its own extension, so a bad module path fails loudly.
        {"/assets/index-00000000.js", "/index.html", "text/javascript"},
        {"/assets/gone.css", "/index.html", "text/css"},
        {"/gone.unknown", "/index.html", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        AssetResponse r = serve_asset(assets, c.path, kOrigin);
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.body, kFiles.at(c.key)) << c.path;
        EXPECT_EQ(r.content_type, c.type) << c.path;
    }
}

TEST_F(AssetServer, AllowsTheRequestingOriginAndAddsNoOtherHeader) {
    for (std::string origin : {"orvel://localhost", "http://127.0.0.1:5173", "null"}) {
        AssetResponse r = serve_asset(assets, "/assets/index-Ab_3-x9Z.js", origin);
        using Headers = decltype(r.headers);
        EXPECT_EQ(r.headers, (Headers{{"Access-Control-Allow-Origin", origin}})) << origin;
    }
    // An origin that would split the header line is not echoed.
    for (std::string origin : {std::string("orvel://x\r\nSet-Cookie: a=b"), std::string("a\0b", 3), std::string()})
        EXPECT_TRUE(serve_asset(assets, "/", origin).headers.empty());
}

TEST_F(AssetServer, DamagedStreamFallsBackLikeAMissingOne) {
    fixture.set_stored("/__desktop/quick.html", "not a brotli stream");
    assets = fixture.set();
    AssetResponse r = serve_asset(assets, "/__desktop/quick", kOrigin);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kFiles.at("/index.html"));
    EXPECT_EQ(r.content_type, "text/html");
}

TEST(AssetServerWithoutEntryPage, AnswersNotFoundWithTheDecodedPath) {
    FixtureAssets fixture(Files{{"/a.js", "a"}});
    AssetSet assets = fixture.set();
    struct Case {
        std::string path;
        std::string body;
    };
    const Case cases[] = {
        {"/x", "asset not found: x"},
        {"/", "asset not found: index.html"},
        {"/dir/", "asset not found: dir"},
        {"/caf%C3%A9", "asset not found: caf\xC3\xA9"},
        {"/%E2%82", "asset not found: \xEF\xBF\xBD"},
        {"/a%00b", std::string("asset not found: a\0b", 20)},
    };
    for (const Case& c : cases) {
        AssetResponse r = serve_asset(assets, c.path, kOrigin);
        EXPECT_EQ(r.status, 404) << c.path;
        EXPECT_EQ(r.content_type, "text/plain") << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
    }
    EXPECT_EQ(serve_asset(assets, "/a.js", kOrigin).body, "a");

    // An enormous path is echoed only in part.
    AssetResponse r = serve_asset(assets, "/" + std::string(100000, 'y'), kOrigin);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "asset not found: " + std::string(1024, 'y'));

    FixtureAssets broken(Files{{"/index.html", "entry"}});
    broken.set_stored("/index.html", "garbage");
    EXPECT_EQ(serve_asset(broken.set(), "/notes", kOrigin).status, 404);
}

TEST(ContentType, KnownSignaturesWinOverTheName) {
    struct Case {
        std::string bytes;
        std::string type;
    };
    const Case cases[] = {
        {kPng, "image/png"},
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
        {"GIF89a\x01\0\x01\0"s, "image/gif"},
        {"GIF87a", "image/gif"},
        {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
        {"\0\0\x01\0\x01\0\x20\x20"s, "image/x-icon"},
        {"wOFF\0\x01\0\0"s, "font/woff"},
        {"wOF2\0\x01\0\0"s, "font/woff2"},
        {"\0\x01\0\0\0\x0c\0\x80"s, "font/ttf"},
        {"%PDF-1.7\n", "application/pdf"},
        {"\0asm\x01\0\0\0"s, "application/wasm"},
    };
    for (const Case& c : cases) EXPECT_EQ(content_type_for("file.txt", c.bytes), c.type) << c.type;
}

TEST(ContentType, TextFormatsAndNearMissesGoByTheName) {
    struct Case {
        std::string path;
        std::string bytes;
        std::string type;
    };
    const Case cases[] = {
        {"a.txt", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "text/plain"},
        {"a.txt", "<!doctype html><html>", "text/plain"},
        {"a", "<!doctype html><html>", "application/octet-stream"},
        {"a.txt", "\x89PNG\r\n\x1a", "text/plain"},            // signature cut short
        {"a.txt", "RIFF\x24\0\0\0WAVEfmt "s, "text/plain"},     // RIFF, but not WebP
        {"a.txt", "xxxx\x24\0\0\0WEBPVP8 "s, "text/plain"},     // WebP tag without RIFF
        {"a.txt", "", "text/plain"},
        {"dir/page.html", "x", "text/html"},
        {"app.js", "x", "text/javascript"},
        {"app.mjs", "x", "text/javascript"},
        {"style.css", "x", "text/css"},
        {"icon.svg", "x", "image/svg+xml"},
        {"data.json", "x", "application/json"},
        {"manifest.webmanifest", "x", "application/manifest+json"},
        {"font.woff2", "x", "font/woff2"},
        {"ICON.PNG", "x", "image/png"},
        {"favicon.ico", "x", "image/x-icon"},
        {"archive.tar.gz", "x", "application/octet-stream"},
        {"v1.2/readme", "x", "application/octet-stream"},  // a dot in a folder is no extension
        {"assets/.js", "x", "application/octet-stream"},
        {"noext", "x", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
}

}  // namespace
}  // namespace orvel
