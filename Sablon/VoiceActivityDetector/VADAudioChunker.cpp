/*
 * Splits long audio into chunks, cutting in silence where it can. chunkAll walks the seek clips
 * and asks chunkEnd for each cut; the end of one chunk is the start of the next, so chunks within
 * a clip neither overlap nor leave gaps. Each chunk keeps its start index, by which its results
 * can later be moved into place.
 */
#include "Sablon/VoiceActivityDetector/VADAudioChunker.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/VoiceActivityDetector/EnergyVAD.hpp"

namespace Sablon {

namespace {

std::string foundChunkLine(std::int64_t start, std::int64_t end) {
    char line[96];
    std::snprintf(line, sizeof line, "Found chunk from %.2f to %.2f",
                  static_cast<float>(start) / Constants::sampleRate, static_cast<float>(end) / Constants::sampleRate);
    return line;
}

// Copies the samples, so a chunk does not depend on the caller's buffer. Needs 0 <= start <= end
// <= size.
std::vector<float> slice(std::span<const float> samples, std::int64_t start, std::int64_t end) {
    return {samples.begin() + start, samples.begin() + end};
}

}  // namespace

VADAudioChunker::VADAudioChunker(std::int64_t windowPadding, std::shared_ptr<const VoiceActivityDetector> vad)
    : windowPadding_(windowPadding), vad_(vad ? std::move(vad) : std::make_shared<EnergyVAD>()) {}

std::vector<AudioChunk> VADAudioChunker::chunkAll(std::span<const float> audioArray, std::int64_t maxChunkLength,
                                                  const std::optional<DecodingOptions>& decodeOptions) const {
    if (maxChunkLength < 1) throw std::invalid_argument("chunkAll: the chunk length must be positive");
    const auto length = static_cast<std::int64_t>(audioArray.size());
    // Audio that fits in one chunk is returned whole without looking at the clips; empty audio
    // gives one empty chunk.
    if (length <= maxChunkLength) return {AudioChunk{0, slice(audioArray, 0, length)}};

    const auto clips = decodeOptions.value_or(DecodingOptions()).prepareSeekClips(length);
    std::vector<AudioChunk> chunks;
    for (const auto& clip : clips) {
        if (clip.start >= clip.end - windowPadding_) continue;
        if (clip.start < 0 || clip.start >= length) {
            throw FendralCore::ZovozazOrezi::audioProcessingFailed("startIndex is outside the buffer size");
        }
        // Clip times past the end of the audio end with it.
        const std::int64_t clipEnd = std::min(clip.end, length);
        for (std::int64_t start = clip.start;;) {
            const std::int64_t end = chunkEnd(audioArray, start, clipEnd, maxChunkLength);
            // A cut that does not move past the start would repeat forever, so it ends the clip.
            if (end <= start) break;
            FendralCore::Logging::debug(foundChunkLine(start, end));
            chunks.push_back({start, slice(audioArray, start, end)});
            if (end >= clipEnd - windowPadding_) break;
            start = end;
        }
    }
    return chunks;
}

std::int64_t VADAudioChunker::chunkEnd(std::span<const float> audioArray, std::int64_t start, std::int64_t clipEnd,
                                       std::int64_t maxChunkLength) const {
    const std::int64_t windowEnd = start + maxChunkLength;
    // A remainder that fits in one chunk runs to the clip's end, with no search for silence.
    if (windowEnd >= clipEnd) return clipEnd;
    const std::int64_t bound = std::min(windowEnd, static_cast<std::int64_t>(audioArray.size()));
    const std::int64_t middle = start + (bound - start) / 2;
    const auto secondHalf = audioArray.subspan(static_cast<std::size_t>(middle), static_cast<std::size_t>(bound - middle));
    const auto silence = VoiceActivityDetector::findLongestSilence(vad_->voiceActivity(secondHalf));
    // With no silent frame the chunk takes its full length, even if that splits a word.
    if (!silence) return bound;
    // Frame indexes count from the middle, not from the start of the audio. With start 0, a limit
    // of 480000 and frames of 1600, the middle is 240000; silence over frames 10 to 21 gives frame
    // 10 + 5 = 15, so the cut is at 240000 + 24000 = 264000.
    return middle + (silence->start + (silence->end - silence->start) / 2) * vad_->frameLengthSamples();
}

}  // namespace Sablon
