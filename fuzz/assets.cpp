// A path a page asks of the application's scheme through the serving rules, over a small
// asset set like the application's. The input is the path, then optionally a line feed and
// the requesting page's origin. Every answer is the entry page, an asset, or a 404 that
// echoes a bounded, valid UTF-8 path; an origin header only ever carries printable ASCII.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brotli_fixture.hpp"
#include "common/text.hpp"
#include "shell/asset_server.hpp"

using namespace orvel;

namespace {

const test::Files kFiles = {
    {"/index.html", "<!doctype html><title>entry</title>"},
    {"/__desktop/quick.html", "<!doctype html><title>quick</title>"},
    {"/__desktop/overlay.html", "<!doctype html><title>overlay</title>"},
    {"/docs/index.html", "<!doctype html><title>docs</title>"},
    {"/icon-512.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
    {"/favicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
    {"/assets/index-Ab_3-x9Z.js", "export const answer = 42;\n"},
    {"/caf\xC3\xA9.txt", "accented"},
};

void check(const AssetResponse& r) {
    if (r.status == 404) {
        if (!is_valid_utf8(r.body) || r.body.size() > 64 + 4 * 1024) std::abort();
        return;
    }
    if (r.status != 200 || r.content_type.empty()) std::abort();
    for (const auto& [name, value] : r.headers)
        for (char c : value)
            if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const test::FixtureAssets* fixture = new test::FixtureAssets(kFiles);
    static const AssetSet* full = new AssetSet(fixture->set());
    static const AssetSet* empty = new AssetSet({});
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nl = input.find('\n');
    const std::string_view path = input.substr(0, nl);
    const std::string_view origin = nl == std::string_view::npos ? "orvel://localhost" : input.substr(nl + 1);

    AssetResponse served = serve_asset(*full, path, origin);
    if (served.status != 200) std::abort();  // the entry page stands in for anything missing
    check(served);
    AssetResponse missing = serve_asset(*empty, path, origin);
    if (missing.status != 404) std::abort();
    check(missing);
    return 0;
}
