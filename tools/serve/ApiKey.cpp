/*
 * Checks an Authorization header against the configured key by comparing SHA-256 digests: the
 * constructor stores the key's digest, and accepts hashes what follows the scheme in the same way.
 */
#include "tools/serve/ApiKey.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace tools::serve {

ApiKey::ApiKey(std::string_view key) : digest_(digestOf(key)) {
    if (key.empty()) throw std::invalid_argument("the API key is empty");
}

ApiKey::Digest ApiKey::digestOf(std::string_view text) {
    Digest digest{};
    unsigned int length = 0;
    // EVP_Digest returns 1 on success; the length check makes sure that the whole 32-byte array
    // was filled.
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 is not available");
    }
    return digest;
}

bool ApiKey::accepts(std::string_view authorization) const {
    constexpr std::string_view scheme = "Bearer ";
    // A value of 7 characters or fewer holds no key after "Bearer ", and the loop below relies on
    // this length.
    if (authorization.size() <= scheme.size()) return false;
    // The scheme is case-insensitive; what follows it is the key exactly.
    for (std::size_t index = 0; index < scheme.size(); ++index) {
        if (std::tolower(static_cast<unsigned char>(authorization[index])) !=
            std::tolower(static_cast<unsigned char>(scheme[index]))) {
            return false;
        }
    }
    const auto presented = digestOf(authorization.substr(scheme.size()));
    return CRYPTO_memcmp(presented.data(), digest_.data(), digest_.size()) == 0;
}

}  // namespace tools::serve
