#include "assets/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>

namespace orvel {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

std::optional<std::string> decode(const AssetEntry& entry) {
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    const std::uint8_t* next_in = entry.data;
    std::size_t avail_in = entry.size;
    std::string out;
    out.resize(std::clamp<std::size_t>(entry.size, 1, kMaxDecodedAssetSize));
    std::size_t produced = 0;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() == kMaxDecodedAssetSize) return std::nullopt;
            out.resize(std::min(out.size() * 2, kMaxDecodedAssetSize));
        }
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
        std::size_t avail_out = out.size() - produced;
        BrotliDecoderResult r =
            BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        produced = out.size() - avail_out;
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // A truncated stream ends in NEEDS_MORE_INPUT with nothing left to give it.
        if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
        out.resize(produced);
        return out;
    }
}

bool key_less(const AssetEntry& e, std::string_view key) { return std::string_view(e.key) < key; }

}  // namespace

AssetSet::AssetSet(std::span<const AssetEntry> entries) : entries_(entries) {
    assert(std::adjacent_find(entries.begin(), entries.end(), [](const AssetEntry& a, const AssetEntry& b) {
               return std::string_view(a.key) >= std::string_view(b.key);
           }) == entries.end() && "asset entries must be sorted by key without duplicates");
}

std::optional<std::string> AssetSet::get(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_less);
    if (it == entries_.end() || std::string_view(it->key) != key) return std::nullopt;
    return decode(*it);
}

std::vector<std::string> AssetSet::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const AssetEntry& e : entries_) out.emplace_back(e.key);
    return out;
}

}  // namespace orvel
