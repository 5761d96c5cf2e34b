/*
 * Checks the records a transcription produces: their JSON forms and what decoding demands of them,
 * their equality, and the log lines and report made from them. Two builders fill segments and
 * words with fixed values, so a test states just the fields it cares about, and exact strings and
 * token totals below depend on those fixed values. The JSON tests encode, decode and compare, then
 * remove or spoil a single key. Tests of log output go through LogCapture, which changes the
 * logger shared by the whole process while it lives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/Models/TimingsReport.hpp"
#include "Sablon/Models/TranscriptionProgress.hpp"
#include "Sablon/Models/TranscriptionResult.hpp"
#include "Sablon/Models/TranscriptionResultStruct.hpp"
#include "Sablon/Models/TranscriptionState.hpp"

using namespace Sablon;
using Coding::Json;
using FendralCore::Logging;

namespace {

WordTiming word(std::string text, float start, float end) {
    return {.word = std::move(text), .tokens = {11, 12}, .start = start, .end = end, .probability = 0.75f};
}

// Each segment has three tokens and a text that begins with a space. The report's token total and
// the double space in the expected log lines come from here.
TranscriptionSegment segment(std::int64_t id, float start, float end, std::optional<std::vector<WordTiming>> words) {
    return {.id = id,
            .seek = 32000,
            .start = start,
            .end = end,
            .text = " Hello",
            .tokens = {50364, 2425, 50414},
            .tokenLogProbs = {{{50364, -0.25f}}, {{2425, -0.5f}}, {{50414, -1.0f}}},
            .temperature = 0.2f,
            .avgLogprob = -0.6f,
            .compressionRatio = 1.3f,
            .noSpeechProb = 0.01f,
            .words = std::move(words)};
}

// Captures log lines at the given level and restores the shared logger afterwards.
class LogCapture {
public:
    explicit LogCapture(Logging::LogLevel level) {
        Logging::shared().setLogLevel(level);
        // The callback holds this object's address, so a capture must stay where it was built for
        // as long as it is installed.
        Logging::shared().setLoggingCallback([this](const std::string& message) { lines.push_back(message); });
    }
    ~LogCapture() {
        // The callback is removed before the lines it writes to are destroyed. The logger is then
        // left at level none, a fixed state and not the level found at the start.
        Logging::shared().setLoggingCallback(nullptr);
        Logging::shared().setLogLevel(Logging::LogLevel::none);
    }
    std::vector<std::string> lines;
};

TEST(ResultRecords, SegmentJsonFormAndRoundTrip) {
    const auto withoutWords = segment(0, 0.0f, 2.5f, std::nullopt);
    const Json json = Coding::encode(withoutWords);
    EXPECT_FALSE(json.contains("words"));
    // JSON object keys are strings, so the token ids are written as text. The list holds one
    // object per token and keeps token order.
    EXPECT_EQ(json["tokenLogProbs"].dump(), R"([{"50364":-0.25},{"2425":-0.5},{"50414":-1.0}])");
    const auto decoded = Coding::decodeText<TranscriptionSegment>(json.dump());
    EXPECT_EQ(decoded, withoutWords);
    EXPECT_FALSE(decoded.words);

    const auto withWords = segment(1, 2.5f, 4.0f, std::vector{word(" Hello", 2.5f, 3.0f)});
    EXPECT_EQ(Coding::decode<TranscriptionSegment>(Coding::encode(withWords)), withWords);
    // An empty word list and no word list are different states: the first is written as a key and
    // comes back empty, the second leaves the key out.
    const auto emptyWords = segment(2, 4.0f, 5.0f, std::vector<WordTiming>{});
    EXPECT_EQ(Coding::decode<TranscriptionSegment>(Coding::encode(emptyWords)).words, std::vector<WordTiming>{});

    // A segment's own language is there only when each window chose one.
    EXPECT_FALSE(json.contains("language"));
    EXPECT_FALSE(decoded.language);
    auto german = withoutWords;
    german.language = "de";
    EXPECT_EQ(Coding::encode(german)["language"], "de");
    EXPECT_EQ(Coding::decode<TranscriptionSegment>(Coding::encode(german)), german);
}

TEST(ResultRecords, SegmentDecodingErrors) {
    const Json valid = Coding::encode(segment(0, 0, 1, std::nullopt));
    struct Case {
        std::string key;
        std::optional<Json> value;
        JSONDecodingError::Case expected;
    };
    // A token key has to be a number to its last character: "12x" is refused although it starts
    // with 12. An incomplete word inside the list reports its own missing key through the segment.
    const std::vector<Case> cases = {
        {"id", std::nullopt, JSONDecodingError::Case::keyNotFound},
        {"tokenLogProbs", Json::parse(R"([{"abc": 1.0}])"), JSONDecodingError::Case::typeMismatch},
        {"tokenLogProbs", Json::parse(R"([{"12x": 1.0}])"), JSONDecodingError::Case::typeMismatch},
        {"tokenLogProbs", Json::parse(R"([{"12": "1"}])"), JSONDecodingError::Case::typeMismatch},
        {"words", Json::parse(R"([{"word": "a"}])"), JSONDecodingError::Case::keyNotFound},
        {"start", Json("0"), JSONDecodingError::Case::typeMismatch},
    };
    for (const auto& testCase : cases) {
        Json json = valid;
        if (testCase.value) {
            json[testCase.key] = *testCase.value;
        } else {
            json.erase(testCase.key);
        }
        try {
            Coding::decode<TranscriptionSegment>(json);
            ADD_FAILURE() << json.dump();
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(error.errorCase(), testCase.expected) << error.what();
        }
    }
}

TEST(ResultRecords, SegmentEqualityHashAndContains) {
    const auto first = segment(0, 1.0f, 2.0f, std::nullopt);
    auto same = first;
    EXPECT_EQ(first, same);
    EXPECT_EQ(std::hash<TranscriptionSegment>{}(first), std::hash<TranscriptionSegment>{}(same));
    // Equality tells an empty word list from an absent one, although neither holds a word.
    same.words = std::vector<WordTiming>{};
    EXPECT_NE(first, same);

    // Differs from the first segment in id and end but shares its start, and still counts as
    // contained. So contains is looser than ==, and a different start is enough to make it fail.
    const auto otherWithSameStart = segment(9, 1.0f, 7.0f, std::nullopt);
    EXPECT_TRUE(contains(std::vector{first}, otherWithSameStart));
    EXPECT_FALSE(contains(std::vector{first}, segment(0, 1.5f, 2.0f, std::nullopt)));
    EXPECT_FALSE(contains({}, first));
    EXPECT_FLOAT_EQ(first.duration(), 1.0f);
}

TEST(ResultRecords, ResultSeekTimeIsWrittenAsNullAndRequired) {
    TranscriptionResult result(" Hello", {segment(0, 0, 1, std::nullopt)}, "en", {});
    const Json json = Coding::encode(result);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"text", "segments", "language", "timings", "seekTime"}));
    // This record writes an unset seekTime as null, and decoding insists on the key: null is
    // accepted, a missing key throws. The two optional keys tested further down behave the other
    // way and are simply left out.
    EXPECT_TRUE(json["seekTime"].is_null());

    const auto decoded = Coding::decodeText<TranscriptionResult>(json.dump());
    EXPECT_EQ(decoded.text(), " Hello");
    EXPECT_EQ(decoded.segments(), result.segments());
    EXPECT_FALSE(decoded.seekTime());
    EXPECT_FALSE(decoded.languageProbability());

    Json withoutSeekTime = json;
    withoutSeekTime.erase("seekTime");
    EXPECT_THROW(Coding::decode<TranscriptionResult>(withoutSeekTime), JSONDecodingError);

    result.setSeekTime(12.5f);
    EXPECT_EQ(Coding::decode<TranscriptionResult>(Coding::encode(result)).seekTime(), 12.5f);

    // A detected language's probability is a sixth key, there only when known.
    result.setLanguageProbability(0.875f);
    const Json detected = Coding::encode(result);
    // 0.875 is exact in binary, so the float and the double from the JSON can be compared with ==.
    EXPECT_EQ(detected["languageProbability"], 0.875);
    EXPECT_EQ(Coding::decode<TranscriptionResult>(detected).languageProbability(), 0.875f);

    // Windows heard as another language are a key of their own, there only when some were.
    EXPECT_FALSE(detected.contains("foreignSpeechWindows"));
    EXPECT_TRUE(Coding::decode<TranscriptionResult>(detected).foreignSpeechWindows().empty());
    result.setForeignSpeechWindows({{.start = 30.0f, .end = 60.0f, .language = "fr", .probability = 0.75f}});
    const Json foreign = Coding::encode(result);
    // Compares the dumped text, which fixes the order of the keys within a window as well as their
    // values.
    EXPECT_EQ(foreign["foreignSpeechWindows"].dump(), R"([{"start":30.0,"end":60.0,"language":"fr","probability":0.75}])");
    EXPECT_EQ(Coding::decode<TranscriptionResult>(foreign).foreignSpeechWindows(), result.foreignSpeechWindows());
}

TEST(ResultRecords, ResultStructLeavesOutAbsentSeekTime) {
    TranscriptionResultStruct result{.text = "a", .segments = {}, .language = "en", .timings = {}};
    // Unlike TranscriptionResult, the struct leaves an unset seekTime out and accepts its absence,
    // so the two JSON forms are not interchangeable in that key.
    const Json json = Coding::encode(result);
    EXPECT_FALSE(json.contains("seekTime"));
    EXPECT_EQ(Coding::decode<TranscriptionResultStruct>(json), result);
    result.seekTime = 3.0f;
    EXPECT_EQ(Coding::decode<TranscriptionResultStruct>(Coding::encode(result)), result);
    Json withoutText = json;
    withoutText.erase("text");
    EXPECT_THROW(Coding::decode<TranscriptionResultStruct>(withoutText), JSONDecodingError);
}

TEST(ResultRecords, TimingsJsonHasEveryFieldAndRatiosDivideSafely) {
    TranscriptionTimings timings{.inputAudioSeconds = 10, .tokenizerLoadTime = 0.5, .fullPipeline = 2};
    const Json json = Coding::encode(timings);
    EXPECT_EQ(json.size(), 34u);
    EXPECT_EQ(json.begin().key(), "pipelineStart");
    // A time that was never taken is held as a huge number near the largest double. It is written
    // as null, and decoding null must restore that same number, or the equality below would fail.
    EXPECT_TRUE(json["pipelineStart"].is_null()) << "never read, not 1.797e308";
    EXPECT_TRUE(json["firstTokenTime"].is_null());
    EXPECT_EQ(Coding::decode<TranscriptionTimings>(json), timings);
    timings.pipelineStart = 12.5;
    EXPECT_EQ(Coding::encode(timings)["pipelineStart"], 12.5);
    EXPECT_EQ(Coding::decode<TranscriptionTimings>(Coding::encode(timings)), timings);
    Json missing = json;
    missing.erase("fullPipeline");
    EXPECT_THROW(Coding::decode<TranscriptionTimings>(missing), JSONDecodingError);

    const TranscriptionTimings defaults;
    EXPECT_EQ(defaults.realTimeFactor(), 0.0);
    // With nothing measured the ratios are not finite: the speed factor is infinite and the token
    // rate is NaN. Code that shows or stores them has to expect that.
    EXPECT_TRUE(std::isinf(defaults.speedFactor()));
    EXPECT_TRUE(std::isnan(defaults.tokensPerSecond()));
    // The pipeline took 2 s for 10 s of audio, and 2 / 10 is 0.2.
    EXPECT_DOUBLE_EQ(timings.realTimeFactor(), 0.2);
}

TEST(ResultRecords, NonFiniteNumbersAreNotWrittenAsNull) {
    auto broken = segment(0, 0, 1, std::nullopt);
    // JSON has no infinity, and a library that dumps one as null would lose the value silently.
    // Encoding must throw instead.
    broken.avgLogprob = -INFINITY;
    EXPECT_THROW(Coding::encode(broken), JSONEncodingError);
}

TEST(ResultRecords, AllWordsConcatenatesSegmentsThatHaveWords) {
    // The middle segment has no word list and must be skipped without disturbing the order of the
    // words around it.
    const TranscriptionResult result(
        "", {segment(0, 0, 1, std::vector{word("a", 0, 0.5f)}), segment(1, 1, 2, std::nullopt),
             segment(2, 2, 3, std::vector{word("b", 2, 2.5f), word("c", 2.5f, 3)})},
        "en", {});
    std::vector<std::string> texts;
    for (const auto& timing : result.allWords()) texts.push_back(timing.word);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(TranscriptionResult("", {segment(0, 0, 1, std::nullopt)}, "en", {}).allWords().empty());
}

TEST(ResultRecords, FieldsCanBeReadAndWrittenFromSeveralThreads) {
    const auto result = std::make_shared<TranscriptionResult>("", std::vector<TranscriptionSegment>{}, "en",
                                                              TranscriptionTimings{});
    std::thread writer([&] {
        // The texts grow from 0 to 199 characters, so a read at any moment may find at most 199,
        // and the last write leaves exactly 199.
        for (int index = 0; index < 200; ++index) result->setText(std::string(static_cast<std::size_t>(index), 'x'));
    });
    std::thread reader([&] {
        for (int index = 0; index < 200; ++index) EXPECT_LE(result->text().size(), 199u);
    });
    // Both threads use result by reference, so they must end before it goes out of scope;
    // destroying a std::thread that is still joinable would also end the program.
    writer.join();
    reader.join();
    EXPECT_EQ(result->text().size(), 199u);
}

TEST(ResultRecords, LogSegmentsUsesArrayPositions) {
    // The ids 7 and 8 differ from the positions 0 and 1 on purpose, as the log numbers segments by
    // position. 10.254 also shows the times being rounded to two decimals.
    const TranscriptionResult result(
        "", {segment(7, 0.0f, 2.5f, std::nullopt), segment(8, 2.5f, 10.254f, std::nullopt)}, "en", {});
    LogCapture capture(Logging::LogLevel::debug);
    result.logSegments();
    EXPECT_EQ(capture.lines,
              (std::vector<std::string>{"[Segment 0] [0.00 --> 2.50]  Hello", "[Segment 1] [2.50 --> 10.25]  Hello"}));
    capture.lines.clear();
    TranscriptionResult("", {}, "en", {}).logSegments();
    EXPECT_TRUE(capture.lines.empty());
}

TEST(ResultRecords, TimingsReportLayout) {
    // Percentages are shares of fullPipeline, 4 s: audio loading at 0.5 s is 12.50%. Windowing is
    // shown without the word timestamps counted inside it, so 0.3 s less 0.1 s gives 200 ms. The
    // first token took 100.25 less 100, or 0.25 s.
    const TranscriptionTimings timings{
        .pipelineStart = 100,
        .firstTokenTime = 100.25,
        .inputAudioSeconds = 30,
        .modelLoading = 1.5,
        .audioLoading = 0.5,
        .logmels = 0.1,
        .decodingLoop = 2,
        .decodingPredictions = 1,
        .decodingWindowing = 0.3,
        .decodingWordTimestamps = 0.1,
        .totalAudioProcessingRuns = 1,
        .totalLogmelRuns = 1,
        .totalDecodingLoops = 40,
        .totalDecodingFallbacks = 2,
        .totalDecodingWindows = 1,
        .fullPipeline = 4,
    };
    // Two segments of three tokens give a total of 6. The token rate does not use that total: it
    // is 40 decoding loops over 4 s, or 10.
    const std::string report = timingsReport(timings, {segment(0, 0, 1, std::nullopt), segment(1, 1, 2, std::nullopt)});
    // The whole layout is compared, spaces included. A row with zero runs, such as the word
    // timestamps, shows 0.00 ms per run and not a division by zero. The real time factor is 4 /
    // 30, shown as 0.133, and the speed factor is its inverse, 7.5.
    const std::string expected =
        "---- Transcription Timings ----\n"
        "Audio Load:            500.00 ms /      1 runs (  500.00 ms/run) 12.50%\n"
        "Audio Processing:        0.00 ms /      1 runs (    0.00 ms/run)  0.00%\n"
        "Mels:                  100.00 ms /      1 runs (  100.00 ms/run)  2.50%\n"
        "Encoding:                0.00 ms /      0 runs (    0.00 ms/run)  0.00%\n"
        "Matrices Init:           0.00 ms /      1 runs (    0.00 ms/run)  0.00%\n"
        "Prefill:                 0.00 ms /      1 runs (    0.00 ms/run)  0.00%\n"
        "Decoding:             1000.00 ms /     40 runs (   25.00 ms/run) 25.00%\n"
        "Non-inference:           0.00 ms /     40 runs (    0.00 ms/run)  0.00%\n"
        "- Logit Filtering:       0.00 ms /     40 runs (    0.00 ms/run)  0.00%\n"
        "- Sampling:              0.00 ms /     40 runs (    0.00 ms/run)  0.00%\n"
        "- Kv Caching:            0.00 ms /      0 runs (    0.00 ms/run)  0.00%\n"
        "- Word Timestamps:     100.00 ms /      0 runs (    0.00 ms/run)  2.50%\n"
        "- Windowing:           200.00 ms /      1 runs (  200.00 ms/run)  5.00%\n"
        "Fallbacks:               0.00 ms /      2 runs (    0.00 ms/run)  0.00%\n"
        "Decoding Full Loop:   2000.00 ms /     40 runs (   50.00 ms/run) 50.00%\n"
        "-------------------------------\n"
        "Model Load Time:               1.50 seconds\n"
        "- Prewarm:                     0.00 seconds\n"
        "- Encoder:                     0.00 seconds\n"
        "- Decoder:                     0.00 seconds\n"
        "- Tokenizer:                   0.00 seconds\n"
        "Inference Duration (Global):   4.00 seconds\n"
        "- Decoding Loop (Avg/window):  2.00 seconds\n"
        "- Audio Windows:               1.00\n"
        "Time to first token:           0.25 seconds\n"
        "Total Tokens:                  6\n"
        "Tokens per Second:             10.00 tok/s\n"
        "Real Time Factor:              0.133\n"
        "Speed Factor:                  7.500\n"
        "Fallbacks:                     2.0";
    EXPECT_EQ(report, expected);

    // The same timings without segments: the token total must drop to 0, since it is counted from
    // the segments. The report reaches the log as one message with line breaks inside, hence a
    // single captured entry.
    const TranscriptionResult result("", {}, "en", timings);
    LogCapture capture(Logging::LogLevel::info);
    result.logTimings();
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_NE(capture.lines[0].find("Total Tokens:                  0\n"), std::string::npos);
}

TEST(ResultRecords, StateDescriptionsAndProgressDefaults) {
    EXPECT_EQ(description(TranscriptionState::convertingAudio), "Converting Audio");
    EXPECT_EQ(description(TranscriptionState::transcribing), "Transcribing");
    EXPECT_EQ(description(TranscriptionState::finished), "Finished");
    // Names just the text, so the checks below see what the other fields hold when a caller leaves
    // them out.
    const TranscriptionProgress progress{.text = "a"};
    EXPECT_FALSE(progress.temperature);
    EXPECT_EQ(progress.windowId, 0);
}

}  // namespace
