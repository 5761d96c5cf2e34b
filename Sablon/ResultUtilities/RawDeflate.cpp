/*
 * Measures how small zlib can make a byte sequence by compressing it in one step into a temporary
 * buffer and keeping only the length. A stream object owns the zlib state for that single run, and
 * zlib failures surface as CompressionError.
 */
#include "Sablon/ResultUtilities/RawDeflate.hpp"

#include <limits>
#include <vector>

#include <zlib.h>

namespace Sablon {

namespace {

// The platform facility we stand in for compresses its zlib streams at level 5.
constexpr int compressionLevel = 5;
// A negative value asks zlib for raw output without header or trailer; 15 stands for a 32 KiB
// window.
constexpr int rawWindowBits = -15;
constexpr int defaultMemoryLevel = 8;

class DeflateStream {
public:
    DeflateStream() {
        const int status = deflateInit2(&stream_, compressionLevel, Z_DEFLATED, rawWindowBits, defaultMemoryLevel,
                                        Z_DEFAULT_STRATEGY);
        // The destructor does not run when a constructor throws, so deflateEnd is reached only
        // after a successful init.
        if (status != Z_OK) throw CompressionError(errorText("deflateInit2", status));
    }
    ~DeflateStream() { deflateEnd(&stream_); }
    // A copy would share zlib's internal state and end it twice.
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // Call once per object: Z_FINISH closes the stream and nothing resets it.
    std::size_t compressedSize(std::span<const std::byte> bytes) {
        // deflateBound gives the worst-case size, so one deflate call can finish without a refill
        // loop.
        std::vector<Bytef> output(deflateBound(&stream_, static_cast<uLong>(bytes.size())));
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(bytes.data()));
        stream_.avail_in = static_cast<uInt>(bytes.size());
        stream_.next_out = output.data();
        stream_.avail_out = static_cast<uInt>(output.size());
        const int status = deflate(&stream_, Z_FINISH);
        if (status != Z_STREAM_END) throw CompressionError(errorText("deflate", status));
        return stream_.total_out;
    }

private:
    std::string errorText(const char* operation, int status) const {
        return std::string(operation) + " failed (" + std::to_string(status) + ")" +
               (stream_.msg ? std::string(": ") + stream_.msg : std::string());
    }

    // Zeroed because deflateInit2 reads the allocator fields, where null selects zlib's own.
    z_stream stream_{};
};

}  // namespace

std::size_t rawDeflateSize(std::span<const std::byte> bytes) {
    // zlib counts input in a uInt, so a larger size would be cut by the cast.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<uInt>::max())) {
        throw CompressionError("input of " + std::to_string(bytes.size()) + " bytes is too large");
    }
    DeflateStream stream;
    return stream.compressedSize(bytes);
}

}  // namespace Sablon
