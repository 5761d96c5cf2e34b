// The C interface of sablon.h over the facade: exceptions become NULL results and a per-thread message.
#include "Sablon/CApi/sablon.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "Sablon/Models/Coding/JSONCoding.hpp"
#include "Sablon/ResultUtilities/SpokenText.hpp"
#include "Sablon/ResultUtilities/TranscriptionUtilities.hpp"
// Last: inside the namespace the class name hides the namespace name.
#include "Sablon/Facade/LanguageChoice.hpp"
#include "Sablon/Facade/Sablon.hpp"

struct sablon_engine {
    std::unique_ptr<Sablon::Sablon> engine;
};

namespace {

thread_local std::string lastError;

// Runs the call; on an exception keeps its message and returns `failed`.
template <typename Call, typename Result = std::invoke_result_t<Call>>
Result guarded(Call&& call, Result failed = {}) {
    lastError.clear();
    try {
        return call();
    } catch (const std::exception& error) {
        lastError = error.what();
    } catch (...) {
        lastError = "unknown error";
    }
    return failed;
}

char* copied(const std::string& text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

sablon_engine& checked(sablon_engine* engine) {
    if (!engine) throw std::invalid_argument("no engine");
    return *engine;
}

// Options for a language code; NULL or "auto" leaves it to be detected.
Sablon::DecodingOptions optionsFor(const Sablon::Sablon& engine, const char* language) {
    Sablon::DecodingOptions options;
    // The prefill model's cache is approximate; the forced prompt is exact.
    options.usePrefillCache = false;
    if (language && std::string_view(language) != "auto") options.language = std::string(language);
    Sablon::requireLanguageSupport(engine, options);
    return options;
}

char* resultJson(const Sablon::Sablon::Results& results, const std::optional<Sablon::DetectedLanguage>& detected) {
    auto spoken = Sablon::TranscriptionUtilities::spokenResult(*Sablon::combinedResult(results));
    if (detected) spoken.setLanguageProbability(detected->probability);
    return copied(Sablon::Coding::encode(spoken).dump());
}

}  // namespace

extern "C" {

sablon_engine* sablon_create(const char* model_folder, const char* tokenizer_folder) {
    return guarded([&] {
        if (!model_folder) throw std::invalid_argument("no model folder");
        Sablon::SablonConfig config{.modelFolder = std::string(model_folder),
                                    .tokenizerFolder = tokenizer_folder
                                                           ? std::optional<std::filesystem::path>(tokenizer_folder)
                                                           : std::optional<std::filesystem::path>(model_folder),
                                    .verbose = false,
                                    .load = true,
                                    .download = false};
        // The caller owns the engine until sablon_destroy.
        return std::make_unique<sablon_engine>(sablon_engine{std::make_unique<Sablon::Sablon>(config)}).release();
    });
}

void sablon_destroy(sablon_engine* engine) { std::unique_ptr<sablon_engine> released(engine); }

char* sablon_transcribe_file(sablon_engine* engine, const char* audio_path, const char* language) {
    return guarded([&] {
        if (!audio_path) throw std::invalid_argument("no audio path");
        auto& sablon = *checked(engine).engine;
        auto options = optionsFor(sablon, language);
        const auto detected = Sablon::chooseLanguage(sablon, std::filesystem::path(audio_path), options);
        return resultJson(sablon.transcribe(std::filesystem::path(audio_path), options), detected);
    });
}

char* sablon_transcribe_samples(sablon_engine* engine, const float* samples, size_t count, const char* language) {
    return guarded([&] {
        if (!samples && count > 0) throw std::invalid_argument("no samples");
        auto& sablon = *checked(engine).engine;
        const std::span<const float> audio(samples, count);
        auto options = optionsFor(sablon, language);
        const auto detected = Sablon::chooseLanguage(sablon, audio, options);
        return resultJson(sablon.transcribe(audio, options), detected);
    });
}

char* sablon_detect_language(sablon_engine* engine, const char* audio_path, float* probability) {
    return guarded([&] {
        if (!audio_path) throw std::invalid_argument("no audio path");
        const auto detected = Sablon::DetectedLanguage::from(checked(engine).engine->detectLanguage(audio_path));
        if (probability) *probability = detected.probability;
        return copied(detected.code);
    });
}

const char* sablon_last_error(void) { return lastError.c_str(); }

void sablon_free_string(char* text) { std::free(text); }

}  // extern "C"
