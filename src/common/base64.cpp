#include "common/base64.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
}
constexpr auto kTable = make_table();

// The symbol's six bits already in place for its position in a group of four, so a
// group is four lookups OR-ed; a byte outside the alphabet sets the top bit.
constexpr std::uint32_t kBad = 0x8000'0000;
constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
    std::array<std::uint32_t, 256> t{};
    for (std::size_t c = 0; c < 256; ++c) t[c] = kTable[c] == kInvalid ? kBad : std::uint32_t{kTable[c]} << shift;
    return t;
}
constexpr auto kShift18 = make_shifted(18), kShift12 = make_shifted(12), kShift6 = make_shifted(6),
               kShift0 = make_shifted(0);

// Two symbols for each 12-bit value.
constexpr std::array<char, 8192> make_pairs() {
    std::array<char, 8192> t{};
    for (std::size_t v = 0; v < 4096; ++v) {
        t[2 * v] = kAlphabet[v >> 6];
        t[2 * v + 1] = kAlphabet[v & 63];
    }
    return t;
}
constexpr auto kPairs = make_pairs();

Err bad_byte(unsigned char c, std::size_t offset) {
    return Err{"invalid base64: byte " + std::to_string(c) + " at offset " + std::to_string(offset)};
}

// The first byte of in[from, to) outside the alphabet; called once a fast pass saw one.
Err first_bad_byte(const unsigned char* in, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (kTable[in[i]] == kInvalid) return bad_byte(in[i], i);
    return Err{"invalid base64"};  // unreachable: the caller saw a bad byte in the range
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.resize((bytes.size() + 2) / 3 * 4);
    char* o = out.data();
    const std::uint8_t* in = bytes.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        std::memcpy(o, &kPairs[2 * (v >> 12)], 2);
        std::memcpy(o + 2, &kPairs[2 * (v & 0xFFF)], 2);
    }
    if (std::size_t rest = bytes.size() - i) {
        std::uint32_t v = std::uint32_t{in[i]} << 16;
        if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return Err{"invalid base64: length " + std::to_string(text.size())};
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t body = text.size() - pad;
    std::vector<std::uint8_t> out(body / 4 * 3 + (pad ? 3 - pad : 0));
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* o = out.data();
    std::size_t i = 0;
    // Blocks of 16 groups checked once each: a bad byte is looked for again only then.
    constexpr std::size_t kBlock = 64;
    while (i < body / 4 * 4) {
        const std::size_t end = std::min(i + kBlock, body / 4 * 4);
        std::uint32_t seen = 0;
        for (std::size_t k = i; k < end; k += 4, o += 3) {
            const std::uint32_t v = kShift18[in[k]] | kShift12[in[k + 1]] | kShift6[in[k + 2]] | kShift0[in[k + 3]];
            seen |= v;
            o[0] = static_cast<std::uint8_t>(v >> 16);
            o[1] = static_cast<std::uint8_t>(v >> 8);
            o[2] = static_cast<std::uint8_t>(v);
        }
        if (seen & kBad) return first_bad_byte(in, i, end);
        i = end;
    }
    if (pad) {
        // The last group: 4 - pad symbols carry 1 or 2 bytes.
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4 - pad; ++k) {
            std::uint8_t d = kTable[in[i + k]];
            if (d == kInvalid) return bad_byte(in[i + k], i + k);
            v = (v << 6) | d;
        }
        v <<= 6 * pad;
        *o++ = static_cast<std::uint8_t>(v >> 16);
        if (pad == 1) *o++ = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

}  // namespace orvel
