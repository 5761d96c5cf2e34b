/*
 * Checks the request side of the speech API without a running server: bearer key checking,
 * splitting a multipart body into fields, turning those fields into a transcription request, and
 * choosing an endpoint. Bodies are assembled by `part` and `end`, which share one fixed boundary
 * with `formType`, so the three must change together. Rejections go through `refusal`, which turns
 * a thrown ApiError into a status and the blamed parameter. The larger rejection tests are tables
 * whose rows carry a label that is printed on failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/serve/ApiError.hpp"
#include "tools/serve/ApiKey.hpp"
#include "tools/serve/ApiService.hpp"
#include "tools/serve/MultipartForm.hpp"
#include "tools/serve/TranscriptionRequest.hpp"

using namespace tools::serve;

namespace {

const std::string formType = "multipart/form-data; boundary=b0undary";

// Each part opens with its own delimiter and finishes with CRLF, so parts can be joined with `+`
// and closed with `end`. An empty `filename` leaves the attribute out entirely, as for a plain
// text field. Values are appended by length, so NUL bytes survive.
std::string part(const std::string& name, const std::string& value, const std::string& filename = "") {
    return "--b0undary\r\nContent-Disposition: form-data; name=\"" + name + "\"" +
           (filename.empty() ? "" : "; filename=\"" + filename + "\"") + "\r\n\r\n" + value + "\r\n";
}
const std::string end = "--b0undary--\r\n";

// The status and param of the ApiError `run` throws.
template <typename Run>
std::pair<int, nlohmann::ordered_json> refusal(Run run) {
    // Only ApiError is caught; another exception type escapes and fails the test through
    // GoogleTest.
    try {
        run();
    } catch (const ApiError& error) {
        return {error.status(), error.body()["error"]["param"]};
    }
    // ADD_FAILURE is used because the fatal macros need a function returning void. Status 0
    // matches no expected status, so the caller's own check fails as well and prints its label.
    ADD_FAILURE() << "nothing was refused";
    return {0, nullptr};
}

}  // namespace

TEST(ApiKey, AcceptsOnlyTheKeyAfterTheBearerScheme) {
    const ApiKey key("sk-local");
    EXPECT_TRUE(key.accepts("Bearer sk-local"));
    EXPECT_TRUE(key.accepts("bearer sk-local"));
    // The scheme may differ in case, but the key must match exactly: one character short, a
    // trailing space, a second space after the scheme or other letter case is each refused.
    for (const auto* wrong : {"", "Bearer", "Bearer ", "sk-local", "Bearer sk-loca", "Bearer sk-local ", "Bearer SK-LOCAL",
                              "Basic sk-local", "Bearer  sk-local"}) {
        EXPECT_FALSE(key.accepts(wrong)) << wrong;
    }
    EXPECT_THROW(ApiKey(""), std::invalid_argument);
}

TEST(MultipartForm, GivesEveryFieldWithItsBytes) {
    // The explicit length 17 keeps the bytes after the NUL. The value also holds CRLF and all of
    // the delimiter but its last letter, with 0xff in place of `y`, so a parser that stops at a
    // near match would cut it short.
    const std::string binary("RIFF\0\r\n--b0undar\xff", 17);
    const auto fields = parseMultipartForm(formType, part("model", "tiny") + part("file", binary, "talk.wav") +
                                                         part("timestamp_granularities[]", "word") +
                                                         part("timestamp_granularities[]", "segment") + end);
    // Fatal on purpose: the lines below index up to `fields[3]`, which would read out of range in
    // a shorter result.
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].name, "model");
    EXPECT_EQ(fields[0].value, "tiny");
    EXPECT_FALSE(fields[0].filename);
    EXPECT_EQ(fields[1].value, binary);
    EXPECT_EQ(fields[1].filename, "talk.wav");
    // A repeated name stays as separate entries in body order, so "word" is at index 2 and
    // "segment" at index 3.
    EXPECT_EQ(fields[3].value, "segment");
}

TEST(MultipartForm, RefusesWhatIsNoCompleteForm) {
    const auto whole = part("model", "tiny") + part("file", "abc", "a.wav") + end;
    // Each row pairs a label with a content type and a body. Cutting at 40 characters ends inside
    // the first part's header, after "form-da": 12 for the delimiter line, 21 for
    // "Content-Disposition: " and 7 more.
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases = {
        {"cut before its closing boundary", {formType, whole.substr(0, whole.size() - end.size())}},
        {"cut inside a part", {formType, whole.substr(0, 40)}},
        {"empty", {formType, ""}},
        {"another content type", {"application/json", "{}"}},
        {"no content type", {"", whole}},
        {"no boundary", {"multipart/form-data", whole}},
        {"a part without a name", {formType, "--b0undary\r\nContent-Disposition: form-data\r\n\r\nx\r\n" + end}},
        {"a part without a disposition", {formType, "--b0undary\r\nContent-Type: text/plain\r\n\r\nx\r\n" + end}},
    };
    for (const auto& [name, request] : cases) {
        EXPECT_EQ(refusal([&] { parseMultipartForm(request.first, request.second); }).first, 400) << name;
    }
}

TEST(TranscriptionRequest, TakesTheFieldsOfTheApi) {
    // The initializer order is name, filename, value; only the file part has a filename.
    const std::vector<FormField> fields = {{"file", "a.wav", "RIFF"},          {"model", std::nullopt, "tiny"},
                                           {"language", std::nullopt, "de"},   {"prompt", std::nullopt, "Hallo."},
                                           {"temperature", std::nullopt, "0.4"}, {"response_format", std::nullopt, "verbose_json"},
                                           {"timestamp_granularities[]", std::nullopt, "word"}, {"stream", std::nullopt, "true"}};
    const auto request = TranscriptionRequest::fromForm(fields, Sablon::DecodingTask::transcribe);
    EXPECT_EQ(request.audio, "RIFF");
    EXPECT_EQ(request.filename, "a.wav");
    EXPECT_EQ(request.model, "tiny");
    EXPECT_EQ(request.language, "de");
    EXPECT_EQ(request.prompt, "Hallo.");
    EXPECT_FLOAT_EQ(request.temperature, 0.4f);
    EXPECT_EQ(request.format, ResponseFormat::verboseJson);
    EXPECT_TRUE(request.wordTimestamps);
    // Only "word" was sent, so asking for one granularity must not switch on the other.
    EXPECT_FALSE(request.segmentTimestamps);
    EXPECT_TRUE(request.stream);
}

TEST(TranscriptionRequest, RefusesEachBadFieldByName) {
    const FormField file{"file", "a.wav", "RIFF"};
    const FormField model{"model", std::nullopt, "tiny"};
    const auto field = [](const char* name, const char* value) { return FormField{name, std::nullopt, value}; };
    struct Case {
        const char* name;
        std::vector<FormField> fields;
        Sablon::DecodingTask task;
        const char* param;
    };
    const auto transcribe = Sablon::DecodingTask::transcribe;
    // Apart from the rows about a missing, empty or repeated field, each row starts from a valid
    // file and model and adds one problem, so the blamed parameter is unambiguous. Where two
    // fields conflict, the expected name settles which is blamed: `stream` with "srt" blames
    // `stream`, not `response_format`.
    const std::vector<Case> cases = {
        {"no file", {model}, transcribe, "file"},
        {"an empty file", {FormField{"file", "a.wav", ""}, model}, transcribe, "file"},
        {"no model", {file}, transcribe, "model"},
        {"a model twice", {file, model, model}, transcribe, "model"},
        {"an unknown field", {file, model, field("voice", "alloy")}, transcribe, "voice"},
        {"a language to translate from", {file, model, field("language", "de")}, Sablon::DecodingTask::translate, "language"},
        {"a language of no such code", {file, model, field("language", "english")}, transcribe, "language"},
        {"a temperature above 1", {file, model, field("temperature", "1.5")}, transcribe, "temperature"},
        {"a temperature that is no number", {file, model, field("temperature", "nan")}, transcribe, "temperature"},
        {"a temperature with more after it", {file, model, field("temperature", "0.2x")}, transcribe, "temperature"},
        {"an unknown response format", {file, model, field("response_format", "docx")}, transcribe, "response_format"},
        {"granularities without verbose_json", {file, model, field("timestamp_granularities[]", "word")}, transcribe,
         "timestamp_granularities[]"},
        {"an unknown granularity",
         {file, model, field("response_format", "verbose_json"), field("timestamp_granularities[]", "char")}, transcribe,
         "timestamp_granularities[]"},
        {"stream of no truth value", {file, model, field("stream", "maybe")}, transcribe, "stream"},
        {"streamed subtitles", {file, model, field("stream", "true"), field("response_format", "srt")}, transcribe, "stream"},
    };
    for (const auto& each : cases) {
        const auto [status, param] = refusal([&] { TranscriptionRequest::fromForm(each.fields, each.task); });
        EXPECT_EQ(status, 400) << each.name;
        EXPECT_EQ(param, each.param) << each.name;
    }
}

TEST(ApiService, RoutesByPathThenMethod) {
    using Endpoint = ApiService::Endpoint;
    EXPECT_EQ(ApiService::endpointOf("GET", "/health"), Endpoint::health);
    // The query string takes no part in matching the path.
    EXPECT_EQ(ApiService::endpointOf("GET", "/v1/models?limit=1"), Endpoint::models);
    EXPECT_EQ(ApiService::endpointOf("POST", "/v1/audio/transcriptions"), Endpoint::transcriptions);
    EXPECT_EQ(ApiService::endpointOf("POST", "/v1/audio/translations"), Endpoint::translations);
    // A known path with the wrong method gives 405, whereas an unknown path gives 404 whatever the
    // method.
    EXPECT_EQ(refusal([] { ApiService::endpointOf("GET", "/v1/audio/translations"); }).first, 405);
    EXPECT_EQ(refusal([] { ApiService::endpointOf("POST", "/v1/chat/completions"); }).first, 404);
    // Dot segments are not resolved, so this is an unknown path and not a route to the models
    // endpoint.
    EXPECT_EQ(refusal([] { ApiService::endpointOf("GET", "/health/../v1/models"); }).first, 404);
}
