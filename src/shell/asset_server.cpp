#include "shell/asset_server.hpp"

#include <array>
#include <optional>

#include "common/text.hpp"

namespace orvel {
namespace {

// The 404 body echoes the path; a page could send a huge one.
constexpr std::size_t kMaxEchoedPathChars = 1024;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]);
            int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// The extension of the last path segment, lower-cased; empty when it has none.
std::string extension_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

struct Signature {
    std::size_t offset;
    std::string_view magic;
    const char* type;
};

// Binary formats only: a text file could begin with anything.
constexpr std::array<Signature, 11> kSignatures{{
    {0, std::string_view("\x89PNG\r\n\x1a\n", 8), "image/png"},
    {0, std::string_view("\xFF\xD8\xFF", 3), "image/jpeg"},
    {0, "GIF87a", "image/gif"},
    {0, "GIF89a", "image/gif"},
    {8, "WEBP", "image/webp"},  // after "RIFF" and a length, checked below
    {0, std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
    {0, "wOFF", "font/woff"},
    {0, "wOF2", "font/woff2"},
    {0, std::string_view("\x00\x01\x00\x00", 4), "font/ttf"},
    {0, "%PDF-", "application/pdf"},
    {0, std::string_view("\x00" "asm", 4), "application/wasm"},
}};

const char* type_from_bytes(std::string_view bytes) {
    for (const Signature& sig : kSignatures) {
        if (bytes.size() < sig.offset + sig.magic.size()) continue;
        if (bytes.substr(sig.offset, sig.magic.size()) != sig.magic) continue;
        if (sig.offset == 8 && bytes.substr(0, 4) != "RIFF") continue;
        return sig.type;
    }
    return nullptr;
}

struct ExtensionType {
    std::string_view ext;
    const char* type;
};

constexpr std::array<ExtensionType, 17> kExtensionTypes{{
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"svg", "image/svg+xml"},
    {"json", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain"},
}};

bool is_header_safe(std::string_view value) {
    if (value.empty()) return false;
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7E) return false;
    }
    return true;
}

}  // namespace

std::string content_type_for(std::string_view requested_path, std::string_view bytes) {
    if (const char* type = type_from_bytes(bytes)) return type;
    std::string ext = extension_of(requested_path);
    for (const ExtensionType& e : kExtensionTypes)
        if (e.ext == ext) return e.type;
    return "application/octet-stream";
}

AssetResponse serve_asset(const AssetSet& assets, std::string_view url_path, std::string_view origin) {
    std::string_view raw = url_path;
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = utf8_lossy(percent_decode(raw));
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    for (const std::string& key : candidates) {
        std::optional<std::string> bytes = assets.get(key);
        if (!bytes) continue;
        AssetResponse response;
        response.status = 200;
        // A path with an extension keeps its type even when the entry page stands in
        // for it; a route-like path without one takes the type of what was found.
        response.content_type = content_type_for(extension_of(path).empty() ? key : path, *bytes);
        response.body = std::move(*bytes);
        if (is_header_safe(origin)) response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
        return response;
    }
    return AssetResponse{404, "text/plain", "asset not found: " + cut_chars(path, kMaxEchoedPathChars), {}};
}

}  // namespace orvel
