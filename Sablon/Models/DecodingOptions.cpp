#include "Sablon/Models/DecodingOptions.hpp"

#include <cmath>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/Models/NumberText.hpp"

namespace Sablon {

namespace {

// Rounds half away from zero; rejects what has no 64-bit sample position.
std::int64_t samplePosition(float seconds) {
    const float position = std::round(seconds * static_cast<float>(Constants::sampleRate));
    constexpr float limit = 9223372036854775808.0f;  // 2^63
    if (!std::isfinite(position) || position < -limit || position >= limit) {
        throw FendralCore::ZovozazOrezi::transcriptionFailed("Clip timestamp " + shortestDecimal(seconds) +
                                                             " is not a usable time in seconds");
    }
    return static_cast<std::int64_t>(position);
}

}  // namespace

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
      supressTokens(parameters.supressTokens.value_or(std::vector<std::int64_t>{})),
      compressionRatioThreshold(parameters.compressionRatioThreshold),
      logProbThreshold(parameters.logProbThreshold),
      firstTokenLogProbThreshold(parameters.firstTokenLogProbThreshold),
      noSpeechThreshold(parameters.noSpeechThreshold),
      concurrentWorkerCount(parameters.concurrentWorkerCount.value_or(defaultConcurrentWorkerCount)),
      chunkingStrategy(parameters.chunkingStrategy) {}

std::vector<SeekClip> DecodingOptions::prepareSeekClips(std::int64_t contentFrames) const {
    std::vector<std::int64_t> positions;
    positions.reserve(clipTimestamps.size() + 2);
    for (const float seconds : clipTimestamps) positions.push_back(samplePosition(seconds));
    if (positions.empty()) positions.push_back(0);
    if (positions.size() % 2 == 1) positions.push_back(contentFrames);

    std::vector<SeekClip> clips;
    clips.reserve(positions.size() / 2);
    for (std::size_t index = 0; index < positions.size(); index += 2) {
        clips.push_back({positions[index], positions[index + 1]});
    }
    return clips;
}

namespace Coding {

Json Codec<DecodingOptions>::encode(const DecodingOptions& options) {
    Json json = Json::object();
    json["verbose"] = options.verbose;
    json["task"] = Coding::encode(options.task);
    encodeIfPresent(json, "language", options.language);
    json["temperature"] = Coding::encode(options.temperature);
    json["temperatureIncrementOnFallback"] = Coding::encode(options.temperatureIncrementOnFallback);
    json["temperatureFallbackCount"] = options.temperatureFallbackCount;
    json["sampleLength"] = options.sampleLength;
    json["topK"] = options.topK;
    json["usePrefillPrompt"] = options.usePrefillPrompt;
    json["usePrefillCache"] = options.usePrefillCache;
    json["detectLanguage"] = options.detectLanguage;
    json["skipSpecialTokens"] = options.skipSpecialTokens;
    json["withoutTimestamps"] = options.withoutTimestamps;
    json["wordTimestamps"] = options.wordTimestamps;
    encodeIfPresent(json, "maxInitialTimestamp", options.maxInitialTimestamp);
    encodeIfPresent(json, "maxWindowSeek", options.maxWindowSeek);
    json["clipTimestamps"] = Coding::encode(options.clipTimestamps);
    json["windowClipTime"] = Coding::encode(options.windowClipTime);
    encodeIfPresent(json, "promptTokens", options.promptTokens);
    encodeIfPresent(json, "prefixTokens", options.prefixTokens);
    json["suppressBlank"] = options.suppressBlank;
    json["supressTokens"] = Coding::encode(options.supressTokens);
    encodeIfPresent(json, "compressionRatioThreshold", options.compressionRatioThreshold);
    encodeIfPresent(json, "logProbThreshold", options.logProbThreshold);
    encodeIfPresent(json, "firstTokenLogProbThreshold", options.firstTokenLogProbThreshold);
    encodeIfPresent(json, "noSpeechThreshold", options.noSpeechThreshold);
    json["concurrentWorkerCount"] = options.concurrentWorkerCount;
    encodeIfPresent(json, "chunkingStrategy", options.chunkingStrategy);
    return json;
}

DecodingOptions Codec<DecodingOptions>::decode(const Json& json, const std::string& codingPath) {
    const ObjectReader reader(json, codingPath);
    using Tokens = std::vector<std::int64_t>;
    DecodingOptions options;
    options.verbose = reader.required<bool>("verbose");
    options.task = reader.required<DecodingTask>("task");
    options.language = reader.optional<std::string>("language");
    options.temperature = reader.required<float>("temperature");
    options.temperatureIncrementOnFallback = reader.required<float>("temperatureIncrementOnFallback");
    options.temperatureFallbackCount = reader.required<std::int64_t>("temperatureFallbackCount");
    options.sampleLength = reader.required<std::int64_t>("sampleLength");
    options.topK = reader.required<std::int64_t>("topK");
    options.usePrefillPrompt = reader.required<bool>("usePrefillPrompt");
    options.usePrefillCache = reader.required<bool>("usePrefillCache");
    options.detectLanguage = reader.required<bool>("detectLanguage");
    options.skipSpecialTokens = reader.required<bool>("skipSpecialTokens");
    options.withoutTimestamps = reader.required<bool>("withoutTimestamps");
    options.wordTimestamps = reader.required<bool>("wordTimestamps");
    options.maxInitialTimestamp = reader.optional<float>("maxInitialTimestamp");
    options.maxWindowSeek = reader.optional<std::int64_t>("maxWindowSeek");
    options.clipTimestamps = reader.required<std::vector<float>>("clipTimestamps");
    options.windowClipTime = reader.required<float>("windowClipTime");
    options.promptTokens = reader.optional<Tokens>("promptTokens");
    options.prefixTokens = reader.optional<Tokens>("prefixTokens");
    options.suppressBlank = reader.required<bool>("suppressBlank");
    options.supressTokens = reader.required<Tokens>("supressTokens");
    options.compressionRatioThreshold = reader.optional<float>("compressionRatioThreshold");
    options.logProbThreshold = reader.optional<float>("logProbThreshold");
    options.firstTokenLogProbThreshold = reader.optional<float>("firstTokenLogProbThreshold");
    options.noSpeechThreshold = reader.optional<float>("noSpeechThreshold");
    options.concurrentWorkerCount = reader.required<std::int64_t>("concurrentWorkerCount");
    options.chunkingStrategy = reader.optional<ChunkingStrategy>("chunkingStrategy");
    return options;
}

}  // namespace Coding
}  // namespace Sablon
