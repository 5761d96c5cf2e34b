/*
 * Turns a window's attention weights into word timings, in two ways that share their second half.
 * One takes the decoder's own alignment weights, the other those of a forced pass over the text;
 * both form a token by frame matrix, follow its warping path and read word times off the frames
 * where the path changes row. Those times are relative to the window until timeSegmentWords clips
 * and tidies them and deals them out to the segments. Dealing goes by counts of text tokens, so
 * the aligned words must come in the same order as the segments' tokens.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "FendralCore/Utilities/Rounding.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/SegmentSeeker/AlignmentMatrix.hpp"
#include "Sablon/SegmentSeeker/SegmentSeeker.hpp"

namespace Sablon {

namespace {

using Platform::ML::MultiArray;

// The last frame findAlignment assumes when the warping path is empty.
constexpr std::int64_t framesPerWindow = 1500;

float round2(float value) { return FendralCore::rounded(value, 2); }

std::string shapeDescription(const MultiArray::Shape& shape) {
    std::ostringstream text;
    text << "[";
    for (std::size_t index = 0; index < shape.size(); ++index) text << (index ? ", " : "") << shape[index];
    text << "]";
    return text.str();
}

// Row k of the result is row rows[k] of the weights; rows the weights do not have stay zero.
MultiArray selectedRows(const MultiArray& weights, const std::vector<std::int64_t>& rows, std::int64_t columns) {
    MultiArray selected({static_cast<std::int64_t>(rows.size()), columns}, Platform::ML::MultiArrayDataType::float16);
    // Rows are counted from the total element count, so leading dimensions fold together: 6000
    // values over 1500 columns are 4 rows. The test for zero columns keeps the division defined.
    const std::int64_t sourceRows = columns > 0 ? weights.count() / columns : 0;
    auto* target = selected.mutableDataPointer<Platform::ML::Float16>();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Only the upper bound is tested, so row numbers must not be negative.
        if (rows[k] >= sourceRows) continue;
        const std::int64_t from = rows[k] * columns;
        auto* destination = target + static_cast<std::int64_t>(k) * columns;
        if (weights.dataType() == Platform::ML::MultiArrayDataType::float16) {
            // Equal element types let a whole row be copied as bytes, which relies on the weights
            // lying row after row without gaps.
            std::memcpy(destination, weights.dataPointer<Platform::ML::Float16>() + from,
                        static_cast<std::size_t>(columns) * sizeof(Platform::ML::Float16));
        } else {
            // Other element types are read one value at a time and narrowed to half precision.
            for (std::int64_t column = 0; column < columns; ++column) {
                destination[column] = static_cast<Platform::ML::Float16>(weights.valueAt(from + column));
            }
        }
    }
    return selected;
}

// Keeps the order and drops ids from specialTokenBegin up. Segment and word token counts both go
// through here, so that they can be compared.
std::vector<std::int64_t> textTokensOf(const std::vector<std::int64_t>& tokens, std::int64_t specialTokenBegin) {
    std::vector<std::int64_t> text;
    std::copy_if(tokens.begin(), tokens.end(), std::back_inserter(text),
                 [&](std::int64_t token) { return token < specialTokenBegin; });
    return text;
}

// A token's own log probability, 0 where its map lacks it.
float logProbOf(const TranscriptionSegment& segment, std::size_t index) {
    // A missing entry counts as 0, the logarithm of probability 1, so the caller still gets one
    // value per token and its lists stay parallel.
    if (index >= segment.tokenLogProbs.size()) return 0.0f;
    const auto found = segment.tokenLogProbs[index].find(segment.tokens[index]);
    return found == segment.tokenLogProbs[index].end() ? 0.0f : found->second;
}

// The tokenizer takes int ids, so the values must fit an int.
std::vector<int> narrowed(const std::vector<std::int64_t>& tokens) { return {tokens.begin(), tokens.end()}; }

// Word boundaries rewritten from the words: long pauses before the first word are cut, and the
// segment's start and end follow its words unless the words stray far outside them.
void fitSegmentToWords(TranscriptionSegment& segment, std::vector<WordTiming>& words, float lastSpeech, float median,
                       float maxDuration) {
    // The words must not be empty. With a single word both references name the same element, so
    // the rules for the end see the start as already changed.
    auto& first = words.front();
    auto& last = words.back();
    // The first word is suspect when it ends more than four medians after the last speech and is
    // itself too long, or spans more than twice the maximum together with the second. With median
    // 0.5, maximum 1, last speech at 10 and a word from 10 to 14, both tests hold and the start
    // moves to 13.
    if (first.end - lastSpeech > 4 * median &&
        (first.duration() > maxDuration || (words.size() >= 2 && words[1].end - first.start > 2 * maxDuration))) {
        if (words.size() >= 2 && words[1].duration() > maxDuration) {
            // When the second word is too long as well, the border between the two moves towards
            // its end: from 12 to 16 with a maximum of 1 gives max(8, 15) = 15. Half the end wins
            // only while the end is below twice the maximum.
            const float boundary = std::max(words[1].end / 2, words[1].end - maxDuration);
            first.end = boundary;
            words[1].start = boundary;
        }
        // Uses the end that may just have moved, so this must follow the border change. The last
        // speech is the floor.
        first.start = std::max(lastSpeech, first.end - maxDuration);
    }

    // A word that starts over half a second before its segment yields to the segment's start, but
    // keeps at least a median's length unless zero stops it. With the segment at 5.0, median 0.3
    // and a word from 4.0 to 5.2, the start becomes min(5.0, 4.9) = 4.9. Otherwise the segment
    // follows the word.
    if (segment.start < first.end && first.start < segment.start - 0.5f) {
        first.start = std::max(0.0f, std::min(segment.start, first.end - median));
    } else {
        segment.start = first.start;
    }

    // The mirror case at the end: with the segment ending at 8.0, median 0.4 and a word from 7.5
    // to 9.0, the word ends at max(8.0, 7.9) = 8.0. In this branch the segment keeps its own end.
    if (last.start < segment.end && segment.end + 0.5f < last.end) {
        last.end = std::max(segment.end, last.start + median);
    } else {
        segment.end = last.end;
    }
}

// The text alone cannot tell speech it does not hold: a word before speech the decoder skipped (or left
// to the next window) takes that speech too. The segment's own end timestamp bounds it, as published.
// A word put wholly after that end (the alignment hands the rest of the window's audio to the last
// word) ends there too: left past it, the next window started after speech nobody had decoded.
void keepWordsNearTheirEnd(TranscriptionSegment& segment, const TranscriptionSegment& decoded) {
    constexpr float tolerance = 0.5f;
    constexpr float shortestWord = 0.1f;
    if (!segment.words || segment.words->empty()) return;
    const float decodedEnd = decoded.end;
    float previousEnd = decoded.start;
    for (auto& word : *segment.words) {
        // Ends up to the tolerance past the decoded end stay as they are. With a decoded end of
        // 10.0 and the previous word ending at 9.2, a word from 11.0 to 12.0 becomes 9.9 to 10.0.
        if (word.end > decodedEnd + tolerance) {
            word.start = std::min(word.start, round2(std::max(previousEnd, decodedEnd - shortestWord)));
            word.end = round2(std::max(decodedEnd, word.start + shortestWord));
            word.start = std::min(word.start, word.end);
        }
        // Takes the corrected end, so several late words queue up instead of overlapping: after
        // one moved to 9.9–10.0, the next becomes 10.0–10.1.
        previousEnd = word.end;
    }
    segment.end = segment.words->back().end;
}

// A word wholly past the limit shrinks to zero length at it and is not removed: 12.4 to 13.0 with
// a limit of 12 becomes 12 to 12. The token counts used for dealing out words thus stay intact.
void endWordsBy(std::vector<WordTiming>& words, float limit) {
    for (auto& word : words) {
        word.end = std::min(word.end, limit);
        word.start = std::min(word.start, word.end);
    }
}

}  // namespace

std::optional<std::vector<TranscriptionSegment>> SegmentSeeker::addWordTimestamps(
    const std::vector<TranscriptionSegment>& segments, const MultiArray& alignmentWeights,
    const WhisperTokenizer& tokenizer, std::int64_t seek, std::int64_t segmentSize, std::string_view prependPunctuations,
    std::string_view appendPunctuations, float lastSpeechTimestamp, const DecodingOptions&,
    const TranscriptionTimings& timings) const {
    // Special tokens stay in these lists, unlike in the forced pass, since each token here has its
    // own row of weights.
    std::vector<std::int64_t> wordTokenIds;
    std::vector<std::int64_t> rows;
    std::vector<float> logProbs;
    for (const auto& segment : segments) {
        for (std::size_t index = 0; index < segment.tokens.size(); ++index) {
            const auto token = segment.tokens[index];
            // The number runs on across segments: if the first holds 5 tokens, the second one's
            // first token reads row 5.
            rows.push_back(static_cast<std::int64_t>(wordTokenIds.size()));
            wordTokenIds.push_back(token);
            if (index < segment.tokenLogProbs.size()) {
                const auto logProb = segment.tokenLogProbs[index].find(token);
                if (logProb != segment.tokenLogProbs[index].end()) logProbs.push_back(logProb->second);
            }
        }
    }

    // Must come before back(), which is undefined on an empty shape.
    if (alignmentWeights.shape().empty()) {
        throw FendralCore::ZovozazOrezi::segmentingFailed("Invalid shape in alignmentWeights");
    }
    const std::int64_t columns = alignmentWeights.shape().back();
    const MultiArray matrix = selectedRows(alignmentWeights, rows, columns);
    FendralCore::Logging::debug("Alignment weights shape: " + shapeDescription(matrix.shape()));

    return timeSegmentWords(segments, findAlignment(wordTokenIds, matrix, logProbs, tokenizer, timings), tokenizer,
                            seek, segmentSize, prependPunctuations, appendPunctuations, lastSpeechTimestamp);
}

std::optional<std::vector<TranscriptionSegment>> SegmentSeeker::addForcedWordTimestamps(
    const std::vector<TranscriptionSegment>& segments, const HeadAlignmentWeights& forcedWeights,
    std::int64_t firstTextRow, const WhisperTokenizer& tokenizer, std::int64_t seek, std::int64_t segmentSize,
    std::string_view prependPunctuations, std::string_view appendPunctuations, float lastSpeechTimestamp) const {
    const std::int64_t specialTokenBegin = tokenizer.specialTokens().specialTokenBegin;
    // Both lists grow together, one log probability per text token, so an index means the same
    // token in each.
    std::vector<std::int64_t> textTokens;
    std::vector<float> logProbs;
    for (const auto& segment : segments) {
        for (std::size_t index = 0; index < segment.tokens.size(); ++index) {
            const auto token = segment.tokens[index];
            if (token >= specialTokenBegin) continue;
            textTokens.push_back(token);
            logProbs.push_back(logProbOf(segment, index));
        }
    }
    std::vector<WordTiming> alignment;
    // The extra row predicts the end of text and gives the last word its end: 3 tokens need 4
    // rows.
    const auto rows = static_cast<std::int64_t>(textTokens.size()) + 1;
    // Encoder frames are two mel frames: only those that hold the window's audio take part.
    const std::int64_t frames = std::min(segmentSize / Constants::hopLength / 2, forcedWeights.frames);
    // If there is no text, no audio frame or too few rows, the alignment stays empty. The segments
    // then come back with empty word lists rather than the result being absent.
    if (!textTokens.empty() && frames > 0 && firstTextRow + rows <= forcedWeights.tokens) {
        const auto matrix = normalisedAlignmentMatrix(forcedWeights, firstTextRow, firstTextRow + rows, frames);
        alignment = findTextAlignment(textTokens, matrix, logProbs, tokenizer);
    }
    auto updated = timeSegmentWords(segments, std::move(alignment), tokenizer, seek, segmentSize, prependPunctuations,
                                    appendPunctuations, lastSpeechTimestamp);
    // The bound is the end in the input segments, because the updated ones have already had their
    // ends moved to their words.
    for (std::size_t index = 0; index < updated.size() && index < segments.size(); ++index) {
        keepWordsNearTheirEnd(updated[index], segments[index]);
    }
    return updated;
}

std::vector<TranscriptionSegment> SegmentSeeker::timeSegmentWords(const std::vector<TranscriptionSegment>& segments,
                                                                  std::vector<WordTiming> alignment,
                                                                  const WhisperTokenizer& tokenizer, std::int64_t seek,
                                                                  std::int64_t segmentSize,
                                                                  std::string_view prependPunctuations,
                                                                  std::string_view appendPunctuations,
                                                                  float lastSpeechTimestamp) const {
    // The weights span the whole padded window, and a segment's end may come from a timestamp past
    // the audio: no word ends after the audio the window holds.
    const float contentSeconds = static_cast<float>(segmentSize) / static_cast<float>(Constants::sampleRate);
    // Clipping comes before the duration statistics, so time past the audio does not lengthen the
    // words they are drawn from.
    endWordsBy(alignment, contentSeconds);
    const auto constraints = calculateWordDurationConstraints(alignment);
    alignment = truncateLongWordsAtSentenceBoundaries(std::move(alignment), constraints.max);
    if (!alignment.empty()) alignment = mergePunctuations(alignment, prependPunctuations, appendPunctuations);
    auto updated = updateSegmentsWithWordTimings(segments, alignment, seek, lastSpeechTimestamp, constraints.median,
                                                 constraints.max, tokenizer);
    // Fitting words to segments can push an end out again, so the words are clipped a second time,
    // now in absolute time: at 16 kHz, a seek of 480000 and a size of 160000 samples give 30 + 10
    // = 40 seconds.
    const float audioEnd = round2(static_cast<float>(seek) / static_cast<float>(Constants::sampleRate) + contentSeconds);
    for (auto& segment : updated) {
        if (segment.words) endWordsBy(*segment.words, audioEnd);
    }
    return updated;
}

std::vector<WordTiming> SegmentSeeker::findAlignment(const std::vector<std::int64_t>& wordTokenIds,
                                                     const MultiArray& alignmentWeights,
                                                     const std::vector<float>& tokenLogProbs,
                                                     const WhisperTokenizer& tokenizer,
                                                     const TranscriptionTimings&) const {
    const auto path = dynamicTimeWarping(alignmentWeights);
    const auto split = tokenizer.splitToWordTokens(narrowed(wordTokenIds));
    if (split.words.size() < 2) return {};

    // A token starts when the path first reaches its row and ends when the path leaves it.
    std::vector<float> startTimes{0};
    std::vector<float> endTimes;
    // Each change of row closes one token and opens the next at the same time. Rows 0, 0, 1, 1, 2
    // at frames 0 to 4 give starts at frames 0, 2, 4 and ends at 2, 4, and the path's last frame,
    // 4, is added below. Both lists then have equal length.
    for (std::size_t index = 1; index < path.textIndices.size(); ++index) {
        if (path.textIndices[index] == path.textIndices[index - 1]) continue;
        const float jump = static_cast<float>(path.timeIndices[index]) * Constants::secondsPerTimeToken;
        startTimes.push_back(jump);
        endTimes.push_back(jump);
    }
    const std::int64_t lastFrame = path.timeIndices.empty() ? framesPerWindow : path.timeIndices.back();
    endTimes.push_back(static_cast<float>(lastFrame) * Constants::secondsPerTimeToken);

    std::vector<WordTiming> words;
    std::size_t position = 0;
    for (std::size_t index = 0; index < split.words.size() && position < startTimes.size(); ++index) {
        const auto& tokens = split.wordTokens[index];
        if (tokens.empty()) continue;
        const std::size_t last = position + tokens.size() - 1;
        // Words are dropped from the first one whose tokens lack an end time or a log probability.
        if (last >= endTimes.size() || last >= tokenLogProbs.size()) break;
        // The exponential of the mean logarithm is the geometric mean: tokens at 0.9 and 0.4 give
        // a word 0.6. Empty token lists were skipped above, so the divisor is not zero.
        const float sum = std::accumulate(tokenLogProbs.begin() + static_cast<std::ptrdiff_t>(position),
                                          tokenLogProbs.begin() + static_cast<std::ptrdiff_t>(last + 1), 0.0f);
        words.push_back({.word = split.words[index],
                         .tokens = {tokens.begin(), tokens.end()},
                         .start = startTimes[position],
                         .end = endTimes[last],
                         .probability = std::exp(sum / static_cast<float>(tokens.size()))});
        position += tokens.size();
    }
    return words;
}

std::vector<WordTiming> SegmentSeeker::findTextAlignment(const std::vector<std::int64_t>& textTokens,
                                                         const MultiArray& matrix,
                                                         const std::vector<float>& tokenLogProbs,
                                                         const WhisperTokenizer& tokenizer) const {
    const auto path = dynamicTimeWarping(matrix);
    // The time at which the path first reaches each row.
    std::vector<float> rowStarts;
    // Entry r belongs to row r only because the path goes through the rows in order without
    // skipping one.
    for (std::size_t index = 0; index < path.textIndices.size(); ++index) {
        if (index > 0 && path.textIndices[index] == path.textIndices[index - 1]) continue;
        rowStarts.push_back(static_cast<float>(path.timeIndices[index]) * Constants::secondsPerTimeToken);
    }
    const auto split = tokenizer.splitToWordTokens(narrowed(textTokens));
    std::vector<WordTiming> words;
    std::size_t position = 0;
    for (std::size_t index = 0; index < split.words.size(); ++index) {
        const auto& tokens = split.wordTokens[index];
        if (tokens.empty()) continue;
        const std::size_t next = position + tokens.size();
        // The two bounds differ because the row at next is read as the word's end, while the log
        // probabilities are summed up to but not including next. Words of 2 and 1 tokens span rows
        // 0 to 2 and 2 to 3, the last being the end of text.
        if (next >= rowStarts.size() || next > tokenLogProbs.size()) break;
        const float sum = std::accumulate(tokenLogProbs.begin() + static_cast<std::ptrdiff_t>(position),
                                          tokenLogProbs.begin() + static_cast<std::ptrdiff_t>(next), 0.0f);
        words.push_back({.word = split.words[index],
                         .tokens = {tokens.begin(), tokens.end()},
                         .start = rowStarts[position],
                         .end = rowStarts[next],
                         .probability = std::exp(sum / static_cast<float>(tokens.size()))});
        position = next;
    }
    return words;
}

std::vector<TranscriptionSegment> SegmentSeeker::updateSegmentsWithWordTimings(
    std::vector<TranscriptionSegment> segments, const std::vector<WordTiming>& mergedAlignment, std::int64_t seek,
    float lastSpeechTimestamp, float constrainedMedianDuration, float maxDuration,
    const WhisperTokenizer& tokenizer) const {
    const float windowOffset = static_cast<float>(seek) / static_cast<float>(Constants::sampleRate);
    const float median = constrainedMedianDuration;
    const std::int64_t specialTokenBegin = tokenizer.specialTokens().specialTokenBegin;
    float lastSpeech = lastSpeechTimestamp;
    std::optional<float> previousSegmentEnd;
    // Shared by the whole loop over segments, so each aligned word is handed out at most once.
    std::size_t cursor = 0;

    for (auto& segment : segments) {
        const std::size_t textTokenCount = textTokensOf(segment.tokens, specialTokenBegin).size();
        std::vector<WordTiming> words;
        std::size_t assigned = 0;
        // Words are not split: a segment with 5 text tokens facing words of 2, 2 and 2 takes all
        // three.
        while (assigned < textTokenCount && cursor < mergedAlignment.size()) {
            const auto& aligned = mergedAlignment[cursor++];
            auto textTokens = textTokensOf(aligned.tokens, specialTokenBegin);
            // A word of special tokens alone is consumed without counting towards the segment.
            if (textTokens.empty()) continue;
            WordTiming word{
                .word = textTokens.size() == aligned.tokens.size() ? aligned.word : tokenizer.decode(narrowed(textTokens)),
                .tokens = {},
                .start = round2(windowOffset + aligned.start),
                .end = round2(windowOffset + aligned.end),
                // Unrounded: a probability of 0.004 is not 0.
                .probability = aligned.probability,
            };
            // A very short word right after a gap borrows a little of the gap.
            const auto previousEnd = words.empty() ? previousSegmentEnd : std::optional(words.back().end);
            // With median 0.4, a word from 5.00 to 5.05 is under the 0.1 limit. If the previous
            // word ended at 4.50 it borrows 0.2 and starts at 4.80; if that was at 4.90 it takes
            // just the 0.1 there is. A segment's first word looks at the previous segment's end,
            // and the window's first segment has none to look at.
            if (word.end - word.start < median * 0.25f && previousEnd && *previousEnd < word.start) {
                word.start = round2(word.start - std::min(median * 0.5f, word.start - *previousEnd));
            }
            // The count must be read before the tokens are moved into the word.
            assigned += textTokens.size();
            word.tokens = std::move(textTokens);
            words.push_back(std::move(word));
        }
        if (!words.empty()) {
            // Fitting moves the segment's end too, so the last speech is taken from it afterwards,
            // for the next segment's pause test.
            fitSegmentToWords(segment, words, lastSpeech, median, maxDuration);
            lastSpeech = segment.end;
        }
        // Set even when nothing was assigned, so a segment without words holds an empty list, not
        // an absent one.
        segment.words = std::move(words);
        // Unlike the last speech, this also advances over a segment that got no words.
        previousSegmentEnd = segment.end;
    }
    return segments;
}

}  // namespace Sablon
