#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

namespace Sablon {

class CompressionError : public std::runtime_error {
public:
    explicit CompressionError(const std::string& message) : std::runtime_error(message) {}
    std::string description() const { return what(); }
};

// Size in bytes of the raw DEFLATE stream (RFC 1951: no zlib header, no checksum) of the bytes.
// Throws CompressionError when zlib fails.
std::size_t rawDeflateSize(std::span<const std::byte> bytes);

}  // namespace Sablon
