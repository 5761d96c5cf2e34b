/*
 * Puts the results of separately transcribed chunks back on the recording's timeline. Failures are
 * looked for in all chunks before the first result is touched, because results are changed in
 * place and a late failure would leave some of them shifted. After that, each result is moved by
 * its chunk's offset, cut to its chunk's end and appended in chunk order.
 */
#include "Sablon/VoiceActivityDetector/AudioChunking.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Text/CharacterClasses.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/ResultUtilities/TranscriptionUtilities.hpp"

namespace Sablon {

namespace {

// Rethrowing is the way to reach the message inside an exception_ptr. The pointer must not be
// null.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const FendralCore::ZovozazOrezi& engineError) {
        return engineError.message();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "unknown error";
    }
}

// A chunk is decoded padded to a whole window: what the model puts after the chunk's last sample is
// made up, and would overlap the next chunk. Segments are kept within the chunk's audio.
bool keepWithin(std::vector<TranscriptionSegment>& segments, float end) {
    // The count is compared at the end so that only dropped segments report a change. Trimming an
    // end or dropping a word leaves the segments' text as it was.
    const auto before = segments.size();
    std::erase_if(segments, [end](const TranscriptionSegment& segment) { return segment.start >= end; });
    for (auto& segment : segments) {
        segment.end = std::min(segment.end, end);
        if (!segment.words) continue;
        std::erase_if(*segment.words, [end](const WordTiming& word) { return word.start >= end; });
        for (auto& word : *segment.words) word.end = std::min(word.end, end);
    }
    return segments.size() != before;
}

std::string textOf(const std::vector<TranscriptionSegment>& segments) {
    std::string text;
    for (const auto& segment : segments) text += segment.text;
    return Platform::Text::trimmingHorizontalWhitespace(text);
}

}  // namespace

std::vector<std::shared_ptr<TranscriptionResult>> AudioChunking::updateSeekOffsetsForResults(
    const std::vector<ChunkTranscription>& chunkedResults, const std::vector<AudioChunk>& audioChunks) {
    // Both lists are read with the same index below, so unequal lengths must stop here.
    if (chunkedResults.size() != audioChunks.size()) {
        throw std::invalid_argument("updateSeekOffsetsForResults: " + std::to_string(chunkedResults.size()) +
                                    " chunk results for " + std::to_string(audioChunks.size()) + " chunks");
    }
    // The rest of a recording whose chunk failed is no transcription of it: the first failure (a
    // cancellation included) is the caller's, as it would be for a single window.
    for (std::size_t index = 0; index < chunkedResults.size(); ++index) {
        if (const auto* error = std::get_if<std::exception_ptr>(&chunkedResults[index])) {
            FendralCore::Logging::debug("Error transcribing chunk " + std::to_string(index) + ": " + describe(*error));
            std::rethrow_exception(*error);
        }
    }
    std::vector<std::shared_ptr<TranscriptionResult>> shifted;
    for (std::size_t index = 0; index < chunkedResults.size(); ++index) {
        const auto& chunk = audioChunks[index];
        // A chunk at sample 320000 with 480000 samples covers 20 to 50 s at 16 kHz. A segment at
        // 3.5 to 31 s in it moves to 23.5 to 51 s and is then cut to end at 50 s.
        const float offsetSeconds = static_cast<float>(chunk.seekOffsetIndex) / static_cast<float>(Constants::sampleRate);
        const float endSeconds = static_cast<float>(chunk.seekOffsetIndex + std::ssize(chunk.audioSamples)) /
                                 static_cast<float>(Constants::sampleRate);
        for (const auto& result : std::get<std::vector<std::shared_ptr<TranscriptionResult>>>(chunkedResults[index])) {
            auto segments = result->segments();
            for (auto& segment : segments) segment = updateSegmentTimings(segment, offsetSeconds);
            // Must follow the shift, since endSeconds is a time in the recording. The text is
            // rebuilt only when a segment was dropped; otherwise the result keeps its own.
            if (keepWithin(segments, endSeconds)) result->setText(textOf(segments));
            result->setSegments(std::move(segments));
            auto foreign = result->foreignSpeechWindows();
            // These windows are moved like the segments but not cut to the chunk's end.
            for (auto& window : foreign) {
                window.start += offsetSeconds;
                window.end += offsetSeconds;
            }
            result->setForeignSpeechWindows(std::move(foreign));
            result->setSeekTime(offsetSeconds);
            shifted.push_back(result);
        }
    }
    return shifted;
}

}  // namespace Sablon
