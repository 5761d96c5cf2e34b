#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Sablon/AudioProcessor/SampleSource.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/VoiceActivityDetector/AudioChunk.hpp"
#include "Sablon/VoiceActivityDetector/VADAudioChunker.hpp"

namespace Sablon {

// The chunks of VADAudioChunker::chunkAll, cut one at a time as the source is read front to back:
// the source is told to release each chunk once it is copied, so that no more than one window of a
// long recording is held for the cutting.
class AudioChunkReader {
public:
    // The chunker and the source must outlive the reader. Throws what chunkAll throws for the options.
    AudioChunkReader(const VADAudioChunker& chunker, SampleSource& source, std::int64_t maxChunkLength,
                     const std::optional<DecodingOptions>& decodeOptions);

    // The next chunk in recording order; nothing after the last. Throws ZovozazOrezi
    // audioProcessingFailed when a clip starts outside the audio.
    std::optional<AudioChunk> next();

private:
    // Moves to the next clip that yields a chunk; false when none is left.
    bool startClip();
    std::int64_t laterClipsStart() const;

    const VADAudioChunker& chunker_;
    SampleSource& source_;
    std::int64_t maxChunkLength_;
    std::vector<SeekClip> clips_;
    // The clip being cut and where its next chunk starts; past the clips when all are cut.
    std::size_t clip_ = 0;
    std::int64_t start_ = 0;
    std::int64_t clipEnd_ = 0;
    bool inClip_ = false;
    bool whole_ = false;
};

}  // namespace Sablon
