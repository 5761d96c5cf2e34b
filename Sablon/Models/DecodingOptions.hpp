#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Sablon/Models/ChunkingStrategy.hpp"
#include "Sablon/Models/Coding/JSONCoding.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/Models/DecodingTask.hpp"

namespace Sablon {

// A sample range [start, end) of the audio to transcribe.
struct SeekClip {
    std::int64_t start = 0;
    std::int64_t end = 0;

    friend bool operator==(const SeekClip&, const SeekClip&) = default;
};

// Every setting of one transcription, passed by value to each stage.
struct DecodingOptions {
    // The constructor's parameters, in field order; name the ones you change:
    // DecodingOptions({.usePrefillPrompt = false, .wordTimestamps = true}).
    struct Parameters {
        bool verbose = false;
        DecodingTask task = DecodingTask::transcribe;
        std::optional<std::string> language{};
        float temperature = 0.0f;
        float temperatureIncrementOnFallback = 0.2f;
        std::int64_t temperatureFallbackCount = 5;
        std::int64_t sampleLength = Constants::maxTokenContext;
        std::int64_t topK = 5;
        bool usePrefillPrompt = true;
        // The prefill model's cache is computed without the audio: faster, and it changes the text.
        bool usePrefillCache = false;
        // Absent: detect exactly when the prompt is not prefilled.
        std::optional<bool> detectLanguage{};
        bool skipSpecialTokens = false;
        bool withoutTimestamps = false;
        bool wordTimestamps = false;
        std::optional<float> maxInitialTimestamp{};
        std::optional<std::int64_t> maxWindowSeek{};
        std::vector<float> clipTimestamps{};
        float windowClipTime = 1.0f;
        std::optional<std::vector<std::int64_t>> promptTokens{};
        std::optional<std::vector<std::int64_t>> prefixTokens{};
        bool suppressBlank = true;
        // Absent: [nonSpeechTokensMarker], the published default.
        std::optional<std::vector<std::int64_t>> supressTokens{};
        std::optional<float> compressionRatioThreshold = 2.4f;
        std::optional<float> logProbThreshold = -1.0f;
        std::optional<float> firstTokenLogProbThreshold = -1.5f;
        std::optional<float> noSpeechThreshold = 0.6f;
        std::optional<std::int64_t> concurrentWorkerCount{};
        std::optional<ChunkingStrategy> chunkingStrategy{};
        // Absent or 1: one sequence. Above 1 at temperature 0: beam search over that many sequences.
        std::optional<std::int64_t> beamSize{};
        // Absent or 1: one sequence. Above 1 at a positive temperature: the best of that many draws.
        std::optional<std::int64_t> bestOf{};
        // Absent: 1. Beam search stops after beamSize × patience finished sequences.
        std::optional<float> patience{};
        // Absent: a sequence's summed log probability is divided by its length; present, by
        // ((5 + length) / 6) ^ lengthPenalty.
        std::optional<float> lengthPenalty{};
        // Absent: off. Each window is prompted with the text of the windows before it (after
        // `promptTokens`), until a window needs a temperature above 0.5.
        std::optional<bool> conditionOnPreviousText{};
        // Seconds; with word timestamps, text taken for made up that this much silence surrounds is
        // dropped and the silence skipped. Absent: off.
        std::optional<float> hallucinationSilenceThreshold{};
        // Absent: one language for the whole run. Present, on a multilingual model: every window detects
        // its own language and keeps it when the model gives it at least this probability, else goes on
        // in the language before; each segment then says its language.
        std::optional<float> segmentLanguageConfidence{};
        // Absent: every draw at a temperature above 0 comes from the system's generator. Present: a
        // window's attempt draws from a generator seeded from (seed, window, attempt), so a run repeats.
        std::optional<std::int64_t> seed{};
        // Absent: off, each window's log-mel is its own (clamped at its own loudest, the log-mel of
        // silence after the audio). On: the reference's log-mel of the whole audio (clamped at the
        // loudest of the whole, zero after the audio), at the cost of one more pass over it.
        std::optional<bool> wholeAudioLogMel{};
    };

    static constexpr std::int64_t defaultConcurrentWorkerCount = 16;
    // In `supressTokens`: the symbols and bracketed tags that caption sounds ("[", " (", "♪"), as the
    // tokenizer encodes them.
    static constexpr std::int64_t nonSpeechTokensMarker = -1;

    DecodingOptions() : DecodingOptions(Parameters{}) {}
    explicit DecodingOptions(const Parameters& parameters);

    // Sample ranges to transcribe for audio of contentFrames samples: clip times in pairs, an odd
    // last one running to the end. Throws ZovozazOrezi (transcriptionFailed) when a clip time is not
    // finite or lies 2^62 samples or more from the start, or when the clips' lengths sum beyond a
    // 64-bit count.
    std::vector<SeekClip> prepareSeekClips(std::int64_t contentFrames) const;
    // windowClipTime in samples, truncated; throws ZovozazOrezi (transcriptionFailed) under the same
    // rules as a clip time.
    std::int64_t windowClipSamples() const;

    // Sequences searched at once: the beam size at temperature 0, the number of draws above it.
    std::int64_t beamCount() const { return beamSize.value_or(1); }
    std::int64_t drawCount() const { return bestOf.value_or(1); }
    float beamPatience() const { return patience.value_or(1.0f); }
    // Off by default: on the speech set's 606-s recording, windows prompted with the text before them
    // (its timestamps included) did worse but for tiny's beam search (greedy: tiny 7.8 % against 2.5 %
    // unprompted, a window after a long pause made up whole; base 3.0 against 1.6; beam 5: tiny 2.0
    // against 2.3, base 1.8 against 1.2).
    bool conditionsOnPreviousText() const { return conditionOnPreviousText.value_or(false); }
    // Throws ZovozazOrezi (transcriptionFailed) for a beam size or best-of below 1, a patience that is
    // not a positive finite number or leaves no finished sequence to wait for, or a length penalty that
    // is not finite; and for a beam size above `vocabularySize` when that is given.
    void checkSearchSettings(std::optional<std::int64_t> vocabularySize = std::nullopt) const;

    friend bool operator==(const DecodingOptions&, const DecodingOptions&) = default;

    bool verbose;
    DecodingTask task;
    std::optional<std::string> language;
    float temperature;
    float temperatureIncrementOnFallback;
    std::int64_t temperatureFallbackCount;
    std::int64_t sampleLength;
    std::int64_t topK;
    bool usePrefillPrompt;
    bool usePrefillCache;
    bool detectLanguage;
    bool skipSpecialTokens;
    bool withoutTimestamps;
    bool wordTimestamps;
    std::optional<float> maxInitialTimestamp;
    std::optional<std::int64_t> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime;
    std::optional<std::vector<std::int64_t>> promptTokens;
    std::optional<std::vector<std::int64_t>> prefixTokens;
    bool suppressBlank;
    std::vector<std::int64_t> supressTokens;
    std::optional<float> compressionRatioThreshold;
    std::optional<float> logProbThreshold;
    std::optional<float> firstTokenLogProbThreshold;
    std::optional<float> noSpeechThreshold;
    std::int64_t concurrentWorkerCount;
    std::optional<ChunkingStrategy> chunkingStrategy;
    std::optional<std::int64_t> beamSize;
    std::optional<std::int64_t> bestOf;
    std::optional<float> patience;
    std::optional<float> lengthPenalty;
    std::optional<bool> conditionOnPreviousText;
    std::optional<float> hallucinationSilenceThreshold;
    std::optional<float> segmentLanguageConfidence;
    std::optional<std::int64_t> seed;
    std::optional<bool> wholeAudioLogMel;
};

namespace Coding {

// Keys are the field names in field order; absent optionals are left out. Decoding takes the
// values as written: the constructor's substitutions do not apply.
template <>
struct Codec<DecodingOptions> {
    static Json encode(const DecodingOptions& options);
    static DecodingOptions decode(const Json& json, const std::string& codingPath);
};

}  // namespace Coding
}  // namespace Sablon
