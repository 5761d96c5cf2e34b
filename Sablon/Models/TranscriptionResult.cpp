/*
 * Builds a transcription result, gathers its words, logs it and converts it to and from JSON. The
 * reading code goes through the public getters, so it works on copies and holds no lock while it
 * loops or formats. Since each getter locks its own field only, a result should not be changed
 * while it is being encoded if its fields have to match.
 */
#include "Sablon/Models/TranscriptionResult.hpp"

#include <cstdio>

#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/Models/TimingsReport.hpp"

namespace Sablon {

// Three more fields are not parameters, among them the incomplete flag, which starts false; they
// are set afterwards, as decode does.
TranscriptionResult::TranscriptionResult(std::string text, std::vector<TranscriptionSegment> segments,
                                         std::string language, TranscriptionTimings timings,
                                         std::optional<float> seekTime)
    : text_(std::move(text)),
      segments_(std::move(segments)),
      language_(std::move(language)),
      timings_(timings),
      seekTime_(seekTime) {}

std::vector<WordTiming> TranscriptionResult::allWords() const {
    std::vector<WordTiming> words;
    for (const auto& segment : segments()) {
        if (segment.words) words.insert(words.end(), segment.words->begin(), segment.words->end());
    }
    return words;
}

void TranscriptionResult::logSegments() const {
    // One copy for the whole loop keeps size and index in step even if another thread calls
    // setSegments meanwhile.
    const auto allSegments = segments();
    for (std::size_t index = 0; index < allSegments.size(); ++index) {
        const auto& segment = allSegments[index];
        char range[96];
        // The leading bracket closes the one opened on the next line. The text stays out of the
        // fixed buffer, so its length doesn't matter.
        std::snprintf(range, sizeof range, "] [%.2f --> %.2f] ", segment.start, segment.end);
        FendralCore::Logging::debug("[Segment " + std::to_string(index) + range + segment.text);
    }
}

void TranscriptionResult::logTimings() const { FendralCore::Logging::info(timingsReport(timings(), segments())); }

namespace Coding {

Json Codec<TranscriptionResult>::encode(const TranscriptionResult& result) {
    // Read once, so that the check and the dereference below see the same value even if another
    // thread clears it in between.
    const auto seekTime = result.seekTime();
    Json json{{"text", result.text()},
              {"segments", Coding::encode(result.segments())},
              {"language", result.language()},
              {"timings", Coding::encode(result.timings())},
              {"seekTime", seekTime ? Coding::encode(*seekTime) : Json(nullptr)}};
    if (result.incomplete()) json["incomplete"] = true;
    if (const auto probability = result.languageProbability()) json["languageProbability"] = Coding::encode(*probability);
    if (const auto windows = result.foreignSpeechWindows(); !windows.empty()) {
        json["foreignSpeechWindows"] = Coding::encode(windows);
    }
    return json;
}

TranscriptionResult Codec<TranscriptionResult>::decode(const Json& json, const std::string& codingPath) {
    const ObjectReader reader(json, codingPath);
    TranscriptionResult result{reader.required<std::string>("text"),
                               reader.required<std::vector<TranscriptionSegment>>("segments"),
                               reader.required<std::string>("language"), reader.required<TranscriptionTimings>("timings"),
                               reader.requiredNullable<float>("seekTime")};
    // A missing key reads as false because encode writes it only when true.
    result.setIncomplete(reader.optional<bool>("incomplete").value_or(false));
    result.setLanguageProbability(reader.optional<float>("languageProbability"));
    result.setForeignSpeechWindows(
        reader.optional<std::vector<ForeignSpeechWindow>>("foreignSpeechWindows").value_or(std::vector<ForeignSpeechWindow>{}));
    return result;
}

}  // namespace Coding
}  // namespace Sablon
