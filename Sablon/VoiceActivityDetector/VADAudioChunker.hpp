#pragma once

#include <memory>

#include "Sablon/VoiceActivityDetector/AudioChunking.hpp"
#include "Sablon/VoiceActivityDetector/VoiceActivityDetector.hpp"

namespace Sablon {

// Cuts at the middle of the longest silence in the second half of each window, so that a word is
// rarely split; of silences as long, at the last, so that chunks are as long as they can be and no
// more of them are encoded than need be.
class VADAudioChunker : public AudioChunking {
public:
    // A clip's last windowPadding samples are not chunked on their own. Without a detector the
    // default EnergyVAD is used.
    explicit VADAudioChunker(std::int64_t windowPadding = 16000, std::shared_ptr<const VoiceActivityDetector> vad = nullptr);

    std::int64_t windowPadding() const { return windowPadding_; }
    const VoiceActivityDetector& vad() const { return *vad_; }

    // Throws ZovozazOrezi audioProcessingFailed when a clip starts outside the audio, and
    // std::invalid_argument for a chunk length below 1.
    std::vector<AudioChunk> chunkAll(std::span<const float> audioArray, std::int64_t maxChunkLength,
                                     const std::optional<DecodingOptions>& decodeOptions) const override;

    // The end of the chunk that starts at `start`, at most maxChunkLength later; `window` holds the
    // samples from `start` on, as many as maxChunkLength or up to clipEnd, whichever is fewer.
    std::int64_t chunkEnd(std::span<const float> window, std::int64_t start, std::int64_t clipEnd,
                          std::int64_t maxChunkLength) const;

private:
    // The last of the longest runs of unvoiced frames.
    static std::optional<IndexRange> lastLongestSilence(const std::vector<bool>& voiceActivity);

    std::int64_t windowPadding_;
    std::shared_ptr<const VoiceActivityDetector> vad_;
};

}  // namespace Sablon
