#include "Sablon/VoiceActivityDetector/AudioChunking.hpp"

#include <stdexcept>
#include <string>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/ResultUtilities/TranscriptionUtilities.hpp"

namespace Sablon {

namespace {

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

}  // namespace

std::vector<std::shared_ptr<TranscriptionResult>> AudioChunking::updateSeekOffsetsForResults(
    const std::vector<ChunkTranscription>& chunkedResults, const std::vector<AudioChunk>& audioChunks) {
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
        const float offsetSeconds = static_cast<float>(audioChunks[index].seekOffsetIndex) /
                                    static_cast<float>(Constants::sampleRate);
        for (const auto& result : std::get<std::vector<std::shared_ptr<TranscriptionResult>>>(chunkedResults[index])) {
            auto segments = result->segments();
            for (auto& segment : segments) segment = updateSegmentTimings(segment, offsetSeconds);
            result->setSegments(std::move(segments));
            auto foreign = result->foreignSpeechWindows();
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
