#include "Sablon/SegmentSeeker/SegmentSeeker.hpp"

#include <algorithm>

#include "Sablon/Models/Constants.hpp"

namespace Sablon {

namespace {

// One timestamp step is a fiftieth of a second.
constexpr std::int64_t timeTokensPerSecond = 50;

// Whether the window closed its last segment and then ended: (text, timestamp, end of text). Fewer
// than three tokens never do.
bool endsWithSingleTimestamp(const std::vector<bool>& isTimestamp) {
    const auto count = isTimestamp.size();
    return count >= 3 && !isTimestamp[count - 3] && isTimestamp[count - 2] && !isTimestamp[count - 1];
}

class WindowSegmenter {
public:
    WindowSegmenter(const DecodingResult& result, const DecodingOptions& options, std::int64_t allSegmentsCount,
                    std::int64_t currentSeek, std::int64_t segmentSize, std::int64_t sampleRate,
                    std::int64_t timeToken, const WhisperTokenizer& tokenizer)
        : result_(result),
          options_(options),
          allSegmentsCount_(allSegmentsCount),
          currentSeek_(currentSeek),
          windowOffset_(static_cast<float>(currentSeek) / static_cast<float>(sampleRate)),
          windowEnd_(static_cast<float>(currentSeek + segmentSize) / static_cast<float>(sampleRate)),
          timeToken_(timeToken),
          tokenizer_(tokenizer) {}

    float windowOffset() const { return windowOffset_; }

    // Seconds from the start of the window, not of the audio; the caller adds windowOffset.
    float secondsOf(std::int64_t timestampToken) const {
        return static_cast<float>(timestampToken - timeToken_) * Constants::secondsPerTimeToken;
    }

    bool isTimestamp(std::int64_t token) const { return token >= timeToken_; }

    // A segment of tokens [begin, end) of the decoded window; its times stay within the window's audio,
    // which the model's timestamps may pass when the window holds less than 30 s.
    TranscriptionSegment segment(std::size_t begin, std::size_t end, float start, float finish,
                                 std::int64_t indexInWindow) const {
        finish = std::min(finish, windowEnd_);
        start = std::min(start, finish);
        const auto first = result_.tokens.begin();
        const auto firstLogProb = result_.tokenLogProbs.begin();
        std::vector<std::int64_t> tokens(first + static_cast<std::ptrdiff_t>(begin), first + static_cast<std::ptrdiff_t>(end));
        const auto logProbsEnd = std::min(end, result_.tokenLogProbs.size());
        const auto logProbsBegin = std::min(begin, logProbsEnd);
        return {
            .id = allSegmentsCount_ + indexInWindow,
            .seek = currentSeek_,
            .start = start,
            .end = finish,
            .text = textOf(tokens),
            .tokens = tokens,
            .tokenLogProbs = {firstLogProb + static_cast<std::ptrdiff_t>(logProbsBegin),
                              firstLogProb + static_cast<std::ptrdiff_t>(logProbsEnd)},
            .temperature = result_.temperature,
            .avgLogprob = result_.avgLogProb,
            .compressionRatio = result_.compressionRatio,
            .noSpeechProb = result_.noSpeechProb,
        };
    }

private:
    std::string textOf(const std::vector<std::int64_t>& tokens) const {
        const auto specialTokenBegin = tokenizer_.specialTokens().specialTokenBegin;
        std::vector<int> kept;
        for (const auto token : tokens) {
            // Only the text leaves special tokens out; the segment's token list keeps them.
            if (!options_.skipSpecialTokens || token < specialTokenBegin) kept.push_back(static_cast<int>(token));
        }
        return tokenizer_.decode(kept);
    }

    const DecodingResult& result_;
    const DecodingOptions& options_;
    std::int64_t allSegmentsCount_;
    std::int64_t currentSeek_;
    float windowOffset_;
    float windowEnd_;
    std::int64_t timeToken_;
    const WhisperTokenizer& tokenizer_;
};

// Without a no-speech threshold no window is silent. A probability above it can still be overruled
// by an average log probability above logProbThreshold, when that is set.
bool isSilent(const DecodingResult& result, const DecodingOptions& options) {
    if (!options.noSpeechThreshold || !(result.noSpeechProb > *options.noSpeechThreshold)) return false;
    const bool confidentAnyway = options.logProbThreshold && result.avgLogProb > *options.logProbThreshold;
    return !confidentAnyway;
}

}  // namespace

SeekPointAndSegments SegmentSeeker::findSeekPointAndSegments(const DecodingResult& decodingResult,
                                                             const DecodingOptions& options,
                                                             std::int64_t allSegmentsCount, std::int64_t currentSeek,
                                                             std::int64_t segmentSize, std::int64_t sampleRate,
                                                             std::int64_t timeToken, std::int64_t,
                                                             const WhisperTokenizer& tokenizer) const {
    if (isSilent(decodingResult, options)) return {currentSeek + segmentSize, std::nullopt};

    const WindowSegmenter segmenter(decodingResult, options, allSegmentsCount, currentSeek, segmentSize, sampleRate,
                                    timeToken, tokenizer);
    const auto& tokens = decodingResult.tokens;
    std::vector<bool> isTimestamp;
    isTimestamp.reserve(tokens.size());
    for (const auto token : tokens) isTimestamp.push_back(segmenter.isTimestamp(token));
    const bool singleTimestampEnding = endsWithSingleTimestamp(isTimestamp);

    std::vector<std::size_t> sliceEnds;
    for (std::size_t index = 1; index < tokens.size(); ++index) {
        if (isTimestamp[index - 1] && isTimestamp[index]) sliceEnds.push_back(index);
    }

    if (sliceEnds.empty()) {
        // One segment for the whole window, up to its last timestamp after the zero one.
        const auto lastTimestamp = std::find_if(tokens.rbegin(), tokens.rend(),
                                                [&](std::int64_t token) { return token > timeToken; });
        const float duration = lastTimestamp != tokens.rend()
                                   ? segmenter.secondsOf(*lastTimestamp)
                                   : static_cast<float>(segmentSize) / static_cast<float>(sampleRate);
        const float start = segmenter.windowOffset();
        return {currentSeek + segmentSize, std::vector{segmenter.segment(0, tokens.size(), start, start + duration, 0)}};
    }

    // Text after the last timestamp pair is unfinished, whether the model ended it or the context did:
    // it is decoded again from that pair.
    if (singleTimestampEnding) {
        const auto lastTimestamp = std::find(isTimestamp.rbegin(), isTimestamp.rend(), true);
        sliceEnds.push_back(static_cast<std::size_t>(isTimestamp.rend() - lastTimestamp));
    }

    std::vector<TranscriptionSegment> segments;
    std::size_t sliceStart = 0;
    for (const auto sliceEnd : sliceEnds) {
        const auto begin = tokens.begin() + static_cast<std::ptrdiff_t>(sliceStart);
        const auto end = tokens.begin() + static_cast<std::ptrdiff_t>(sliceEnd);
        const auto first = std::find_if(begin, end, [&](std::int64_t token) { return token >= timeToken; });
        const auto last = std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(begin),
                                       [&](std::int64_t token) { return token >= timeToken; });
        if (first != end) {
            segments.push_back(segmenter.segment(sliceStart, sliceEnd, segmenter.windowOffset() + segmenter.secondsOf(*first),
                                                 segmenter.windowOffset() + segmenter.secondsOf(*last),
                                                 static_cast<std::int64_t>(segments.size())));
        }
        sliceStart = sliceEnd;
    }

    // A window that closes its last segment and then ends has nothing after it: the next window starts
    // after this one. Otherwise the unfinished last segment is decoded again from where the last
    // finished one ended.
    if (singleTimestampEnding) return {currentSeek + segmentSize, std::move(segments)};
    const std::size_t seekIndex = sliceEnds.back() - 1;
    // Whole timestamp steps in whole samples: single-precision seconds would lose a sample now and then.
    const std::int64_t advance = (tokens[seekIndex] - timeToken) * sampleRate / timeTokensPerSecond;
    return {currentSeek + advance, std::move(segments)};
}

}  // namespace Sablon
