// The C interface of sablon.h over the facade: exceptions become NULL results and a per-thread message.
#include "Sablon/CApi/sablon.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>

#include "Sablon/Models/Coding/JSONCoding.hpp"
#include "Sablon/ResultUtilities/SpokenText.hpp"
#include "Sablon/ResultUtilities/TranscriptionUtilities.hpp"
// Last: inside the namespace the class name hides the namespace name.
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

Sablon::DecodingOptions optionsFor(const char* language) {
    Sablon::DecodingOptions options;
    // The prefill model's cache is approximate; the forced prompt is exact.
    options.usePrefillCache = false;
    if (language) options.language = std::string(language);
    return options;
}

char* resultJson(const Sablon::Sablon::Results& results) {
    const auto spoken = Sablon::TranscriptionUtilities::spokenResult(*Sablon::combinedResult(results));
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
        return resultJson(checked(engine).engine->transcribe(std::filesystem::path(audio_path), optionsFor(language)));
    });
}

char* sablon_transcribe_samples(sablon_engine* engine, const float* samples, size_t count, const char* language) {
    return guarded([&] {
        if (!samples && count > 0) throw std::invalid_argument("no samples");
        return resultJson(checked(engine).engine->transcribe(std::span<const float>(samples, count), optionsFor(language)));
    });
}

char* sablon_detect_language(sablon_engine* engine, const char* audio_path, float* probability) {
    return guarded([&] {
        if (!audio_path) throw std::invalid_argument("no audio path");
        const auto [language, probabilities] = checked(engine).engine->detectLanguage(audio_path);
        if (probability) {
            const auto found = probabilities.find(language);
            *probability = found == probabilities.end() ? 0.0f : std::exp(found->second);
        }
        return copied(language);
    });
}

const char* sablon_last_error(void) { return lastError.c_str(); }

void sablon_free_string(char* text) { std::free(text); }

}  // extern "C"
