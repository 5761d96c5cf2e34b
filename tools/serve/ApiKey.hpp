#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tools::serve {

// The key clients must send as "Authorization: Bearer KEY". Only its SHA-256 digest is kept, and a
// presented key is compared by digest in constant time, so neither its length nor its bytes show
// in how long a refusal takes.
class ApiKey {
public:
    // Throws std::invalid_argument for an empty key.
    explicit ApiKey(std::string_view key);

    // Whether an Authorization header's value carries the key.
    bool accepts(std::string_view authorization) const;

private:
    using Digest = std::array<unsigned char, 32>;
    static Digest digestOf(std::string_view text);

    Digest digest_;
};

}  // namespace tools::serve
