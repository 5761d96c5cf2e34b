/*
 * Turns a finished transcription into the body and media type of one HTTP response. The text, srt
 * and vtt formats go straight through the engine's writers, while both JSON formats are built as
 * ordered objects, so keys appear in the order written here, and are serialized by jsonText. The
 * JSON formats take their full text from readableText, and the verbose one adds segments and words
 * as the request's flags ask. No state is kept between calls.
 */
#include "tools/serve/ResponseBody.hpp"

#include <cmath>

#include "Sablon/Models/Constants.hpp"
#include "Sablon/ResultWriters/NonSpeechTags.hpp"
#include "Sablon/ResultWriters/WriteSRT.hpp"
#include "Sablon/ResultWriters/WriteText.hpp"
#include "Sablon/ResultWriters/WriteVTT.hpp"
#include "tools/serve/JsonText.hpp"

namespace tools::serve {

namespace {

using Json = nlohmann::ordered_json;

// Times and scores as the API shows them: to the millisecond, and 0 for a number JSON cannot hold.
double rounded(double value, double scale = 1000) { return std::isfinite(value) ? std::round(value * scale) / scale : 0; }

// Drops one leading space at most: " hello" becomes "hello". The emptiness test must come first,
// because front() is undefined on an empty string.
std::string withoutLeadingSpace(const std::string& word) {
    return !word.empty() && word.front() == ' ' ? word.substr(1) : word;
}

Json verboseJson(const Sablon::TranscriptionResult& result, const TranscriptionRequest& request, double audioSeconds,
                 const Sablon::SpecialTokens& specialTokens) {
    // Filtered once, so the segments and words lists below are drawn from the same segments.
    const auto segments = Sablon::readableSegments(result.segments());
    Json body = {{"task", request.task == Sablon::DecodingTask::translate ? "translate" : "transcribe"},
                 {"language", languageName(result.language())},
                 {"duration", rounded(audioSeconds)},
                 {"text", readableText(result)}};
    if (request.segmentTimestamps) {
        // Assigned an array before the loop, so a result without segments gives [] and not null.
        auto& list = body["segments"] = Json::array();
        for (const auto& segment : segments) list.push_back(segmentJson(segment, specialTokens));
    }
    if (request.wordTimestamps) {
        auto& list = body["words"] = Json::array();
        for (const auto& segment : segments) {
            // Word timings are optional in a segment; one without them adds nothing to the list.
            for (const auto& word : segment.words.value_or(std::vector<Sablon::WordTiming>{})) {
                list.push_back({{"word", withoutLeadingSpace(word.word)},
                                {"start", rounded(word.start)},
                                {"end", rounded(word.end)}});
            }
        }
    }
    return body;
}

}  // namespace

// Removes a single newline at the end, so "Hello.\n" from the writer becomes "Hello." in JSON. The
// plain text format does not come through here and keeps the writer's ending.
std::string readableText(const Sablon::TranscriptionResult& result) {
    auto text = Sablon::WriteText("").contents(result);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Searches the name-to-code table by its value; the first match wins, and an unknown code is
// returned unchanged.
std::string languageName(const std::string& code) {
    for (const auto& [name, languageCode] : Sablon::Constants::languages()) {
        if (languageCode == code) return name;
    }
    return code;
}

Json segmentJson(const Sablon::TranscriptionSegment& segment, const Sablon::SpecialTokens& specialTokens) {
    auto tokens = Json::array();
    for (const auto token : segment.tokens) {
        // Ids from specialTokenBegin upwards are left out, so the list can be shorter than the
        // segment's own.
        if (token < specialTokens.specialTokenBegin) tokens.push_back(token);
    }
    // The scale sets the precision: temperature keeps two decimals (0.456 gives 0.46), the scores
    // keep six. An infinite or NaN score comes out as 0.
    return {{"id", segment.id},
            {"seek", segment.seek},
            {"start", rounded(segment.start)},
            {"end", rounded(segment.end)},
            {"text", segment.text},
            {"tokens", tokens},
            {"temperature", rounded(segment.temperature, 100)},
            {"avg_logprob", rounded(segment.avgLogprob, 1e6)},
            {"compression_ratio", rounded(segment.compressionRatio, 1e6)},
            {"no_speech_prob", rounded(segment.noSpeechProb, 1e6)}};
}

ResponseBody responseBody(const Sablon::TranscriptionResult& result, const TranscriptionRequest& request,
                          double audioSeconds, const Sablon::SpecialTokens& specialTokens) {
    switch (request.format) {
        case ResponseFormat::text:
            return {"text/plain; charset=utf-8", Sablon::WriteText("").contents(result)};
        case ResponseFormat::srt:
            return {"application/x-subrip; charset=utf-8", Sablon::WriteSRT("").contents(result)};
        case ResponseFormat::vtt:
            return {"text/vtt; charset=utf-8", Sablon::WriteVTT("").contents(result)};
        case ResponseFormat::verboseJson:
            return {"application/json", jsonText(verboseJson(result, request, audioSeconds, specialTokens))};
        // Leaves the switch for the return below, which also covers a value outside the enum.
        case ResponseFormat::json:
            break;
    }
    return {"application/json", jsonText(Json{{"text", readableText(result)}})};
}

}  // namespace tools::serve
