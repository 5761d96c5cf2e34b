#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Sablon/Models/DecodingTask.hpp"
#include "tools/serve/MultipartForm.hpp"

namespace tools::serve {

enum class ResponseFormat { json, text, srt, vtt, verboseJson };

// A POST to /v1/audio/transcriptions or /v1/audio/translations, checked field by field as the
// OpenAI API defines them.
struct TranscriptionRequest {
    Sablon::DecodingTask task = Sablon::DecodingTask::transcribe;
    std::string model;
    std::string audio;
    std::string filename;
    // An ISO-639-1 code; absent: detected (multilingual models) or English.
    std::optional<std::string> language;
    std::optional<std::string> prompt;
    // 0 lets the engine raise it on windows that fail its thresholds; above 0 it is used as given.
    float temperature = 0;
    ResponseFormat format = ResponseFormat::json;
    // verbose_json: which timings it carries (segments unless only words were asked for).
    bool segmentTimestamps = true;
    bool wordTimestamps = false;
    // Segments as server-sent events while the audio is transcribed.
    bool stream = false;

    // Throws ApiError (400, naming the field) for a missing file or model, a value out of its
    // range, a field given twice, or one the endpoint does not have.
    // The file's bytes are moved out of the fields.
    static TranscriptionRequest fromForm(std::vector<FormField> fields, Sablon::DecodingTask task);
};

}  // namespace tools::serve
