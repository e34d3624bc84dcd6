// A PNG from Cua Driver through both decoding roads. The first byte is a control byte (low
// bit: make every chunk's CRC right first, so that changed bytes get past the checksums);
// the rest is the file. The fast road must decline or give the general decoder's exact
// picture, and the whole decode must answer as the general decoder does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "png_roads.hpp"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const png_roads::Bytes file = png_roads::fuzz_file(data, size);
    // Larger pictures decode correctly but slowly; the fuzzer learns nothing from them.
    if (file.size() >= 24 && png_roads::be32(&file[16]) * std::uint64_t(png_roads::be32(&file[20])) > (1u << 22))
        return 0;
    const auto verdict = png_roads::compare(file);
    if (!verdict.disagreement.empty()) {
        std::fprintf(stderr, "%s\n", verdict.disagreement.c_str());
        std::abort();
    }
    return 0;
}
