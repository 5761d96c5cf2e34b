/*
 * Cuts audio into chunks no longer than a given length, preferring pauses to words. chunkAll pulls
 * chunks one by one from an AudioChunkReader that is handed this chunker, while chunkEnd places a
 * single cut by running the detector over the second half of a window and taking the silence
 * lastLongestSilence picks.
 */
#include "Sablon/VoiceActivityDetector/VADAudioChunker.hpp"

#include "Sablon/AudioProcessor/SampleSource.hpp"
#include "Sablon/VoiceActivityDetector/AudioChunkReader.hpp"
#include "Sablon/VoiceActivityDetector/EnergyVAD.hpp"

namespace Sablon {

VADAudioChunker::VADAudioChunker(std::int64_t windowPadding, std::shared_ptr<const VoiceActivityDetector> vad)
    : windowPadding_(windowPadding), vad_(vad ? std::move(vad) : std::make_shared<EnergyVAD>()) {}

std::vector<AudioChunk> VADAudioChunker::chunkAll(std::span<const float> audioArray, std::int64_t maxChunkLength,
                                                  const std::optional<DecodingOptions>& decodeOptions) const {
    ArraySamples samples(audioArray);
    AudioChunkReader reader(*this, samples, maxChunkLength, decodeOptions);
    std::vector<AudioChunk> chunks;
    while (auto chunk = reader.next()) chunks.push_back(std::move(*chunk));
    return chunks;
}

std::int64_t VADAudioChunker::chunkEnd(std::span<const float> window, std::int64_t start, std::int64_t clipEnd,
                                       std::int64_t maxChunkLength) const {
    const std::int64_t windowEnd = start + maxChunkLength;
    // What is left fits in one chunk, so the detector is not run.
    if (windowEnd >= clipEnd) return clipEnd;
    const std::int64_t bound = start + std::ssize(window);
    const std::int64_t middle = start + (bound - start) / 2;
    const auto secondHalf = window.subspan(static_cast<std::size_t>(middle - start));
    const auto silence = lastLongestSilence(vad_->voiceActivity(secondHalf));
    if (!silence) return bound;
    // Frame indices count from middle, not start: with 1600-sample frames, silence [10, 14) cuts
    // 12 * 1600 = 19200 samples past it.
    return middle + (silence->start + (silence->end - silence->start) / 2) * vad_->frameLengthSamples();
}

std::optional<IndexRange> VADAudioChunker::lastLongestSilence(const std::vector<bool>& voiceActivity) {
    std::optional<IndexRange> longest;
    std::int64_t runStart = 0;
    const auto count = std::ssize(voiceActivity);
    // The extra step at count ends a silence that reaches the last frame.
    for (std::int64_t index = 0; index <= count; ++index) {
        if (index < count && !voiceActivity[static_cast<std::size_t>(index)]) continue;
        // With >= a later run of equal length wins: of [0, 2) and [3, 5) the second is kept.
        if (index > runStart && (!longest || index - runStart >= longest->end - longest->start)) {
            longest = IndexRange{runStart, index};
        }
        runStart = index + 1;
    }
    return longest;
}

}  // namespace Sablon
