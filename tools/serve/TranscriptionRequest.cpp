/*
 * Builds a checked request from the fields of a multipart form. fromForm walks the fields once,
 * refusing unknown and repeated names and converting each value through a small helper that throws
 * on bad input. Rules that involve several fields, or a field's absence, are checked after the
 * walk, because a form may send its fields in any order. The first problem found ends the parse
 * with a 400 that names the field.
 */
#include "tools/serve/TranscriptionRequest.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "Sablon/Models/Constants.hpp"
#include "tools/serve/ApiError.hpp"

namespace tools::serve {

namespace {

constexpr std::string_view granularitiesField = "timestamp_granularities[]";

ApiError invalid(const std::string& field, const std::string& message) { return ApiError(400, message, field); }

// Field names are echoed in errors; a hostile one must not flood a log or a terminal.
std::string shown(std::string_view text) {
    // Control bytes become '?'. The cast to unsigned matters: where char is signed, UTF-8 bytes
    // from 0x80 up would be negative and be replaced too. A 70-byte text yields its first 64 bytes
    // and "...".
    std::string safe;
    for (const char character : text.substr(0, 64)) {
        safe += static_cast<unsigned char>(character) < 0x20 || character == 0x7f ? '?' : character;
    }
    return text.size() > 64 ? safe + "..." : safe;
}

const std::map<std::string_view, ResponseFormat>& formats() {
    static const std::map<std::string_view, ResponseFormat> known = {{"json", ResponseFormat::json},
                                                                     {"text", ResponseFormat::text},
                                                                     {"srt", ResponseFormat::srt},
                                                                     {"vtt", ResponseFormat::vtt},
                                                                     {"verbose_json", ResponseFormat::verboseJson}};
    return known;
}

// A translation request that sends language or granularities is therefore refused as having an
// unrecognized argument.
std::set<std::string_view> allowedFields(Sablon::DecodingTask task) {
    std::set<std::string_view> fields = {"file", "model", "prompt", "temperature", "response_format", "stream"};
    if (task == Sablon::DecodingTask::transcribe) fields.insert({"language", granularitiesField});
    return fields;
}

float temperatureOf(const std::string& text) {
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing end with the end of the text refuses trailing characters, as in "0.5x". from_chars
    // accepts "nan", which would pass both range comparisons, so isfinite is needed. An empty text
    // fails with an error code.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0 || value > 1) {
        throw invalid("temperature", "temperature is a number from 0 to 1, not \"" + shown(text) + "\"");
    }
    return value;
}

// Only these spellings count; "TRUE" or an empty value throws.
bool booleanOf(const std::string& field, const std::string& text) {
    if (text == "true" || text == "True" || text == "1") return true;
    if (text == "false" || text == "False" || text == "0") return false;
    throw invalid(field, field + " is true or false, not \"" + shown(text) + "\"");
}

std::string languageOf(const std::string& text) {
    if (!Sablon::Constants::languageCodes().contains(text)) throw invalid("language", "language is an ISO-639-1 code such as \"en\", not \"" + shown(text) + "\"");
    return text;
}

}  // namespace

TranscriptionRequest TranscriptionRequest::fromForm(std::vector<FormField> fields, Sablon::DecodingTask task) {
    TranscriptionRequest request;
    request.task = task;
    const auto allowed = allowedFields(task);
    std::set<std::string> seen;
    std::vector<std::string> granularities;
    for (auto& field : fields) {
        if (!allowed.contains(field.name)) {
            throw invalid(shown(field.name), "Unrecognized request argument supplied: " + shown(field.name));
        }
        // Handled before the duplicate check, since this field is repeated once for each
        // granularity.
        if (field.name == granularitiesField) {
            granularities.push_back(field.value);
            continue;
        }
        // insert reports false when the name was already there, which catches the second
        // occurrence.
        if (!seen.insert(field.name).second) throw invalid(field.name, field.name + " is given more than once");
        if (field.name == "file") {
            // Moved, not copied, because an upload can be large; field.value must not be read
            // after this.
            request.audio = std::move(field.value);
            request.filename = field.filename.value_or("");
        } else if (field.name == "model") {
            request.model = field.value;
        } else if (field.name == "language") {
            // An empty language or prompt counts as not given, but its name is already in seen, so
            // a second one is still refused. An empty temperature, by contrast, is an error.
            if (!field.value.empty()) request.language = languageOf(field.value);
        } else if (field.name == "prompt") {
            if (!field.value.empty()) request.prompt = field.value;
        } else if (field.name == "temperature") {
            request.temperature = temperatureOf(field.value);
        } else if (field.name == "response_format") {
            const auto format = formats().find(field.value);
            if (format == formats().end()) {
                throw invalid("response_format", "response_format is json, text, srt, verbose_json or vtt, not \"" +
                                                     shown(field.value) + "\"");
            }
            request.format = format->second;
        } else if (field.name == "stream") {
            request.stream = booleanOf("stream", field.value);
        }
    }
    // seen tells a form without a file from one whose file has no bytes, so each gets its own
    // message.
    if (!seen.contains("file")) throw invalid("file", "The request has no file: send the audio as the form field \"file\"");
    if (request.audio.empty()) throw invalid("file", "The uploaded file is empty");
    if (request.model.empty()) throw invalid("model", "The request names no model: set the form field \"model\"");
    if (!granularities.empty()) {
        // Checked here because response_format may arrive after the granularities.
        if (request.format != ResponseFormat::verboseJson) {
            throw invalid(std::string(granularitiesField), "timestamp_granularities[] needs response_format verbose_json");
        }
        // Segments are on by default, so they are cleared before the list is applied: "word" alone
        // gives words only, "segment" and "word" give both. Repeating a value changes nothing.
        request.segmentTimestamps = false;
        for (const auto& granularity : granularities) {
            if (granularity == "segment") {
                request.segmentTimestamps = true;
            } else if (granularity == "word") {
                request.wordTimestamps = true;
            } else {
                throw invalid(std::string(granularitiesField),
                              "timestamp_granularities[] are segment or word, not \"" + shown(granularity) + "\"");
            }
        }
    }
    if (request.stream && (request.format == ResponseFormat::srt || request.format == ResponseFormat::vtt)) {
        throw invalid("stream", "stream=true sends JSON events; it cannot be combined with response_format srt or vtt");
    }
    return request;
}

}  // namespace tools::serve
