/*
 * Scores how repetitive tokens or text are by dividing their byte count by their deflated size.
 * Both overloads end in one helper that turns a compression failure into a logged +infinity, so
 * callers get a number and no CompressionError.
 */
#include "Sablon/ResultUtilities/TextUtilities.hpp"

#include <limits>
#include <vector>

#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Text/Utf8.hpp"
#include "Sablon/ResultUtilities/RawDeflate.hpp"

namespace Sablon::TextUtilities {

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// For example, 300 bytes that deflate to 100 give 3.0.
float ratioOf(std::span<const std::byte> bytes) {
    try {
        return static_cast<float>(bytes.size()) / static_cast<float>(rawDeflateSize(bytes));
    } catch (const CompressionError& error) {
        FendralCore::Logging::debug("Compression error: " + error.description());
        return infinity;
    }
}

// Lossy decoding replaces malformed bytes, so only valid text comes back unchanged.
bool isValidUtf8(std::string_view text) { return Platform::Text::decodeUtf8Lossy(text) == text; }

}  // namespace

// An empty list gives 0, not infinity as empty text does: zero bytes still deflate to a short,
// non-empty stream.
float compressionRatio(std::span<const std::int64_t> tokens) {
    // Vocabulary ids always fit in 32 bits; the stream is their little-endian 4-byte form.
    std::vector<std::int32_t> narrowed(tokens.begin(), tokens.end());
    return ratioOf(std::as_bytes(std::span(narrowed)));
}

float compressionRatio(std::string_view text) {
    if (text.empty()) return infinity;
    if (!isValidUtf8(text)) {
        FendralCore::Logging::debug("String encoding error");
        return infinity;
    }
    return ratioOf(std::as_bytes(std::span(text.data(), text.size())));
}

}  // namespace Sablon::TextUtilities
