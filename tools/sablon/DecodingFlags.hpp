#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/Tokenizer/WhisperTokenizer.hpp"

namespace tools::sablon {

// The decoding options a user sets on the command line, with the engine's defaults.
struct DecodingFlags {
    ::Sablon::DecodingOptions options;
    std::optional<std::string> language;
    // --detect-language: only there to exclude --language.
    bool detectLanguage = false;
    bool languagePerSegment = false;
    std::string task = "transcribe";
    std::string chunking = "none";
    std::optional<std::string> prompt;
    std::optional<std::string> prefix;
    float compressionRatioThreshold = *options.compressionRatioThreshold;
    float logProbThreshold = *options.logProbThreshold;
    float firstTokenLogProbThreshold = *options.firstTokenLogProbThreshold;
    float noSpeechThreshold = *options.noSpeechThreshold;
    std::optional<float> maxInitialTimestamp;
    bool conditionOnPreviousText = false;
    bool wholeAudioLogMel = false;
    std::int64_t beamSize = 1;
    std::int64_t bestOf = 1;

    // Files are decoded as the other Whisper command lines do, with a beam of 5 and the best of 5
    // draws; live audio greedily, for latency.
    enum class Use { files, live };

    void define(CLI::App& command, Use use = Use::files);
    // Throw CLI::ValidationError for clip ranges that run backwards, or that start at or after the
    // end of audio of this length.
    void requireOrderedClips() const;
    void requireClipsWithin(double audioSeconds) const;
    // Throws CLI::ValidationError for search settings the engine would refuse (a patience that waits for
    // no finished sequence), before any model is loaded.
    void requireSearchSettings() const;
    // The options, with the prompt and prefix texts encoded by the model's tokenizer.
    ::Sablon::DecodingOptions resolve(const ::Sablon::WhisperTokenizer& tokenizer) const;
};

// The --language value that leaves the language to detection, as no --language does.
inline constexpr std::string_view autoLanguage = "auto";

// A language code ("en") or English name ("english") as its code; nothing for neither.
std::optional<std::string> languageCode(const std::string& codeOrName);

}  // namespace tools::sablon
