/*
 * Turns command-line flags into the engine's decoding options. Defining the flags binds them to
 * fields, parsing fills those fields, and the checks then look at combinations that no single
 * flag's validator can see. Resolving comes last, since a prompt or prefix needs the loaded
 * model's tokenizer. Some flags write straight into the options struct, while others go to fields
 * of their own, which resolving copies over. Those fields must therefore be read through the
 * resolved options and not from the struct.
 */
#include "tools/sablon/DecodingFlags.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "Sablon/Models/Constants.hpp"
#include "Sablon/Tokenizer/TextTokens.hpp"

namespace tools::sablon {

namespace {

// A validator returns an empty string for a value it accepts and the error message otherwise.
// Names pass as well as codes, because the text is stored as typed and converted only on
// resolving.
std::string checkLanguage(const std::string& text) {
    return text == autoLanguage || languageCode(text) ? std::string() : "unknown language \"" + text + "\"";
}

// NaN passes every range check (each comparison is false), so finiteness is checked on its own.
std::string checkFinite(const std::string& text) {
    try {
        // "nan" and "inf" parse without an error and are caught by isfinite. Text without a
        // number, or a number too large for a double, throws and falls through to the message.
        if (std::isfinite(std::stod(text))) return {};
    } catch (const std::exception&) {
    }
    return "\"" + text + "\" is not a finite number";
}
// Combined with & after the range checks below, so that a value must pass both.
const CLI::Validator finite(checkFinite, "FINITE");

std::string secondsText(float seconds) {
    // Clip times stay below 1e9, so the longest of them takes 14 characters, as in "999999936.00
    // s". snprintf would cut a longer text instead of overrunning the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// Runs on each time after the list is split at its commas.
std::string checkClipTimes(const std::string& text) {
    std::size_t end = 0;
    try {
        const float seconds = std::stof(text, &end);
        // The whole text must be used up: "12s" parses as 12 but ends at 2 of 3 characters and is
        // refused.
        if (end == text.size() && std::isfinite(seconds) && seconds >= 0 && seconds < 1e9f) return {};
    } catch (const std::exception&) {
    }
    return "clip times are seconds, not \"" + text + "\"";
}

}  // namespace

std::optional<std::string> languageCode(const std::string& codeOrName) {
    std::string lower = codeOrName;
    // The parameter is an unsigned char because tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (::Sablon::Constants::languageCodes().contains(lower)) return lower;
    // Codes are tried first, by lookup; a name needs this walk because the table leads from name
    // to code. "English" is lowered to "english" and gives "en".
    for (const auto& [name, code] : ::Sablon::Constants::languages()) {
        if (name == lower) return code;
    }
    return std::nullopt;
}

// The options keep references to this object's fields, so it must stay where it is until parsing
// is over. Call it once for a command, as the parser refuses a second flag of the same name.
void DecodingFlags::define(CLI::App& command, Use use) {
    // Must come before the flags are added, since capture_default_str copies the value into the
    // help text at that moment. Live use keeps the 1 and 1 of the field initialisers.
    if (use == Use::files) beamSize = bestOf = 5;
    command.add_option("--beam-size", beamSize, "sequences followed at temperature 0; 1 decodes greedily")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    // Live commands do not know these three flags, so the parser refuses them there and the fields
    // keep their defaults.
    if (use == Use::files) {
        command.add_option("--best-of", bestOf, "draws compared at a temperature above 0")
            ->check(CLI::Range(1, 100))
            ->capture_default_str();
        command.add_option("--patience", options.patience,
                           "beam search waits for beam size × this many finished sequences (default 1)")
            ->check(CLI::PositiveNumber & finite);
        command.add_option("--length-penalty", options.lengthPenalty,
                           "rank by log probability over ((5 + length) / 6)^this instead of over the length")
            ->check(finite);
    }
    auto* languageOption =
        command.add_option("--language", language,
                           "language code of the audio, e.g. en, or auto (the default): a multilingual model detects "
                           "it in the first 30 s")
            ->check(checkLanguage);
    // Nothing else has to act on this flag: with --language excluded, the language stays empty,
    // which already means detection.
    command.add_flag("--detect-language", detectLanguage, "the same as --language auto")->excludes(languageOption);
    command.add_flag("--language-per-segment", languagePerSegment,
                     "mixed languages: every 30-s window detects its own (kept when the model is sure of it, else "
                     "the one before goes on) and the JSON gives each segment's");
    command.add_option("--task", task, "transcribe, or translate into English")
        ->check(CLI::IsMember({"transcribe", "translate"}))
        ->capture_default_str();
    command.add_flag("--word-timestamps", options.wordTimestamps, "time every word");
    command.add_option("--temperature", options.temperature, "sampling temperature of the first attempt")
        ->check(CLI::Range(0.0f, 1.0f) & finite)
        ->capture_default_str();
    command.add_option("--temperature-increment", options.temperatureIncrementOnFallback,
                       "temperature added for each further attempt")
        ->check(CLI::Range(0.0f, 1.0f) & finite)
        ->capture_default_str();
    command.add_option("--temperature-fallback-count", options.temperatureFallbackCount,
                       "further attempts at a window that fails the thresholds")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    command.add_option("--sample-length", options.sampleLength, "most tokens decoded per window")
        ->check(CLI::Range(1, 224))
        ->capture_default_str();
    command.add_option("--top-k", options.topK, "tokens drawn among when the temperature is above 0")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    command.add_option("--seed", options.seed,
                       "repeat the draws above temperature 0: each window's attempt draws from a generator seeded "
                       "from this, the window and the attempt");
    command.add_flag("--without-timestamps", options.withoutTimestamps, "decode without timestamp tokens");
    // The name with the exclamation mark sets the field to false, so one field serves both
    // spellings.
    command.add_flag("--suppress-blank,!--no-suppress-blank", options.suppressBlank,
                     "never begin a window with a blank or its end (default: on)");
    // One use takes one comma-separated argument. Without allow_extra_args(false) a list option
    // would also swallow the arguments after it, such as a file name. The same holds for
    // --clip-timestamps.
    command.add_option("--suppress-tokens", options.supressTokens,
                       "token ids never to produce, comma-separated; -1 stands for the symbols that caption sounds "
                       "rather than speech, such as [ and ( (default: -1)")
        ->delimiter(',')
        ->allow_extra_args(false);
    // Has no captured default because it may stay empty, and resolving passes that emptiness on to
    // the engine.
    command.add_option("--max-initial-timestamp", maxInitialTimestamp, "latest first timestamp of a window, seconds")
        ->check(CLI::Range(0.0f, 30.0f) & finite);
    // This and the next three thresholds are optional in the engine's struct. They are bound to
    // plain floats that start from its defaults, so that the help can show a number, and resolving
    // copies them back.
    command.add_option("--compression-ratio-threshold", compressionRatioThreshold,
                       "retry a window whose text compresses better than this")
        ->check(finite)
        ->capture_default_str();
    command.add_option("--logprob-threshold", logProbThreshold,
                       "retry a window whose average log probability is below this")
        ->check(finite)
        ->capture_default_str();
    command.add_option("--first-token-logprob-threshold", firstTokenLogProbThreshold,
                       "retry a window whose first token's log probability is below this")
        ->check(finite)
        ->capture_default_str();
    command.add_option("--no-speech-threshold", noSpeechThreshold, "a window more likely silent than this is skipped")
        ->check(finite)
        ->capture_default_str();
    command.add_option("--hallucination-silence-threshold", options.hallucinationSilenceThreshold,
                       "with --word-timestamps: drop text taken for made up that this many seconds of silence "
                       "surround, and skip the silence")
        ->check(CLI::NonNegativeNumber & finite);
    command.add_option("--prompt", prompt, "text that came before the audio, to steer spelling and style");
    command.add_flag("--condition-on-previous-text,!--no-condition-on-previous-text", conditionOnPreviousText,
                     "prompt each window with the text before it, until a window needs a temperature above 0.5 "
                     "(default: off)");
    command.add_option("--prefix", prefix, "text the transcript is forced to begin with");
    command.add_option("--clip-timestamps", options.clipTimestamps,
                       "start,end,... seconds of the ranges to transcribe, in order; an odd last one runs to the end")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->check(checkClipTimes);
    command.add_option("--chunking", chunking, "none, or vad: cut long audio at pauses and transcribe the pieces independently")
        ->check(CLI::IsMember({"none", "vad"}))
        ->capture_default_str();
    // Pieces are transcribed one after another, each on every thread, so reading further ahead only
    // holds more of them.
    options.concurrentWorkerCount = 1;
    // Added after the assignment above, so the help shows 1 rather than the engine's own default.
    command.add_option("--workers", options.concurrentWorkerCount,
                       "pieces cut ahead and transcribed as one batch with --chunking vad")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    command.add_flag("--prefill-cache", options.usePrefillCache,
                     "take the prompt's cache from the prefill model (faster, approximate)");
    command.add_flag("--whole-audio-log-mel", wholeAudioLogMel,
                     "the reference's log-mel: every window clamped at the loudest of the whole audio and zero "
                     "after it, rather than each its own (one more pass over the audio)");
}

// Times alternate between start and end, so an odd index is an end. "0,10,10,20" passes, since
// ranges may touch. "5,5" fails as an empty range, and "0,10,5" fails because the second range
// starts before the first one ended. No times or a single one pass without a comparison.
void DecodingFlags::requireOrderedClips() const {
    const auto& times = options.clipTimestamps;
    for (std::size_t index = 1; index < times.size(); ++index) {
        // A range ends after it starts; the next one starts where it ended or later.
        const bool ends = index % 2 == 1;
        if (ends ? times[index] <= times[index - 1] : times[index] < times[index - 1]) {
            throw CLI::ValidationError("--clip-timestamps", "the range " + secondsText(times[index - 1]) + " to " +
                                                                secondsText(times[index]) + " runs backwards");
        }
    }
}

// Looks at the starts only, at even indices. For 30 s of audio, "10,40" passes although its end
// lies beyond the audio, while "30" fails because nothing is left to transcribe. It needs the
// audio's length, so it cannot run during parsing.
void DecodingFlags::requireClipsWithin(double audioSeconds) const {
    const auto& times = options.clipTimestamps;
    for (std::size_t index = 0; index < times.size(); index += 2) {
        if (times[index] >= audioSeconds) {
            throw CLI::ValidationError("--clip-timestamps", "the range from " + secondsText(times[index]) +
                                                                " starts after the audio ends (" +
                                                                secondsText(static_cast<float>(audioSeconds)) + ")");
        }
    }
}

void DecodingFlags::requireSearchSettings() const {
    // The beam flags write to fields of their own, so a copy of the options receives them before
    // the engine's check sees the combination.
    auto searched = options;
    searched.beamSize = beamSize;
    searched.bestOf = bestOf;
    try {
        searched.checkSearchSettings();
    } catch (const std::exception& error) {
        // The engine's error does not name a flag, so it is put down to --patience when that was
        // given and to --length-penalty otherwise.
        throw CLI::ValidationError(options.patience ? "--patience" : "--length-penalty", error.what());
    }
}

::Sablon::DecodingOptions DecodingFlags::resolve(const ::Sablon::WhisperTokenizer& tokenizer) const {
    // Works on a copy, so the flags stay as parsed and can be resolved again.
    auto resolved = options;
    // Without a language the front end detects one for the whole audio (Sablon::chooseLanguage).
    resolved.language = language ? languageCode(*language) : std::nullopt;
    // The validators let through only two words for the task and two for chunking, so the other
    // branch here and below stands for exactly one value.
    resolved.task = task == "translate" ? ::Sablon::DecodingTask::translate : ::Sablon::DecodingTask::transcribe;
    resolved.chunkingStrategy = chunking == "vad" ? ::Sablon::ChunkingStrategy::vad : ::Sablon::ChunkingStrategy::none;
    resolved.compressionRatioThreshold = compressionRatioThreshold;
    resolved.logProbThreshold = logProbThreshold;
    resolved.firstTokenLogProbThreshold = firstTokenLogProbThreshold;
    resolved.noSpeechThreshold = noSpeechThreshold;
    resolved.maxInitialTimestamp = maxInitialTimestamp;
    resolved.beamSize = beamSize;
    resolved.conditionOnPreviousText = conditionOnPreviousText;
    // Written only when asked for, so that without the flag the engine's default stands. The
    // confidence below is treated the same way.
    if (wholeAudioLogMel) resolved.wholeAudioLogMel = true;
    if (languagePerSegment) resolved.segmentLanguageConfidence = ::Sablon::Constants::languageConfidence;
    resolved.bestOf = bestOf;
    // Tests whether the flag was given, not whether its text is empty.
    if (prompt) resolved.promptTokens = ::Sablon::textTokens(tokenizer, *prompt);
    if (prefix) resolved.prefixTokens = ::Sablon::textTokens(tokenizer, *prefix);
    return resolved;
}

}  // namespace tools::sablon
