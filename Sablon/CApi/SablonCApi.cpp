// The C interface of sablon.h over the facade: exceptions become NULL results and a per-thread message.
#include "Sablon/CApi/sablon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "ProjectVersion.hpp"
#include "Sablon/CApi/CApiOptions.hpp"
#include "Sablon/CApi/ProgressRelay.hpp"
#include "Sablon/Models/Coding/JSONCoding.hpp"
#include "Sablon/ResultUtilities/SpokenText.hpp"
#include "Sablon/ResultUtilities/TranscriptionUtilities.hpp"
#include "Sablon/TranscribeTask/CancellationError.hpp"
// Last: inside the namespace the class name hides the namespace name.
#include "Sablon/Facade/LanguageChoice.hpp"
#include "Sablon/Facade/Sablon.hpp"

// The handle C callers hold. Code outside this translation unit sees only an incomplete type, and
// deleting the handle deletes the engine with it. created() fills the pointer before handing the
// handle out, which checked() relies on when it dereferences it.
struct sablon_engine {
    std::unique_ptr<Sablon::Sablon> engine;
};

namespace {

// One message per thread, so a failure on one thread cannot overwrite what another is about to
// read. guarded() writes it, and sablon_last_error() lends out its buffer.
thread_local std::string lastError;

// Runs the call; on an exception keeps its message and returns `failed`.
template <typename Call, typename Result = std::invoke_result_t<Call>>
Result guarded(Call&& call, Result failed = {}) {
    // Clearing first means a successful call leaves "", so an old message is not taken for a new
    // failure. It also ends the life of text obtained earlier from sablon_last_error() on this
    // thread.
    lastError.clear();
    try {
        return call();
    } catch (const std::exception& error) {
        // No exception may leave an extern "C" function for a caller that cannot handle it. The
        // text is copied because the exception object dies with this handler.
        lastError = error.what();
    } catch (...) {
        lastError = "unknown error";
    }
    // The callers here return pointers and pass no `failed`, so its default is a null pointer.
    return failed;
}

// Uses malloc because sablon_free_string() releases with free(); memory from new would not match.
// The extra byte holds the terminator: "en" takes 3 bytes.
char* copied(const std::string& text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Throws on a null handle, so it has to be called inside guarded().
Sablon::Sablon& checked(sablon_engine* engine) {
    if (!engine) throw std::invalid_argument("no engine");
    return *engine->engine;
}

// Ownership is given up only after both allocations succeed. If the engine's constructor throws,
// the exception reaches guarded() with nothing left behind.
sablon_engine* created(const Sablon::SablonConfig& config) {
    // The caller owns the engine until sablon_destroy.
    return std::make_unique<sablon_engine>(sablon_engine{std::make_unique<Sablon::Sablon>(config)}).release();
}

// Joins the results into one before encoding, since a run may return several. `detected` is empty
// when the caller named the language, the model is English-only or no window held speech; no
// probability is set then.
char* resultJson(const Sablon::Sablon::Results& results, const std::optional<Sablon::DetectedLanguage>& detected) {
    auto spoken = Sablon::TranscriptionUtilities::spokenResult(*Sablon::combinedResult(results));
    if (detected) spoken.setLanguageProbability(detected->probability);
    return copied(Sablon::Coding::encode(spoken).dump());
}

// Refuses options the model cannot follow, settles the language once for the whole audio (a file's
// path or its samples) and gives the result's JSON; `transcribe` runs with the settled options.
template <typename Audio, typename Transcribe>
char* transcribedJson(Sablon::Sablon& engine, Sablon::DecodingOptions options, const Audio& audio,
                      Transcribe&& transcribe) {
    // Comes before detection, so a request the model cannot follow fails without any audio being
    // read.
    Sablon::requireLanguageSupport(engine, options);
    // Writes the detected code into `options`, so it must run before `transcribe`. The options
    // were taken by value, so the change stays within this call. The type of `audio` picks the
    // overload: a path is opened as a file, a span is read in place.
    const auto detected = Sablon::chooseLanguage(engine, audio, options);
    return resultJson(transcribe(std::as_const(options)), detected);
}

// The caller's samples, refused when one is not a number: the model would turn it into text.
std::span<const float> samplesOf(const float* samples, size_t count) {
    // A null pointer with a count of 0 passes and gives an empty span. The span borrows the
    // caller's array, which must stay valid until the C call returns.
    if (!samples && count > 0) throw std::invalid_argument("no samples");
    const std::span<const float> audio(samples, count);
    if (!std::ranges::all_of(audio, [](float sample) { return std::isfinite(sample); })) {
        throw std::invalid_argument("the samples hold values that are not finite numbers (NaN or infinity)");
    }
    return audio;
}

// Checked before a std::filesystem::path is built from it, because constructing one from a null
// pointer is undefined.
const char* audioPathOf(const char* audio_path) {
    if (!audio_path) throw std::invalid_argument("no audio path");
    return audio_path;
}

// Transcribes with the caller's options and progress callback; `transcribe` gets the options, the
// decoding callback and a token that stops the run after the current window. A cancelled run fails
// even when its last window had ended.
template <typename Audio, typename Transcribe>
char* transcribedWithOptions(sablon_engine* handle, const Audio& audio, const char* options_json,
                             sablon_progress_callback progress, void* user_data, Transcribe&& transcribe) {
    auto& engine = checked(handle);
    const auto tokenizer = engine.tokenizer();
    if (!tokenizer) throw FendralCore::ZovozazOrezi::tokenizerUnavailable();
    // The relay lives until the run is over, as the callback and the stop token come from it. It
    // asks the engine for its progress object through a function instead of keeping one, since the
    // engine can replace that object.
    Sablon::CApi::ProgressRelay relay(progress, user_data, [&engine] { return engine.progress(); });
    return transcribedJson(engine, Sablon::CApi::decodingOptions(options_json, *tokenizer), audio,
                           [&](const Sablon::DecodingOptions& options) {
                               auto results = transcribe(engine, options, relay.decodingCallback(), relay.stopToken());
                               // The state is checked again after finish(), so a cancellation
                               // arriving during that step still fails the call. The results
                               // already computed are then dropped, not returned in part.
                               if (!relay.cancelled()) relay.finish();
                               if (relay.cancelled()) throw Sablon::CancellationError();
                               return results;
                           });
}

// Only null is refused here; an empty text passes and is rejected by the engine's align().
const char* textOf(const char* text) {
    if (!text) throw std::invalid_argument("no text");
    return text;
}

// Aligns the text with the caller's options and progress callback; a cancelled run fails.
template <typename Audio>
char* alignedWithOptions(sablon_engine* handle, const Audio& audio, const char* text, const char* options_json,
                         sablon_progress_callback progress, void* user_data) {
    auto& engine = checked(handle);
    const auto tokenizer = engine.tokenizer();
    if (!tokenizer) throw FendralCore::ZovozazOrezi::tokenizerUnavailable();
    // Parsed before the relay exists, so faulty options fail before any progress can be reported.
    const auto options = Sablon::CApi::decodingOptions(options_json, *tokenizer);
    Sablon::CApi::ProgressRelay relay(progress, user_data, [&engine] { return engine.progress(); });
    // Unlike transcribe(), align() takes no decoding callback, so the relay has only the engine's
    // progress object and the stop token to work with. Language detection is also left to align(),
    // which is why chooseLanguage() is not called and no probability is added to the JSON.
    const auto result = engine.align(audio, text, options, relay.stopToken());
    if (!relay.cancelled()) relay.finish();
    if (relay.cancelled()) throw Sablon::CancellationError();
    return copied(Sablon::Coding::encode(Sablon::TranscriptionUtilities::spokenResult(*result)).dump());
}

}  // namespace

extern "C" {

// Not guarded, so the thread's last error message survives this call.
const char* sablon_version(void) { return Project::version; }

sablon_engine* sablon_create(const char* model_folder, const char* tokenizer_folder) {
    return guarded([&] {
        auto config = Sablon::CApi::engineConfig(model_folder, nullptr);
        // A null folder leaves the configuration's own choice in place.
        if (tokenizer_folder) config.tokenizerFolder = std::filesystem::path(tokenizer_folder);
        return created(config);
    });
}

sablon_engine* sablon_create_with_options(const char* model_folder, const char* options_json) {
    return guarded([&] { return created(Sablon::CApi::engineConfig(model_folder, options_json)); });
}

// The temporary owner deletes the handle, and with it the engine, as the function returns. A null
// pointer does nothing.
void sablon_destroy(sablon_engine* engine) { std::unique_ptr<sablon_engine> released(engine); }

char* sablon_transcribe_file(sablon_engine* engine, const char* audio_path, const char* language) {
    return guarded([&] {
        // Checked before the engine: when both are null the message is "no audio path".
        const std::filesystem::path path(audioPathOf(audio_path));
        auto& sablon = checked(engine);
        // No callback or stop token is passed on this route, so the run cannot be cancelled.
        return transcribedJson(sablon, Sablon::CApi::decodingOptionsForLanguage(language), path,
                               [&](const Sablon::DecodingOptions& options) { return sablon.transcribe(path, options); });
    });
}

char* sablon_transcribe_samples(sablon_engine* engine, const float* samples, size_t count, const char* language) {
    return guarded([&] {
        const auto audio = samplesOf(samples, count);
        auto& sablon = checked(engine);
        return transcribedJson(sablon, Sablon::CApi::decodingOptionsForLanguage(language), audio,
                               [&](const Sablon::DecodingOptions& options) { return sablon.transcribe(audio, options); });
    });
}

char* sablon_transcribe_file_with_options(sablon_engine* engine, const char* audio_path, const char* options_json,
                                          sablon_progress_callback progress, void* user_data) {
    return guarded([&] {
        const std::filesystem::path path(audioPathOf(audio_path));
        return transcribedWithOptions(engine, path, options_json, progress, user_data,
                                      [&](Sablon::Sablon& whisper, const auto& options, const auto& callback, auto stop) {
                                          return whisper.transcribe(path, options, callback, stop);
                                      });
    });
}

char* sablon_transcribe_samples_with_options(sablon_engine* engine, const float* samples, size_t count,
                                             const char* options_json, sablon_progress_callback progress,
                                             void* user_data) {
    return guarded([&] {
        const auto audio = samplesOf(samples, count);
        return transcribedWithOptions(engine, audio, options_json, progress, user_data,
                                      [&](Sablon::Sablon& whisper, const auto& options, const auto& callback, auto stop) {
                                          // The array overload has a segment callback before the
                                          // stop token, which the file overload lacks; the empty
                                          // braces fill that place.
                                          return whisper.transcribe(audio, options, callback, {}, stop);
                                      });
    });
}

char* sablon_align_file(sablon_engine* engine, const char* audio_path, const char* text, const char* options_json,
                        sablon_progress_callback progress, void* user_data) {
    return guarded([&] {
        // The temporary path lasts until the whole call has returned, so alignedWithOptions() can
        // hold it by reference.
        return alignedWithOptions(engine, std::filesystem::path(audioPathOf(audio_path)), textOf(text), options_json,
                                  progress, user_data);
    });
}

char* sablon_align_samples(sablon_engine* engine, const float* samples, size_t count, const char* text,
                           const char* options_json, sablon_progress_callback progress, void* user_data) {
    return guarded([&] {
        return alignedWithOptions(engine, samplesOf(samples, count), textOf(text), options_json, progress, user_data);
    });
}

char* sablon_detect_language(sablon_engine* engine, const char* audio_path, float* probability) {
    return guarded([&] {
        // The engine is checked before the path here, the reverse of the transcribe functions.
        const auto detected = Sablon::DetectedLanguage::from(checked(engine).detectLanguage(audioPathOf(audio_path)));
        // Reached only after detection succeeded; if that throws, the caller's variable keeps its
        // old value.
        if (probability) *probability = detected.probability;
        return copied(detected.code);
    });
}

// Must not go through guarded(), which would clear the very message being asked for.
const char* sablon_last_error(void) { return lastError.c_str(); }

// Only for strings made by copied(); those from sablon_version() and sablon_last_error() were not
// allocated for the caller.
void sablon_free_string(char* text) { std::free(text); }

}  // extern "C"
