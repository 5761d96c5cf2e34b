/*
 * Fixes how decoding options are filled in, stored as JSON, checked and turned into sample
 * positions. Two ways of building them are held apart: the constructor derives values that were
 * left out, while decoding takes the JSON as written and lets a missing optional stay empty. Bad
 * JSON must surface as JSONDecodingError, and values that cannot be used as ZovozazOrezi, raised
 * when a check or conversion is called and not on construction. Most tests walk a table whose rows
 * each build their own options, so rows do not affect one another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/Models/DecodingOptions.hpp"

using namespace Sablon;
using Coding::Json;

namespace {

// Hands the caught error to the caller, who compares its case. If decoding succeeds, ADD_FAILURE
// marks the test but does not leave the function, so a placeholder error follows; the test has
// failed even if its case happens to match.
JSONDecodingError decodingErrorOf(const Json& json) {
    try {
        Coding::decode<DecodingOptions>(json);
    } catch (const JSONDecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded without error: " << json.dump();
    return JSONDecodingError(JSONDecodingError::Case::dataCorrupted, "");
}

TEST(DecodingOptions, DefaultsAndConstructorSubstitutions) {
    const DecodingOptions options;
    EXPECT_FALSE(options.verbose);
    EXPECT_EQ(options.task, DecodingTask::transcribe);
    EXPECT_FALSE(options.language);
    EXPECT_EQ(options.temperature, 0.0f);
    EXPECT_EQ(options.temperatureIncrementOnFallback, 0.2f);
    EXPECT_EQ(options.temperatureFallbackCount, 5);
    EXPECT_EQ(options.sampleLength, 224);
    EXPECT_EQ(options.topK, 5);
    EXPECT_TRUE(options.usePrefillPrompt);
    EXPECT_FALSE(options.usePrefillCache);
    EXPECT_FALSE(options.detectLanguage);
    EXPECT_TRUE(options.suppressBlank);
    // The default list holds just the marker, which is encoded as -1 further down; it is not a
    // list of real token ids.
    EXPECT_EQ(options.supressTokens, std::vector<std::int64_t>{DecodingOptions::nonSpeechTokensMarker});
    EXPECT_EQ(options.windowClipTime, 1.0f);
    EXPECT_EQ(options.compressionRatioThreshold, 2.4f);
    EXPECT_EQ(options.logProbThreshold, -1.0f);
    EXPECT_EQ(options.firstTokenLogProbThreshold, -1.5f);
    EXPECT_EQ(options.noSpeechThreshold, 0.6f);
    EXPECT_EQ(options.concurrentWorkerCount, 16);
    EXPECT_FALSE(options.chunkingStrategy);

    // Without the prefill prompt, language detection switches itself on, but an explicit false
    // wins. The parameters must therefore tell "not given" from "false", which a plain bool could
    // not do.
    EXPECT_TRUE(DecodingOptions({.usePrefillPrompt = false}).detectLanguage);
    EXPECT_FALSE(DecodingOptions({.usePrefillPrompt = false, .detectLanguage = false}).detectLanguage);
    EXPECT_TRUE(DecodingOptions({.detectLanguage = true}).detectLanguage);
    // A given list replaces the default: {7} stays {7} and does not become {-1, 7}.
    EXPECT_EQ(DecodingOptions({.supressTokens = std::vector<std::int64_t>{7}}).supressTokens,
              std::vector<std::int64_t>{7});
    EXPECT_EQ(DecodingOptions({.concurrentWorkerCount = 2}).concurrentWorkerCount, 2);
}

TEST(DecodingOptions, EncodesDefaultsInFieldOrderWithoutAbsentOptionals) {
    // Keys are compared in the order they come out. "verbose" before "task" is not alphabetical,
    // so this relies on a Json type that keeps insertion order. Empty optionals such as language
    // and seed must not appear, not even as null.
    const Json json = Coding::encode(DecodingOptions());
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    const std::vector<std::string> expected = {
        "verbose", "task", "temperature", "temperatureIncrementOnFallback", "temperatureFallbackCount",
        "sampleLength", "topK", "usePrefillPrompt", "usePrefillCache", "detectLanguage", "skipSpecialTokens",
        "withoutTimestamps", "wordTimestamps", "clipTimestamps", "windowClipTime", "suppressBlank",
        "supressTokens", "compressionRatioThreshold", "logProbThreshold", "firstTokenLogProbThreshold",
        "noSpeechThreshold", "concurrentWorkerCount"};
    EXPECT_EQ(keys, expected);
    // The task is written as an object whose single key names the case, with an empty object as
    // its value, and not as a plain string.
    EXPECT_EQ(json["task"].dump(), R"({"transcribe":{}})");
    EXPECT_EQ(json["supressTokens"].dump(), "[-1]");
    // Floats keep their short decimal form.
    EXPECT_EQ(json["temperatureIncrementOnFallback"].dump(), "0.2");
    EXPECT_EQ(json["compressionRatioThreshold"].dump(), "2.4");
}

TEST(DecodingOptions, RoundTripsEveryField) {
    // Values are chosen to differ from what a lost key would give. With usePrefillPrompt off, a
    // derived detectLanguage would be true, so the explicit false must survive; a
    // compressionRatioThreshold of nullopt must not return as 2.4.
    const DecodingOptions options({
        .verbose = true,
        .task = DecodingTask::translate,
        .language = "de",
        .temperature = 0.4f,
        .temperatureIncrementOnFallback = 0.1f,
        .temperatureFallbackCount = 3,
        .sampleLength = 100,
        .topK = 2,
        .usePrefillPrompt = false,
        .usePrefillCache = false,
        .detectLanguage = false,
        .skipSpecialTokens = true,
        .withoutTimestamps = true,
        .wordTimestamps = true,
        .maxInitialTimestamp = 1.0f,
        .maxWindowSeek = 32000,
        .clipTimestamps = {1.5f, 3.25f},
        .windowClipTime = 0.5f,
        .promptTokens = std::vector<std::int64_t>{1, 2},
        .prefixTokens = std::vector<std::int64_t>{3},
        .suppressBlank = true,
        .supressTokens = std::vector<std::int64_t>{50256},
        .compressionRatioThreshold = std::nullopt,
        .logProbThreshold = -2.0f,
        .firstTokenLogProbThreshold = std::nullopt,
        .noSpeechThreshold = 0.3f,
        .concurrentWorkerCount = 4,
        .chunkingStrategy = ChunkingStrategy::vad,
        .beamSize = 5,
        .bestOf = 3,
        .patience = 2.0f,
        .lengthPenalty = 0.6f,
        .segmentLanguageConfidence = 0.5f,
        .seed = 42,
        .wholeAudioLogMel = true,
    });
    const Json json = Coding::encode(options);
    EXPECT_EQ(json["seed"], 42);
    EXPECT_EQ(json["chunkingStrategy"], "vad");
    EXPECT_EQ(json["segmentLanguageConfidence"], 0.5);
    EXPECT_EQ(json["wholeAudioLogMel"], true);
    EXPECT_EQ(json["beamSize"], 5);
    EXPECT_FALSE(json.contains("compressionRatioThreshold"));
    // Goes through text and not just the Json object, so floats such as 0.4f must also come back
    // exactly from their decimal form.
    EXPECT_EQ(Coding::decodeText<DecodingOptions>(json.dump()), options);
}

TEST(DecodingOptions, DecodingKeepsValuesAsWritten) {
    Json json = Coding::encode(DecodingOptions());
    json.erase("compressionRatioThreshold");
    // The constructor would derive true for this pair if detectLanguage were left out; decoding
    // must keep the false. The unknown key below has to be ignored, not rejected.
    json["detectLanguage"] = false;
    json["usePrefillPrompt"] = false;
    json["unknownKey"] = 1;
    const auto options = Coding::decode<DecodingOptions>(json);
    // A missing optional key turns the rule off instead of falling back to the default.
    EXPECT_FALSE(options.compressionRatioThreshold);
    EXPECT_FALSE(options.detectLanguage);
    // Stored options from before beam search decode as one greedy sequence.
    EXPECT_EQ(options.beamCount(), 1);
    EXPECT_EQ(options.drawCount(), 1);
    EXPECT_EQ(options.beamPatience(), 1.0f);
    EXPECT_FALSE(options.lengthPenalty);
    EXPECT_FALSE(options.segmentLanguageConfidence);
    EXPECT_FALSE(options.seed);
}

TEST(DecodingOptions, SearchSettingsAreChecked) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // A patience must be positive and finite even when no beam size is given. Its size matters
    // only with several beams: 5 beams times 0.1 is half a sequence, too little to wait for, while
    // the same 0.1 is accepted with one beam.
    const struct {
        DecodingOptions::Parameters parameters;
        const char* messagePart;  // null: accepted
    } cases[] = {
        {{}, nullptr},
        {{.beamSize = 5, .bestOf = 5, .patience = 2.0f, .lengthPenalty = 0.0f}, nullptr},
        {{.beamSize = 1, .patience = 0.1f}, nullptr},  // no beam search: the patience waits for nothing
        {{.beamSize = 0}, "Beam size 0 is not a positive count"},
        {{.beamSize = -3}, "Beam size -3"},
        {{.bestOf = 0}, "Best-of 0 is not a positive count"},
        {{.patience = 0.0f}, "Patience 0.0 is not a positive finite number"},
        {{.patience = -1.0f}, "Patience -1"},
        {{.patience = infinity}, "Patience inf"},
        {{.beamSize = 5, .patience = 0.1f}, "waits for no finished sequence"},
        {{.lengthPenalty = std::numeric_limits<float>::quiet_NaN()}, "Length penalty nan is not a finite number"},
        {{.lengthPenalty = -infinity}, "Length penalty -inf"},
        {{.beamSize = 101}, "Beam size 101 is larger than the vocabulary of 100 tokens"},
    };
    for (const auto& testCase : cases) {
        const DecodingOptions options(testCase.parameters);
        try {
            // The argument is the vocabulary size, so a beam of 101 is one too many. Construction
            // above accepts any of these values; this call is what rejects them.
            options.checkSearchSettings(100);
            EXPECT_EQ(testCase.messagePart, nullptr);
        } catch (const FendralCore::ZovozazOrezi& error) {
            // Must be ASSERT: with a null messagePart the search below would read through a null
            // pointer.
            ASSERT_NE(testCase.messagePart, nullptr) << error.message();
            EXPECT_EQ(error.errorCase(), FendralCore::ZovozazOrezi::Case::transcriptionFailed);
            EXPECT_NE(error.message().find(testCase.messagePart), std::string::npos) << error.message();
        }
    }
}

TEST(DecodingOptions, TaskObjectNeedsExactlyOneCase) {
    struct Case {
        Json task;
        std::optional<DecodingTask> expected;
    };
    // Only known case names are counted. An extra "other" key does no harm beside "translate", and
    // the contents of the inner object are ignored, but two known names or none at all are an
    // error.
    const std::vector<Case> cases = {
        {Json::parse(R"({"translate":{},"other":1})"), DecodingTask::translate},
        {Json::parse(R"({"transcribe":{"ignored":true}})"), DecodingTask::transcribe},
        {Json::parse(R"({"transcribe":{},"translate":{}})"), std::nullopt},
        {Json::parse(R"({})"), std::nullopt},
        {Json::parse(R"({"other":{}})"), std::nullopt},
    };
    for (const auto& testCase : cases) {
        Json json = Coding::encode(DecodingOptions());
        json["task"] = testCase.task;
        if (testCase.expected) {
            EXPECT_EQ(Coding::decode<DecodingOptions>(json).task, *testCase.expected) << testCase.task.dump();
        } else {
            const auto error = decodingErrorOf(json);
            EXPECT_EQ(error.errorCase(), JSONDecodingError::Case::typeMismatch);
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
}

TEST(DecodingOptions, DecodingErrors) {
    struct Case {
        std::string key;
        std::optional<Json> value;  // absent: remove the key
        JSONDecodingError::Case expected;
    };
    // The cases separate a wrong type from a value that does not fit. The text "hot" is no number,
    // hence typeMismatch; 2.5 is a number but no integer, 1e300 exceeds a float, and
    // 18446744073709551615 exceeds a signed 64-bit integer, hence dataCorrupted. A null where a
    // value is required is valueNotFound.
    const std::vector<Case> cases = {
        {"topK", std::nullopt, JSONDecodingError::Case::keyNotFound},
        {"verbose", Json(1), JSONDecodingError::Case::typeMismatch},
        {"topK", Json(2.5), JSONDecodingError::Case::dataCorrupted},
        {"temperature", Json("hot"), JSONDecodingError::Case::typeMismatch},
        {"temperature", Json(1e300), JSONDecodingError::Case::dataCorrupted},
        {"task", Json(nullptr), JSONDecodingError::Case::valueNotFound},
        {"task", Json("transcribe"), JSONDecodingError::Case::typeMismatch},
        {"task", Json::parse(R"({"translate":1})"), JSONDecodingError::Case::typeMismatch},
        {"chunkingStrategy", Json("VAD"), JSONDecodingError::Case::dataCorrupted},
        {"supressTokens", Json::parse("[1, \"2\"]"), JSONDecodingError::Case::typeMismatch},
        {"concurrentWorkerCount", Json(18446744073709551615ULL), JSONDecodingError::Case::dataCorrupted},
    };
    for (const auto& testCase : cases) {
        Json json = Coding::encode(DecodingOptions());
        if (testCase.value) {
            // Replaces the value, or adds the key where the defaults leave it out, as with
            // chunkingStrategy. Everything else stays valid, so the error can come from this key
            // alone.
            json[testCase.key] = *testCase.value;
        } else {
            json.erase(testCase.key);
        }
        EXPECT_EQ(decodingErrorOf(json).errorCase(), testCase.expected) << testCase.key;
    }
    EXPECT_EQ(decodingErrorOf(Json::array()).errorCase(), JSONDecodingError::Case::typeMismatch);
    // Texts that are not JSON at all; a number too large for a double is one (found by fuzzing).
    for (const std::string text : {"{\"verbose\": ", "20000000000000000e2222222222178306578998647502223e\"",
                                   "{\"temperature\": 1e400}", "[-1e999]"}) {
        try {
            // The parser's own failures must arrive as JSONDecodingError too, so callers need one
            // catch. 1e400 is well-formed JSON but lies beyond the double range of about 1.8e308.
            Coding::decodeText<DecodingOptions>(text);
            ADD_FAILURE() << text;
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(error.errorCase(), JSONDecodingError::Case::dataCorrupted) << text;
        }
    }
}

TEST(DecodingOptions, PrepareSeekClips) {
    struct Case {
        std::vector<float> clipTimestamps;
        std::vector<SeekClip> expected;
    };
    // Times are taken in pairs of start and end at 16000 samples per second, and a last start
    // without an end runs to the end of the audio, here 480000 samples or 30 seconds. Thus 1, 2, 5
    // gives 16000 to 32000 and 80000 to 480000. 0.00004 s is 0.64 samples and becomes 1, so
    // positions are rounded, not cut off. Reversed and negative times pass through unchanged.
    const std::vector<Case> cases = {
        {{}, {{0, 480000}}},
        {{1.5f}, {{24000, 480000}}},
        {{1.0f, 2.0f, 5.0f}, {{16000, 32000}, {80000, 480000}}},
        {{3.0f, 1.0f}, {{48000, 16000}}},
        {{-1.0f}, {{-16000, 480000}}},
        {{0.1f, 0.00004f}, {{1600, 1}}},
    };
    for (const auto& testCase : cases) {
        const DecodingOptions options({.clipTimestamps = testCase.clipTimestamps});
        EXPECT_EQ(options.prepareSeekClips(480000), testCase.expected);
    }
}

TEST(DecodingOptions, PrepareSeekClipsRejectsUnusableTimes) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // The limits follow from 64-bit sample counts. 3e14 s is 4.8e18 samples, above 2^62, about
    // 4.61e18. 2e14 s is 3.2e18 and passes, and a clip from minus to plus that spans 6.4e18, but
    // two such clips add up to 12.8e18, more than the maximum of about 9.22e18.
    const struct {
        std::vector<float> clipTimestamps;
        const char* messagePart;
    } cases[] = {
        {{0.0f, infinity}, "Clip timestamp inf"},
        {{-infinity}, "Clip timestamp -inf"},
        {{0.0f, std::numeric_limits<float>::quiet_NaN()}, "Clip timestamp nan"},
        {{0.0f, 1e30f}, "Clip timestamp"},
        {{-1e30f, 0.0f}, "Clip timestamp"},
        // 2^62 samples and more: differences of two positions would not fit.
        {{0.0f, 3e14f}, "Clip timestamp"},
        // Each clip fits, their summed length does not.
        {{-2e14f, 2e14f, -2e14f, 2e14f}, "Clip timestamps span more samples than can be counted"},
    };
    for (const auto& testCase : cases) {
        const DecodingOptions options({.clipTimestamps = testCase.clipTimestamps});
        try {
            options.prepareSeekClips(480000);
            ADD_FAILURE() << testCase.messagePart;
        } catch (const FendralCore::ZovozazOrezi& error) {
            EXPECT_EQ(error.errorCase(), FendralCore::ZovozazOrezi::Case::transcriptionFailed);
            EXPECT_NE(error.message().find(testCase.messagePart), std::string::npos) << error.message();
        }
    }
}

TEST(DecodingOptions, WindowClipSamples) {
    // Uses the same 16000 samples per second: 0.00009 s is 1.44 samples and gives 1. A negative
    // time is converted, not refused; NaN, infinities and values too large for a sample count are
    // refused.
    const struct {
        float windowClipTime;
        std::int64_t expected;  // -1: rejected
    } cases[] = {
        {1.0f, 16000},
        {0.5f, 8000},
        {0.00009f, 1},
        {-1.0f, -16000},
        {std::numeric_limits<float>::quiet_NaN(), -1},
        {std::numeric_limits<float>::infinity(), -1},
        {-std::numeric_limits<float>::infinity(), -1},
        {1e30f, -1},
    };
    for (const auto& testCase : cases) {
        const DecodingOptions options({.windowClipTime = testCase.windowClipTime});
        // The mark -1 cannot be mistaken for a result here, as no accepted row comes to minus one
        // sample.
        if (testCase.expected != -1) {
            EXPECT_EQ(options.windowClipSamples(), testCase.expected) << testCase.windowClipTime;
            continue;
        }
        try {
            options.windowClipSamples();
            ADD_FAILURE() << testCase.windowClipTime;
        } catch (const FendralCore::ZovozazOrezi& error) {
            EXPECT_EQ(error.errorCase(), FendralCore::ZovozazOrezi::Case::transcriptionFailed);
            EXPECT_NE(error.message().find("Window clip time"), std::string::npos) << error.message();
        }
    }
}

TEST(DecodingOptions, EnumerationTexts) {
    EXPECT_EQ(description(DecodingTask::transcribe), "transcribe");
    EXPECT_EQ(description(DecodingTask::translate), "translate");
    EXPECT_EQ(allDecodingTasks[0], DecodingTask::transcribe);
    // Raw values are matched with their case, so "VAD" is unknown. Unknown text gives an empty
    // optional here, whereas decoding the same text from JSON throws dataCorrupted.
    EXPECT_EQ(chunkingStrategyFromRawValue("vad"), ChunkingStrategy::vad);
    EXPECT_EQ(chunkingStrategyFromRawValue("none"), ChunkingStrategy::none);
    EXPECT_FALSE(chunkingStrategyFromRawValue("VAD"));
    EXPECT_FALSE(chunkingStrategyFromRawValue(""));
}

}  // namespace
