#pragma once

#include <utility>

#include "Sablon/SegmentSeeker/SegmentSeeking.hpp"
#include "Sablon/SegmentSeeker/WarpingPath.hpp"

namespace Sablon {

// Typical and longest word duration of an alignment, in seconds.
struct WordDurationConstraints {
    float median = 0;
    float max = 0;
};

// The engine's segment seeker. It has no state: every result depends only on the arguments.
class SegmentSeeker : public SegmentSeeking {
public:
    SeekPointAndSegments findSeekPointAndSegments(const DecodingResult& decodingResult, const DecodingOptions& options,
                                                  std::int64_t allSegmentsCount, std::int64_t currentSeek,
                                                  std::int64_t segmentSize, std::int64_t sampleRate,
                                                  std::int64_t timeToken, std::int64_t specialToken,
                                                  const WhisperTokenizer& tokenizer) const override;

    // Throws ZovozazOrezi (segmentingFailed) for malformed weights, before any segment changes.
    std::optional<std::vector<TranscriptionSegment>> addWordTimestamps(
        const std::vector<TranscriptionSegment>& segments, const Platform::ML::MultiArray& alignmentWeights,
        const WhisperTokenizer& tokenizer, std::int64_t seek, std::int64_t segmentSize,
        std::string_view prependPunctuations, std::string_view appendPunctuations, float lastSpeechTimestamp,
        const DecodingOptions& options, const TranscriptionTimings& timings) const override;

    std::optional<std::vector<TranscriptionSegment>> addForcedWordTimestamps(
        const std::vector<TranscriptionSegment>& segments, const HeadAlignmentWeights& forcedWeights,
        std::int64_t firstTextRow, const WhisperTokenizer& tokenizer, std::int64_t seek, std::int64_t segmentSize,
        std::string_view prependPunctuations, std::string_view appendPunctuations,
        float lastSpeechTimestamp) const override;

    // Words of text tokens with times relative to the window, from a [tokens + 1, frames] matrix whose row
    // i is the position that predicts token i (the last row predicts the end of text): a word starts where
    // the warping path reaches the row of its first token and ends where it reaches the next word's.
    std::vector<WordTiming> findTextAlignment(const std::vector<std::int64_t>& textTokens,
                                              const Platform::ML::MultiArray& matrix,
                                              const std::vector<float>& tokenLogProbs,
                                              const WhisperTokenizer& tokenizer) const;

    // Words of the token list with times relative to the window, from the weights' warping path.
    std::vector<WordTiming> findAlignment(const std::vector<std::int64_t>& wordTokenIds,
                                          const Platform::ML::MultiArray& alignmentWeights,
                                          const std::vector<float>& tokenLogProbs, const WhisperTokenizer& tokenizer,
                                          const TranscriptionTimings& timings) const;

    // The path through a two-dimensional [tokens, frames] matrix that maximises the summed weights.
    WarpingPath dynamicTimeWarping(const Platform::ML::MultiArray& matrix) const;
    WarpingPath backtrace(const TraceMatrix& trace) const;

    WordDurationConstraints calculateWordDurationConstraints(const std::vector<WordTiming>& alignment) const;
    // Long words next to a sentence end are cut to maxDuration on the side of the mark.
    std::vector<WordTiming> truncateLongWordsAtSentenceBoundaries(std::vector<WordTiming> alignment,
                                                                  float maxDuration) const;
    // Opening marks join the following word, closing marks the preceding one; lone marks go.
    std::vector<WordTiming> mergePunctuations(const std::vector<WordTiming>& alignment, std::string_view prepended,
                                              std::string_view appended) const;
    // Durations, sentence ends, punctuation and segment boundaries for words aligned in the window.
    std::vector<TranscriptionSegment> timeSegmentWords(const std::vector<TranscriptionSegment>& segments,
                                                       std::vector<WordTiming> alignment, const WhisperTokenizer& tokenizer,
                                                       std::int64_t seek, std::int64_t segmentSize,
                                                       std::string_view prependPunctuations,
                                                       std::string_view appendPunctuations,
                                                       float lastSpeechTimestamp) const;
    std::vector<TranscriptionSegment> updateSegmentsWithWordTimings(std::vector<TranscriptionSegment> segments,
                                                                    const std::vector<WordTiming>& mergedAlignment,
                                                                    std::int64_t seek, float lastSpeechTimestamp,
                                                                    float constrainedMedianDuration, float maxDuration,
                                                                    const WhisperTokenizer& tokenizer) const;
};

}  // namespace Sablon
