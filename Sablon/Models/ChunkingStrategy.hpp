#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Sablon/Models/Coding/JSONCoding.hpp"

namespace Sablon {

// How audio longer than one window is cut before transcription.
enum class ChunkingStrategy { none, vad };

inline constexpr std::array<ChunkingStrategy, 2> allChunkingStrategies = {ChunkingStrategy::none,
                                                                          ChunkingStrategy::vad};

std::string rawValue(ChunkingStrategy strategy);
// Case-sensitive: "VAD" is not a strategy.
std::optional<ChunkingStrategy> chunkingStrategyFromRawValue(std::string_view text);

namespace Coding {

template <>
struct Codec<ChunkingStrategy> {
    static Json encode(ChunkingStrategy strategy) { return rawValue(strategy); }
    static ChunkingStrategy decode(const Json& json, const std::string& codingPath);
};

}  // namespace Coding
}  // namespace Sablon
