#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/Models/TranscriptionResult.hpp"
#include "Sablon/VoiceActivityDetector/AudioChunk.hpp"

namespace Sablon {

// The results of transcribing one chunk, or why it failed.
using ChunkTranscription = std::variant<std::vector<std::shared_ptr<TranscriptionResult>>, std::exception_ptr>;

// Cuts audio longer than one window into chunks that are transcribed independently.
class AudioChunking {
public:
    virtual ~AudioChunking() = default;

    // Chunks of at most maxChunkLength samples covering the options' seek clips.
    virtual std::vector<AudioChunk> chunkAll(std::span<const float> audioArray, std::int64_t maxChunkLength,
                                             const std::optional<DecodingOptions>& decodeOptions) const = 0;

    // Moves each chunk's results to the chunk's place in the recording (the result objects are
    // changed in place) and returns them in chunk order. Segments are kept within their chunk: one
    // that starts after the chunk's last sample is dropped, a longer one ends there. When a chunk failed, rethrows the first
    // failure in chunk order unchanged and shifts nothing. Throws std::invalid_argument when the two
    // lists differ in length.
    static std::vector<std::shared_ptr<TranscriptionResult>> updateSeekOffsetsForResults(
        const std::vector<ChunkTranscription>& chunkedResults, const std::vector<AudioChunk>& audioChunks);
};

}  // namespace Sablon
