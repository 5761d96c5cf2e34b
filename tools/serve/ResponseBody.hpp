#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "Sablon/Models/SpecialTokens.hpp"
#include "Sablon/Models/TranscriptionResult.hpp"
#include "Sablon/Models/TranscriptionSegment.hpp"
#include "tools/serve/TranscriptionRequest.hpp"

namespace tools::serve {

// A response's body with its media type.
struct ResponseBody {
    std::string contentType;
    std::string text;
};

// The result in the request's response_format: json {"text"}, the plain text, SubRip or WebVTT by
// the engine's writers, or verbose_json (task, language, duration, text, segments and words).
ResponseBody responseBody(const Sablon::TranscriptionResult& result, const TranscriptionRequest& request,
                          double audioSeconds, const Sablon::SpecialTokens& specialTokens);

// What people read of the result: its text without special tokens or tags of sounds.
std::string readableText(const Sablon::TranscriptionResult& result);

// A readable segment as verbose_json and the stream give it.
nlohmann::ordered_json segmentJson(const Sablon::TranscriptionSegment& segment, const Sablon::SpecialTokens& specialTokens);

// The English name of a language code in lower case, as the OpenAI API gives it ("english").
std::string languageName(const std::string& code);

}  // namespace tools::serve
