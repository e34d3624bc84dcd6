// A picture from Cua Driver through the screenshot re-encoding. The first byte chooses
// JPEG (low bit) and the quality, the next two the largest side (0: no bound); the rest is
// the picture file. Whatever is sent fits the bound and decodes as the type it claims.
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/screenshot.hpp"

using namespace orvel;

namespace {

// Pictures of more pixels decode correctly but slowly; the fuzzer learns nothing from them.
constexpr std::uint64_t kMaxFuzzPixels = 1u << 22;

// The size the file's header declares; 0 when it declares none this can read.
std::uint64_t declared_pixels(const std::vector<std::uint8_t>& file) {
    if (file.size() >= 24 && file[0] == 0x89 && file[1] == 'P') {
        auto be32 = [&](std::size_t at) {
            return std::uint64_t(file[at]) << 24 | std::uint64_t(file[at + 1]) << 16 |
                   std::uint64_t(file[at + 2]) << 8 | file[at + 3];
        };
        return be32(16) * be32(20);
    }
    static tjhandle h = tjInitDecompress();
    int w = 0, ht = 0, subsamp = 0, cs = 0;
    if (tjDecompressHeader3(h, file.data(), static_cast<unsigned long>(file.size()), &w, &ht, &subsamp, &cs) != 0)
        return 0;
    return std::uint64_t(w > 0 ? w : 0) * std::uint64_t(ht > 0 ? ht : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const bool jpeg = data[0] & 1;
    const int quality = 20 + (data[0] >> 1) % 76;
    const std::uint64_t max = std::uint64_t(data[1]) << 8 | data[2];
    std::vector<std::uint8_t> file(data + 3, data + size);
    if (declared_pixels(file) > kMaxFuzzPixels) return 0;

    auto encoded = encode_screenshot(std::move(file), max, jpeg, quality);
    if (!encoded) {
        if (encoded.error().empty()) std::abort();
        return 0;
    }
    if (encoded->sent_width == 0 || encoded->sent_height == 0) std::abort();
    if (max != 0 && (encoded->sent_width > max || encoded->sent_height > max)) std::abort();
    auto sent = screenshot::decode(encoded->bytes);
    if (!sent || sent->width != encoded->sent_width || sent->height != encoded->sent_height) std::abort();
    return 0;
}
