#pragma once
// Asset sets built from in-memory files, compressed the way pack-assets does it.
#include <brotli/encode.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.hpp"

namespace orvel::test {

using Files = std::map<std::string, std::string>;  // key -> decoded bytes

inline std::string brotli_compress(std::string_view data, int quality = 11) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(quality, 22, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

// Owns the stored streams; the AssetSet it hands out points into them.
class FixtureAssets {
public:
    FixtureAssets() = default;
    explicit FixtureAssets(const Files& files) {
        for (const auto& [key, bytes] : files) add(key, bytes);
    }
    FixtureAssets(const FixtureAssets&) = delete;
    FixtureAssets& operator=(const FixtureAssets&) = delete;

    void add(const std::string& key, std::string_view bytes, int quality = 11) {
        set_stored(key, brotli_compress(bytes, quality));
    }
    // Stores bytes as they are, to model a damaged stream.
    void set_stored(const std::string& key, std::string stored) {
        stored_[key] = std::move(stored);
        rebuild();
    }
    const std::string& stored(const std::string& key) const { return stored_.at(key); }
    AssetSet set() const { return AssetSet(entries_); }

private:
    void rebuild() {
        entries_.clear();
        for (const auto& [key, stored] : stored_)  // std::map keeps byte order
            entries_.push_back({key.c_str(), reinterpret_cast<const unsigned char*>(stored.data()), stored.size()});
    }

    std::map<std::string, std::string> stored_;
    std::vector<AssetEntry> entries_;
};

}  // namespace orvel::test
