/*
 * Maps chunking strategies to their JSON text and back. Parsing compares the text with rawValue of
 * each entry in allChunkingStrategies, so a strategy left out of that array could be written but
 * not read.
 */
#include "Sablon/Models/ChunkingStrategy.hpp"

namespace Sablon {

// Everything but none becomes "vad", so a further strategy needs its own case here.
std::string rawValue(ChunkingStrategy strategy) { return strategy == ChunkingStrategy::none ? "none" : "vad"; }

std::optional<ChunkingStrategy> chunkingStrategyFromRawValue(std::string_view text) {
    for (const auto strategy : allChunkingStrategies) {
        if (rawValue(strategy) == text) return strategy;
    }
    return std::nullopt;
}

namespace Coding {

ChunkingStrategy Codec<ChunkingStrategy>::decode(const Json& json, const std::string& codingPath) {
    const auto text = Codec<std::string>::decode(json, codingPath);
    const auto strategy = chunkingStrategyFromRawValue(text);
    if (!strategy) throwDataCorrupted("Cannot initialize ChunkingStrategy from invalid value \"" + text + "\".", codingPath);
    return *strategy;
}

}  // namespace Coding
}  // namespace Sablon
