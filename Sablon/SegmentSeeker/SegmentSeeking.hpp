#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/ML/MultiArray.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/Models/TranscriptionSegment.hpp"
#include "Sablon/Models/TranscriptionTimings.hpp"
#include "Sablon/TextDecoder/DecodingResult.hpp"
#include "Sablon/TextDecoder/HeadAlignmentWeights.hpp"
#include "Sablon/Tokenizer/WhisperTokenizer.hpp"

namespace Sablon {

// Where the next window starts and the segments of this one; absent segments mean silence.
struct SeekPointAndSegments {
    std::int64_t seek = 0;
    std::optional<std::vector<TranscriptionSegment>> segments{};
};

// Turns one decoded window into timed segments and, on request, word timings.
class SegmentSeeking {
public:
    virtual ~SegmentSeeking() = default;

    virtual SeekPointAndSegments findSeekPointAndSegments(const DecodingResult& decodingResult,
                                                          const DecodingOptions& options,
                                                          std::int64_t allSegmentsCount, std::int64_t currentSeek,
                                                          std::int64_t segmentSize, std::int64_t sampleRate,
                                                          std::int64_t timeToken, std::int64_t specialToken,
                                                          const WhisperTokenizer& tokenizer) const = 0;

    // The segments with their words and possibly moved boundaries; absent when the seeker has none.
    virtual std::optional<std::vector<TranscriptionSegment>> addWordTimestamps(
        const std::vector<TranscriptionSegment>& segments, const Platform::ML::MultiArray& alignmentWeights,
        const WhisperTokenizer& tokenizer, std::int64_t seek, std::int64_t segmentSize,
        std::string_view prependPunctuations, std::string_view appendPunctuations, float lastSpeechTimestamp,
        const DecodingOptions& options, const TranscriptionTimings& timings) const = 0;

    // The same from a forced pass over start of transcript … notimestamps, the segments' text tokens and
    // the end of text: `forcedWeights` holds each alignment head's weights at every position of it, and
    // the notimestamps position is `firstTextRow`. Absent when the seeker does not time words this way.
    virtual std::optional<std::vector<TranscriptionSegment>> addForcedWordTimestamps(
        const std::vector<TranscriptionSegment>& /*segments*/, const HeadAlignmentWeights& /*forcedWeights*/,
        std::int64_t /*firstTextRow*/, const WhisperTokenizer& /*tokenizer*/, std::int64_t /*seek*/,
        std::int64_t /*segmentSize*/, std::string_view /*prependPunctuations*/,
        std::string_view /*appendPunctuations*/, float /*lastSpeechTimestamp*/) const {
        return std::nullopt;
    }
};

}  // namespace Sablon
