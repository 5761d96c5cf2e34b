/*
 * Fills in the settings of a transcription from the constructor's parameters, then checks and
 * converts the ones that cannot be used raw. Clip times and the window clip time turn from seconds
 * into sample positions and counts, and the search settings are range-checked; a value that fails
 * throws transcriptionFailed. The constructor validates nothing, so a bad setting surfaces only
 * when the method that checks it is called. One table of fields drives both directions of the JSON
 * form.
 */
#include "Sablon/Models/DecodingOptions.hpp"

#include <cmath>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/Models/Coding/FieldCoding.hpp"
#include "Sablon/Models/NumberText.hpp"

namespace Sablon {

namespace {

// Sample positions and lengths stay below 2^62 in magnitude, so that the window loop's differences of
// two of them cannot overflow. That is still some nine million years of audio.
constexpr float sampleLimit = 4611686018427387904.0f;  // 2^62

// NaN and infinities fail the first test. The limit is exactly representable as a float and is
// excluded, so whatever passes fits a 64-bit integer with room to spare.
bool isUsableSampleCount(float samples) { return std::isfinite(samples) && std::fabs(samples) < sampleLimit; }

// Rounds half away from zero; rejects what has no usable sample position.
std::int64_t samplePosition(float seconds) {
    // 1.5 s gives 24000, and a time worth half a sample gives 1. Negative times pass as well: -1 s
    // gives -16000.
    const float position = std::round(seconds * static_cast<float>(Constants::sampleRate));
    // This must come before the cast, because converting a non-finite or out-of-range float to an
    // integer is undefined behaviour.
    if (!isUsableSampleCount(position)) {
        throw FendralCore::ZovozazOrezi::transcriptionFailed("Clip timestamp " + shortestDecimal(seconds) +
                                                             " is not a usable time in seconds");
    }
    return static_cast<std::int64_t>(position);
}

// The progress total is the clips' summed length; it must be countable.
void checkSummedLength(const std::vector<SeekClip>& clips) {
    std::int64_t total = 0;
    for (const auto& clip : clips) {
        // Two clip times differ by less than 2^63, so one such length fits, but a sum of them may
        // not: two clips of nearly 2^62 samples still fit, and a third overflows.
        if (__builtin_add_overflow(total, clip.end - clip.start, &total)) {
            throw FendralCore::ZovozazOrezi::transcriptionFailed("Clip timestamps span more samples than can be counted");
        }
    }
}

}  // namespace

// Three settings lose their optional here. With detectLanguage absent, usePrefillPrompt = false
// turns detection on, while an explicit false stays false. An explicitly empty supressTokens list
// stays empty and does not get the marker.
DecodingOptions::DecodingOptions(const Parameters& parameters)
    : verbose(parameters.verbose),
      task(parameters.task),
      language(parameters.language),
      temperature(parameters.temperature),
      temperatureIncrementOnFallback(parameters.temperatureIncrementOnFallback),
      temperatureFallbackCount(parameters.temperatureFallbackCount),
      sampleLength(parameters.sampleLength),
      topK(parameters.topK),
      usePrefillPrompt(parameters.usePrefillPrompt),
      usePrefillCache(parameters.usePrefillCache),
      detectLanguage(parameters.detectLanguage.value_or(!parameters.usePrefillPrompt)),
      skipSpecialTokens(parameters.skipSpecialTokens),
      withoutTimestamps(parameters.withoutTimestamps),
      wordTimestamps(parameters.wordTimestamps),
      maxInitialTimestamp(parameters.maxInitialTimestamp),
      maxWindowSeek(parameters.maxWindowSeek),
      clipTimestamps(parameters.clipTimestamps),
      windowClipTime(parameters.windowClipTime),
      promptTokens(parameters.promptTokens),
      prefixTokens(parameters.prefixTokens),
      suppressBlank(parameters.suppressBlank),
      supressTokens(parameters.supressTokens.value_or(std::vector<std::int64_t>{nonSpeechTokensMarker})),
      compressionRatioThreshold(parameters.compressionRatioThreshold),
      logProbThreshold(parameters.logProbThreshold),
      firstTokenLogProbThreshold(parameters.firstTokenLogProbThreshold),
      noSpeechThreshold(parameters.noSpeechThreshold),
      concurrentWorkerCount(parameters.concurrentWorkerCount.value_or(defaultConcurrentWorkerCount)),
      chunkingStrategy(parameters.chunkingStrategy),
      beamSize(parameters.beamSize),
      bestOf(parameters.bestOf),
      patience(parameters.patience),
      lengthPenalty(parameters.lengthPenalty),
      conditionOnPreviousText(parameters.conditionOnPreviousText),
      hallucinationSilenceThreshold(parameters.hallucinationSilenceThreshold),
      segmentLanguageConfidence(parameters.segmentLanguageConfidence),
      seed(parameters.seed),
      wholeAudioLogMel(parameters.wholeAudioLogMel) {}

// The times are paired in the order given, neither sorted nor clamped to contentFrames. For
// example, {1, 2, 5} yields [16000, 32000) and [80000, contentFrames), and an empty list yields
// the whole audio, [0, contentFrames).
std::vector<SeekClip> DecodingOptions::prepareSeekClips(std::int64_t contentFrames) const {
    std::vector<std::int64_t> positions;
    // Room for the two positions that an empty list gains below.
    positions.reserve(clipTimestamps.size() + 2);
    for (const float seconds : clipTimestamps) positions.push_back(samplePosition(seconds));
    // The order of these two steps matters: an empty list becomes {0}, whose odd size then makes
    // the next line add the end. Swapped, the lone 0 would have no partner and the loop would read
    // past the vector.
    if (positions.empty()) positions.push_back(0);
    if (positions.size() % 2 == 1) positions.push_back(contentFrames);

    std::vector<SeekClip> clips;
    clips.reserve(positions.size() / 2);
    // The size is even by now, so index + 1 is always valid.
    for (std::size_t index = 0; index < positions.size(); index += 2) {
        clips.push_back({positions[index], positions[index + 1]});
    }
    checkSummedLength(clips);
    return clips;
}

// Unlike a clip time, this is not rounded: a time worth 1.5 samples gives 1 here but 2 as a clip
// position. The default of 1 s gives 16000.
std::int64_t DecodingOptions::windowClipSamples() const {
    const float samples = windowClipTime * static_cast<float>(Constants::sampleRate);
    if (!isUsableSampleCount(samples)) {
        throw FendralCore::ZovozazOrezi::transcriptionFailed("Window clip time " + shortestDecimal(windowClipTime) +
                                                             " is not a usable time in seconds");
    }
    return static_cast<std::int64_t>(samples);
}

// Absent settings skip their own checks. Beam size and patience are each checked alone before
// their product is, so the product is formed from valid factors.
void DecodingOptions::checkSearchSettings(std::optional<std::int64_t> vocabularySize) const {
    using FendralCore::ZovozazOrezi;
    if (beamSize && *beamSize < 1) {
        throw ZovozazOrezi::transcriptionFailed("Beam size " + std::to_string(*beamSize) + " is not a positive count");
    }
    if (bestOf && *bestOf < 1) {
        throw ZovozazOrezi::transcriptionFailed("Best-of " + std::to_string(*bestOf) + " is not a positive count");
    }
    // Infinity would pass the comparison with zero, so isfinite is what keeps it out.
    if (patience && !(std::isfinite(*patience) && *patience > 0.0f)) {
        throw ZovozazOrezi::transcriptionFailed("Patience " + shortestDecimal(*patience) +
                                                " is not a positive finite number");
    }
    // Beam search waits for beamSize × patience finished sequences, truncated: at least one.
    if (beamCount() > 1 && static_cast<float>(beamCount()) * beamPatience() < 1.0f) {
        // Beam size 2 with patience 0.4 gives 0.8 and ends here, while patience 0.5 gives exactly
        // 1 and passes. A single beam skips this test whatever its patience.
        throw ZovozazOrezi::transcriptionFailed("Patience " + shortestDecimal(beamPatience()) + " with beam size " +
                                                std::to_string(beamCount()) + " waits for no finished sequence");
    }
    // Zero and negative penalties are accepted. Zero makes the divisor 1, which leaves the summed
    // log probability as it is.
    if (lengthPenalty && !std::isfinite(*lengthPenalty)) {
        throw ZovozazOrezi::transcriptionFailed("Length penalty " + shortestDecimal(*lengthPenalty) +
                                                " is not a finite number");
    }
    // beamCount() stands in 1 for an absent beam size, so a vocabulary of 0 is rejected even when
    // no beam size was set.
    if (vocabularySize && beamCount() > *vocabularySize) {
        throw ZovozazOrezi::transcriptionFailed("Beam size " + std::to_string(beamCount()) +
                                                " is larger than the vocabulary of " +
                                                std::to_string(*vocabularySize) + " tokens");
    }
}

namespace Coding {

namespace {

// The keys are literals, independent of the member names: renaming a member leaves the JSON
// unchanged, but changing a key, even its spelling, stops existing JSON from matching. A new
// setting needs an entry here besides its constructor line, or it is lost on a round trip.
const auto fields = std::make_tuple(
    field("verbose", &DecodingOptions::verbose),
    field("task", &DecodingOptions::task),
    field("language", &DecodingOptions::language),
    field("temperature", &DecodingOptions::temperature),
    field("temperatureIncrementOnFallback", &DecodingOptions::temperatureIncrementOnFallback),
    field("temperatureFallbackCount", &DecodingOptions::temperatureFallbackCount),
    field("sampleLength", &DecodingOptions::sampleLength),
    field("topK", &DecodingOptions::topK),
    field("usePrefillPrompt", &DecodingOptions::usePrefillPrompt),
    field("usePrefillCache", &DecodingOptions::usePrefillCache),
    field("detectLanguage", &DecodingOptions::detectLanguage),
    field("skipSpecialTokens", &DecodingOptions::skipSpecialTokens),
    field("withoutTimestamps", &DecodingOptions::withoutTimestamps),
    field("wordTimestamps", &DecodingOptions::wordTimestamps),
    field("maxInitialTimestamp", &DecodingOptions::maxInitialTimestamp),
    field("maxWindowSeek", &DecodingOptions::maxWindowSeek),
    field("clipTimestamps", &DecodingOptions::clipTimestamps),
    field("windowClipTime", &DecodingOptions::windowClipTime),
    field("promptTokens", &DecodingOptions::promptTokens),
    field("prefixTokens", &DecodingOptions::prefixTokens),
    field("suppressBlank", &DecodingOptions::suppressBlank),
    field("supressTokens", &DecodingOptions::supressTokens),
    field("compressionRatioThreshold", &DecodingOptions::compressionRatioThreshold),
    field("logProbThreshold", &DecodingOptions::logProbThreshold),
    field("firstTokenLogProbThreshold", &DecodingOptions::firstTokenLogProbThreshold),
    field("noSpeechThreshold", &DecodingOptions::noSpeechThreshold),
    field("concurrentWorkerCount", &DecodingOptions::concurrentWorkerCount),
    field("chunkingStrategy", &DecodingOptions::chunkingStrategy),
    field("beamSize", &DecodingOptions::beamSize),
    field("bestOf", &DecodingOptions::bestOf),
    field("patience", &DecodingOptions::patience),
    field("lengthPenalty", &DecodingOptions::lengthPenalty),
    field("conditionOnPreviousText", &DecodingOptions::conditionOnPreviousText),
    field("hallucinationSilenceThreshold", &DecodingOptions::hallucinationSilenceThreshold),
    field("segmentLanguageConfidence", &DecodingOptions::segmentLanguageConfidence),
    field("seed", &DecodingOptions::seed),
    field("wholeAudioLogMel", &DecodingOptions::wholeAudioLogMel));

}  // namespace

Json Codec<DecodingOptions>::encode(const DecodingOptions& options) { return encodeFields(options, fields); }

// No range check is added here, so decoded options still need checkSearchSettings before a search
// relies on them.
DecodingOptions Codec<DecodingOptions>::decode(const Json& json, const std::string& codingPath) {
    return decodeFields(json, codingPath, fields);
}

}  // namespace Coding
}  // namespace Sablon
