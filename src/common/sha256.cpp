#include "common/sha256.hpp"

#include <openssl/evp.h>

#include "common/text.hpp"

namespace orvel {

std::optional<std::string> sha256_hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) return std::nullopt;
    return lower_hex(digest, size);
}

}  // namespace orvel
