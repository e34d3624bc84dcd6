#pragma once
// The check that the fast PNG road and the general decoder agree, shared by the unit test
// and the fuzz target: the fast road declines or gives the general decoder's exact picture,
// and a whole decode answers as the general decoder does (the same picture or the same text).
#include <libdeflate.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/png_fast.hpp"
#include "driver/screenshot.hpp"

namespace orvel::png_roads {

using Bytes = std::vector<std::uint8_t>;

inline bool same_picture(const screenshot::Image& a, const screenshot::Image& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels && a.depth == b.depth &&
           a.s8 == b.s8 && a.s16 == b.s16;
}

struct Verdict {
    std::string disagreement;  // empty when the roads agree
    bool fast = false;         // the fast road gave the picture
};

inline bool is_png(const Bytes& file) {
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return file.size() >= 8 && std::memcmp(file.data(), SIGNATURE, 8) == 0;
}

// Anything without the PNG signature is no business of either road.
inline Verdict compare(const Bytes& file) {
    Verdict v;
    if (!is_png(file)) return v;
    const auto general = screenshot::decode_png_libspng(file);
    const std::optional<screenshot::Image> fast = screenshot::decode_png_fast(file);
    const auto whole = screenshot::decode(file);
    v.fast = fast.has_value();
    if (fast) {
        if (!general.ok())
            v.disagreement = "the fast road read a picture the general decoder refuses: " + general.error();
        else if (!same_picture(*fast, *general))
            v.disagreement = "the fast road's pixels differ from the general decoder's";
    }
    if (v.disagreement.empty()) {
        if (general.ok() != whole.ok())
            v.disagreement = "decode " + std::string(whole.ok() ? "reads" : "refuses") + " what the general decoder " +
                             (general.ok() ? "reads" : "refuses");
        else if (!general.ok() && general.error() != whole.error())
            v.disagreement = "refused with \"" + whole.error() + "\" instead of \"" + general.error() + "\"";
        else if (general.ok() && !same_picture(*general, *whole))
            v.disagreement = "decode's pixels differ from the general decoder's";
    }
    return v;
}

inline std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Every whole chunk's CRC rewritten to match, so that changed bytes reach the decoders.
inline void fix_crcs(Bytes& png) {
    std::size_t at = 8;
    while (png.size() >= 12 && at <= png.size() - 12) {
        const std::uint32_t len = be32(&png[at]);
        if (len > png.size() - at - 12) break;
        const std::uint32_t crc = libdeflate_crc32(0, &png[at + 4], std::size_t(len) + 4);
        for (int k = 0; k < 4; ++k) png[at + 8 + len + std::size_t(k)] = std::uint8_t(crc >> (24 - 8 * k));
        at += 12 + std::size_t(len);
    }
}

// The fuzz target's input: a control byte, then the file; with the byte's low bit set the
// CRCs are made right first.
inline Bytes fuzz_file(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    Bytes file(data + 1, data + size);
    if (data[0] & 1) fix_crcs(file);
    return file;
}

}  // namespace orvel::png_roads
