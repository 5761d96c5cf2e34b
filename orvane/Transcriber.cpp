/*
 * Loads one speech model with settings taken from the arguments and turns audio samples into
 * cleaned text. The constructor builds the engine and the decoding options; each transcription
 * then reuses both, joins the pieces the engine returns and runs the cleaning patterns over the
 * result. Listing the languages asks the loaded model and its tokenizer, so it needs a constructed
 * object, while cleaning and the two option builders are static.
 */
#include "orvane/Transcriber.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "Sablon/Models/Constants.hpp"
#include "Sablon/ResultUtilities/SpokenText.hpp"
#include "orvane/LanguageChoice.hpp"

namespace orvane {
namespace {

// Compiled once; each pattern's matches become one space, in this order.
const std::array<std::unique_ptr<icu::RegexPattern>, 4>& cleaningPatterns() {
    static const auto patterns = [] {
        std::array<std::unique_ptr<icu::RegexPattern>, 4> compiled;
        // White space must come last, because the other three leave spaces behind: "Hi [noise]
        // there" first becomes "Hi", three spaces and "there", and only the last pattern makes
        // that one space.
        const char* sources[] = {R"(\[[^\]]*\])", R"(\([^\)]*\))", R"(<\|[^|]*\|>)", R"(\s+)"};
        for (std::size_t index = 0; index < compiled.size(); ++index) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            compiled[index].reset(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(sources[index]), parseError, status));
        }
        return compiled;
    }();
    return patterns;
}

// The user's caches folder: $XDG_CACHE_HOME when it is absolute, else ~/.cache.
std::filesystem::path cachesFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && std::filesystem::path(cache).is_absolute()) {
        return cache;
    }
    const char* home = std::getenv("HOME");
    // With HOME unset as well, this is the relative path ".cache", under the working directory.
    return std::filesystem::path(home ? home : "") / ".cache";
}

}  // namespace

Sablon::SablonConfig Transcriber::configuration(const Arguments& arguments) {
    // A final waits for the encoder's whole window: the measured default's bfloat16 products, where the
    // processor has them, take well under half the time of single precision.
    const auto compute = arguments.fullPrecision ? Sablon::ModelComputeOptions() : Sablon::ModelComputeOptions::measuredDefault();
    return {.modelFolder = arguments.modelFolder,
            .tokenizerFolder = arguments.tokenizerFolder ? std::filesystem::path(*arguments.tokenizerFolder)
                                                         : cachesFolder() / "orvane-tokenizers",
            .computeOptions = compute,
            .verbose = false,
            .logLevel = FendralCore::Logging::LogLevel::error,
            .prewarm = false,
            .load = true,
            .download = false,
            .useBackgroundDownloadSession = false};
}

Sablon::DecodingOptions Transcriber::decodingOptions(const Arguments& arguments) {
    const auto language = languageCode(arguments.language);
    // Detection is on exactly when there is no language code to pass. A beam size of 5 goes
    // through as 5; 1 or less becomes no value.
    return Sablon::DecodingOptions({.language = language,
                                    .detectLanguage = !language.has_value(),
                                    .skipSpecialTokens = true,
                                    .withoutTimestamps = true,
                                    .beamSize = arguments.beamSize > 1 ? std::optional(arguments.beamSize) : std::nullopt});
}

Transcriber::Transcriber(const Arguments& arguments)
    : whisper_(std::make_unique<Sablon::Sablon>(configuration(arguments))), options_(decodingOptions(arguments)) {}

std::set<std::string> Transcriber::modelLanguages() const {
    if (!Sablon::isMultilingual(whisper_->modelVariant())) return {std::string(Sablon::Constants::defaultLanguageCode)};
    std::set<std::string> known;
    for (const auto& code : Sablon::Constants::languageCodes()) {
        // A code counts only when the tokenizer has an id for its special token, so the set
        // follows the loaded model and not the full table.
        if (whisper_->tokenizer()->convertTokenToId("<|" + code + "|>")) known.insert(code);
    }
    return known;
}

std::string Transcriber::transcribe(std::span<const float> samples) {
    std::string joined;
    for (const auto& result : whisper_->transcribe(samples, options_)) {
        // No space goes in front of the first text; doubled spaces from an empty later piece are
        // collapsed by clean().
        if (!joined.empty()) joined += ' ';
        joined += Sablon::TranscriptionUtilities::spokenText(*result);
    }
    return clean(joined);
}

std::string Transcriber::clean(std::string_view text) {
    icu::UnicodeString current = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (const auto& pattern : cleaningPatterns()) {
        UErrorCode status = U_ZERO_ERROR;
        // The matcher refers to `current` without copying it, so each pattern needs a new one over
        // the text the previous pattern left.
        const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(current, status));
        if (U_FAILURE(status)) continue;
        current = matcher->replaceAll(icu::UnicodeString(u" "), status);
    }
    // A remark at either end has become a space by now: "[music] Hello" is " Hello" here. Text
    // made only of remarks ends up empty.
    current.trim();
    std::string cleaned;
    current.toUTF8String(cleaned);
    return cleaned;
}

}  // namespace orvane
