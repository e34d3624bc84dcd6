#pragma once
// The pages, scripts and icons compiled into the program, each file stored as one
// Brotli stream and decoded on every lookup.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

struct AssetEntry {
    const char* key;            // "/" + path inside the front-end folder
    const unsigned char* data;  // one complete Brotli stream
    std::size_t size;           // stored (compressed) size
};

struct WindowIcon {
    int width;
    int height;
    const unsigned char* rgba;  // width * height * 4 bytes, straight alpha
};

// Defined by the table that pack-assets generates; only the application links it.
std::span<const AssetEntry> embedded_asset_entries();  // sorted by key
WindowIcon default_window_icon();

// No asset may decode to more than this: a corrupt stream must not exhaust memory.
inline constexpr std::size_t kMaxDecodedAssetSize = 64u << 20;

// Exact, case-sensitive lookup over entries sorted by key. Holds no copies of the
// entries and caches nothing: every lookup decodes into a fresh buffer.
class AssetSet {
public:
    explicit AssetSet(std::span<const AssetEntry> entries);

    // The decoded bytes, or nothing when the key is absent or its stream is bad
    // (does not decode, has bytes after its end, or exceeds kMaxDecodedAssetSize).
    std::optional<std::string> get(std::string_view key) const;
    std::vector<std::string> keys() const;

private:
    std::span<const AssetEntry> entries_;
};

}  // namespace orvel
