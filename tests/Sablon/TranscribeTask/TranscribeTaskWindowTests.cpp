/*
 * Drives the transcription task over silent audio with scripted decoding results and checks how it
 * moves through the audio. The script sets the tokens, timestamps and fallback verdicts; the task
 * turns them into segments, the next window's start, further attempts and the next prompt. A
 * pipeline object wires the task to the scripted stages and keeps hold of them, so a test can run
 * it and then read what each stage and hook was given. Positions are in samples at 16000 per
 * second, and timestamps in steps of 0.02 s.
 */
#include <algorithm>
#include <limits>
#include <span>
#include <stdexcept>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/AudioProcessor/SampleSource.hpp"
#include "Sablon/SegmentSeeker/SegmentSeeker.hpp"
#include "Sablon/Tokenizer/TokenizerFixtures.hpp"
#include "Sablon/TranscribeTask/CancellationError.hpp"
#include "Sablon/TranscribeTask/TranscribeTask.hpp"
#include "Sablon/TranscribeTask/ScriptedStages.hpp"

namespace Sablon {
namespace {

using namespace TranscribeTaskTesting;

// The wrapper is shared by all tests and not owned here, hence the deleter that does nothing:
// releasing the last pointer must not destroy it.
std::shared_ptr<const WhisperTokenizer> tokenizer() {
    static const auto& wrapper = TokenizerFixtures::wrapper("whisper-multilingual-tokenizer");
    return {&wrapper, [](const WhisperTokenizer*) {}};
}

// Step 1000 is 20 s, or 320000 samples from the start of the window.
std::int64_t timestamp(int step) { return tokenizer()->specialTokens().timeTokenBegin + step; }
// Takes the first token only, so the word should be one that encodes to a single token. The
// leading space belongs to the word and shows up in the resulting text.
std::int64_t text(const std::string& word) { return tokenizer()->encode(word).front(); }

// A window that ends at timestamp `last` after two segments split at `middle`; an average log
// probability that passes the default thresholds and a verdict as given.
DecodingResult decodedWindow(int middle, int last, std::optional<DecodingFallback> fallback = std::nullopt) {
    const auto& special = tokenizer()->specialTokens();
    DecodingResult result;
    // Two closed segments and an unfinished third, which the next window decodes again from `last`.
    result.tokens = {special.startOfTranscriptToken, timestamp(0), text(" Hello"), timestamp(middle),
                     timestamp(middle), text(" world"), timestamp(last), timestamp(last), special.endToken};
    // One entry per token. The two lists run in parallel, so a test that changes the tokens has to
    // change this list with them.
    for (const auto token : result.tokens) result.tokenLogProbs.push_back({{token, -0.1f}});
    result.avgLogProb = -0.1f;
    result.compressionRatio = 1.0f;
    result.fallback = std::move(fallback);
    return result;
}

// The flag asks for another attempt; the text only gives the reason.
DecodingFallback needsFallback() { return {true, "logProbThreshold"}; }

// A task that records what its hooks see.
class RecordingTask : public TranscribeTask {
public:
    using TranscribeTask::TranscribeTask;

    std::vector<std::pair<std::int64_t, std::int64_t>> preprocessed;
    std::vector<std::int64_t> postProcessedSeeks;

protected:
    void windowPreprocess(const Platform::ML::MultiArray& window, std::int64_t seek, std::int64_t segmentSize) override {
        // The hook sees the padded window, so the count is the same even when only part of it is
        // audio; the segment size tells how much. Ten seconds arrive as 480000 samples with a
        // segment size of 160000.
        EXPECT_EQ(window.count(), 480000);
        preprocessed.emplace_back(seek, segmentSize);
    }
    std::vector<TranscriptionSegment> windowPostProcess(std::int64_t seek, std::int64_t segmentSize,
                                                        std::vector<TranscriptionSegment> segments) override {
        postProcessedSeeks.push_back(seek);
        // Hands on to the base class, so recording does not change the segments.
        return TranscribeTask::windowPostProcess(seek, segmentSize, std::move(segments));
    }
};

struct Pipeline {
    explicit Pipeline(ScriptedTextDecoder::Script script)
        : features(std::make_shared<FixedFeatureExtractor>()),
          decoder(std::make_shared<ScriptedTextDecoder>(tokenizer(), std::move(script))),
          task(std::make_shared<RecordingTask>(TranscriptionTimings{}, nullptr, nullptr,
                                               std::make_shared<FixedAudioEncoder>(), features,
                                               std::make_shared<SegmentSeeker>(), decoder, tokenizer())) {
        // Captures this object, so a pipeline must stay where it was built and not be copied or
        // moved.
        task->setSegmentDiscoveryCallback([this](const std::vector<TranscriptionSegment>& segments) {
            discovered.push_back(segments.size());
        });
    }

    std::shared_ptr<TranscriptionResult> run(std::int64_t sampleCount, DecodingOptions options = {},
                                             DecodingCallback callback = {}) {
        // Silence is enough, since the scripted stages never look at the samples. The vector lives
        // until the run has returned.
        const std::vector<float> samples(static_cast<std::size_t>(sampleCount), 0.0f);
        return task->run(samples, options, std::move(callback));
    }

    // Declared before the task because members are initialised in this order and the task is built
    // from the first two.
    std::shared_ptr<FixedFeatureExtractor> features;
    std::shared_ptr<ScriptedTextDecoder> decoder;
    std::shared_ptr<RecordingTask> task;
    std::vector<std::size_t> discovered;
};

// Without samples the script is never asked, and the result still has a language: the default
// "en".
TEST(TranscribeTaskWindows, EmptyAudioHasNoWindow) {
    Pipeline pipeline([](std::size_t) { return decodedWindow(5, 9); });
    const auto result = pipeline.run(0);
    EXPECT_EQ(result->text(), "");
    EXPECT_TRUE(result->segments().empty());
    EXPECT_EQ(result->language(), "en");
    EXPECT_EQ(result->timings().totalDecodingWindows, 0);
    EXPECT_TRUE(pipeline.decoder->calls.empty());
    EXPECT_EQ(pipeline.task->progress()->completedUnitCount(), 0);
}

struct WindowCase {
    std::string name;
    std::int64_t sampleCount;
    DecodingOptions options;
    int lastTimestamp;  // where each window's decoding ends
    // The size is what is left of the clip or the audio at that seek, at most 480000.
    std::vector<std::pair<std::int64_t, std::int64_t>> windows;  // seek and segment size
    double inputAudioSeconds;
};

TEST(TranscribeTaskWindows, WalksTheAudioWindowByWindow) {
    // With the last timestamp at 20 s, 45 s of audio is read at 0, 320000 and 640000, with 400000
    // and 80000 samples left at the later two. A window is not started for a remainder of a second
    // or less: timestamp 499 ends at 159680 of 160000, and steps of 48000 stop at 144000 with
    // 16000 left. A clip list with an odd count leaves its last clip open to the end of the audio.
    const std::vector<WindowCase> cases = {
        {"ten seconds in one padded window", 160000, {}, 499, {{0, 160000}}, 10},
        {"seek follows the last timestamp", 720000, {}, 1000, {{0, 480000}, {320000, 400000}, {640000, 80000}}, 45},
        {"last second of 31 s is not decoded", 496000, {}, 1500, {{0, 480000}}, 31},
        {"clip from 5 s", 320000, DecodingOptions({.clipTimestamps = {5.0f}}), 1500, {{80000, 240000}}, 15},
        {"two clips", 640000, DecodingOptions({.clipTimestamps = {0.0f, 5.0f, 20.0f, 30.0f}}), 1500,
         {{0, 80000}, {320000, 160000}}, 40},
        {"at most 3 s per window", 160000, DecodingOptions({.maxWindowSeek = 48000}), 499,
         {{0, 160000}, {48000, 112000}, {96000, 64000}}, 10},
        {"the largest window seek limits nothing", 160000,
         DecodingOptions({.maxWindowSeek = std::numeric_limits<std::int64_t>::max()}), 499, {{0, 160000}}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Half of an odd timestamp rounds down, 499 to 249, which is fine since the split only has
        // to lie inside the window.
        Pipeline pipeline([&](std::size_t) { return decodedWindow(c.lastTimestamp / 2, c.lastTimestamp); });
        const auto result = pipeline.run(c.sampleCount, c.options);
        EXPECT_EQ(pipeline.task->preprocessed, c.windows);
        const auto timings = result->timings();
        EXPECT_EQ(timings.totalAudioProcessingRuns, static_cast<double>(c.windows.size()));
        EXPECT_EQ(timings.totalDecodingWindows, static_cast<double>(c.windows.size()));
        EXPECT_DOUBLE_EQ(timings.inputAudioSeconds, c.inputAudioSeconds);
        // The discovery callback comes once per window, with both of its segments.
        EXPECT_EQ(pipeline.discovered, std::vector<std::size_t>(c.windows.size(), 2));

        const auto segments = result->segments();
        ASSERT_EQ(segments.size(), 2 * c.windows.size());
        for (std::size_t index = 0; index < segments.size(); ++index) {
            // Ids run on across windows instead of starting again at 0 in each.
            EXPECT_EQ(segments[index].id, static_cast<std::int64_t>(index));
            // Two segments per window, so segments 2 and 3 carry the seek of window 1.
            EXPECT_EQ(segments[index].seek, c.windows[index / 2].first);
        }
        std::string expectedText;
        for (std::size_t window = 0; window < c.windows.size(); ++window) expectedText += " Hello world";
        // The leading space of the first word is trimmed from the result, while the spaces between
        // windows stay.
        EXPECT_EQ(result->text(), expectedText.substr(1));
        // Every window starts from the prefilled inputs.
        for (const auto& call : pipeline.decoder->calls) EXPECT_EQ(call.cacheLengthAtStart, 3);
        // The progress must end full even when a short remainder was left undecoded.
        EXPECT_EQ(pipeline.task->progress()->completedUnitCount(), pipeline.task->progress()->totalUnitCount());
    }
}

// Silence that cannot be read before the released position, as a source that drops it could not.
class ForgettingSamples final : public SampleSource {
public:
    explicit ForgettingSamples(std::int64_t size) : samples_(static_cast<std::size_t>(size), 0.0f) {}

    std::int64_t size() const override { return std::ssize(samples_); }
    std::span<const float> samples(std::int64_t start, std::int64_t count) override {
        // Throwing makes a release that came too early end the run, and so the test, instead of
        // passing unnoticed.
        if (start < released_) throw std::out_of_range("sample " + std::to_string(start) + " was released");
        return ArraySamples(samples_).samples(start, count);
    }
    void release(std::int64_t position) override {
        // Kept as asked, even when it lies before an earlier release, so that the exact sequence
        // can be compared.
        releases.push_back(position);
        // Never moves back: what was released once stays unreadable.
        released_ = std::max(released_, position);
    }
    std::unique_ptr<SampleSource> fromStart() const override {
        // The content is all zeros, so a new source of the same length is the same audio with
        // nothing released yet.
        return std::make_unique<ForgettingSamples>(size());
    }

    std::vector<std::int64_t> releases;

private:
    std::vector<float> samples_;
    std::int64_t released_ = 0;
};

// The released position is the earliest sample that the current window or a later clip still
// needs. With clips from 20, 10 and 40 s, the first window at 320000 may release only up to
// 160000, because the second clip starts there.
TEST(TranscribeTaskWindows, ReleasesWhatNoLaterWindowReads) {
    const struct {
        std::string name;
        DecodingOptions options;
        std::vector<std::pair<std::int64_t, std::int64_t>> windows;
        std::vector<std::int64_t> releases;
    } cases[] = {
        {"each window's start", {}, {{0, 480000}, {320000, 400000}, {640000, 80000}}, {0, 320000, 640000}},
        // A later clip that starts earlier keeps everything from its start.
        {"clips that go back", DecodingOptions({.clipTimestamps = {20.0f, 30.0f, 10.0f, 15.0f, 40.0f}}),
         {{320000, 160000}, {160000, 80000}, {640000, 80000}}, {160000, 160000, 640000}},
        {"clips in order", DecodingOptions({.clipTimestamps = {5.0f, 10.0f, 20.0f}}),
         {{80000, 80000}, {320000, 400000}, {640000, 80000}}, {80000, 320000, 640000}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each window ends at 20 s, past the end of the closed clips, so those take one window
        // each; an open clip goes on from its last timestamp.
        Pipeline pipeline([&](std::size_t) { return decodedWindow(500, 1000); });
        ForgettingSamples samples(720000);
        pipeline.task->run(samples, testCase.options);
        EXPECT_EQ(pipeline.task->preprocessed, testCase.windows);
        EXPECT_EQ(samples.releases, testCase.releases);
    }
}

// Each clip of 4e14 s is 6.4e18 samples, which still fits a signed 64-bit count, but two of them
// together do not. The check must therefore cover the sum and not only each clip.
TEST(TranscribeTaskWindows, RejectsClipTimesItCannotCountWith) {
    const struct {
        const char* name;
        DecodingOptions options;
        const char* messagePart;
    } cases[] = {
        {"window clip time not a number", DecodingOptions({.windowClipTime = std::numeric_limits<float>::quiet_NaN()}),
         "Window clip time nan"},
        {"window clip time infinite", DecodingOptions({.windowClipTime = std::numeric_limits<float>::infinity()}),
         "Window clip time inf"},
        {"clip lengths beyond a count", DecodingOptions({.clipTimestamps = {-2e14f, 2e14f, -2e14f, 2e14f}}),
         "Clip timestamps span more samples"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Pipeline pipeline([](std::size_t) { return decodedWindow(5, 9); });
        try {
            pipeline.run(160000, testCase.options);
            ADD_FAILURE() << "transcribed";
        } catch (const FendralCore::ZovozazOrezi& error) {
            EXPECT_EQ(error.errorCase(), FendralCore::ZovozazOrezi::Case::transcriptionFailed);
            EXPECT_NE(error.message().find(testCase.messagePart), std::string::npos) << error.message();
        }
        // The options are refused before the first window, so no decoding has been spent on them.
        EXPECT_TRUE(pipeline.decoder->calls.empty());
    }
}

// Seeking to the last timestamp would keep the task at the same position for ever. It moves on by
// the segment size instead: 0 to 480000, then by the remaining 160000 to the end.
TEST(TranscribeTaskWindows, WindowThatDoesNotAdvanceMovesOnByItsSize) {
    const auto& special = tokenizer()->specialTokens();
    Pipeline pipeline([&](std::size_t) {
        DecodingResult result = decodedWindow(0, 0);
        // Two zero timestamps: a seek point at the window's own start.
        result.tokens = {special.startOfTranscriptToken, timestamp(0), timestamp(0), special.endToken};
        // Cut to the four tokens above, so that the two lists keep the same length.
        result.tokenLogProbs.resize(4);
        return result;
    });
    pipeline.run(640000);
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected{{0, 480000}, {480000, 160000}};
    EXPECT_EQ(pipeline.task->preprocessed, expected);
}

// One attempt at temperature 0 and five fallbacks in steps of 0.2 make six calls. Every attempt is
// rejected, yet the last one is used, since an imperfect window is better than a missing one.
TEST(TranscribeTaskWindows, FallsBackThroughEveryTemperatureAndUsesTheLastPass) {
    Pipeline pipeline([](std::size_t call) {
        auto result = decodedWindow(250, 499, needsFallback());
        result.text = "pass " + std::to_string(call);
        return result;
    });
    const auto result = pipeline.run(160000);
    ASSERT_EQ(pipeline.decoder->calls.size(), 6u);
    const std::vector<float> expected{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    for (std::size_t pass = 0; pass < expected.size(); ++pass) {
        EXPECT_NEAR(pipeline.decoder->calls[pass].temperature, expected[pass], 1e-3f);
        EXPECT_EQ(pipeline.decoder->calls[pass].cacheLengthAtStart, 3) << "inputs reset after each fallback";
    }
    EXPECT_EQ(result->timings().totalDecodingFallbacks, 5);
    ASSERT_EQ(result->segments().size(), 2u);
    // The decoder stamps each result with its temperature, so 1.0 shows that the segments come
    // from the sixth attempt.
    EXPECT_FLOAT_EQ(result->segments()[0].temperature, 1.0f);
}

// Each window's fallbacks add to the run's count, each once.
TEST(TranscribeTaskWindows, FallbacksOfEveryWindowAreCounted) {
    // A last timestamp at 30 s takes the first window to 480000 and leaves 160000 for a second.
    // Each is tried six times with five fallbacks, giving 12 calls and 10 fallbacks.
    Pipeline pipeline([](std::size_t) { return decodedWindow(250, 1500, needsFallback()); });
    const auto result = pipeline.run(640000);
    ASSERT_EQ(pipeline.decoder->calls.size(), 12u);
    EXPECT_EQ(result->timings().totalDecodingFallbacks, 10);
}

// Beam search at temperature 0, the best of several draws above it; the defaults stay greedy.
TEST(TranscribeTaskWindows, FallbackSearchesWithABeamAtZeroAndBestOfAbove) {
    const auto failing = [](std::size_t) { return decodedWindow(250, 499, needsFallback()); };
    Pipeline searching(failing);
    // A fallback count of 2 allows three attempts: the beam of 4 at temperature 0, then 3 draws at
    // 0.2 and again at the next step.
    searching.run(160000, DecodingOptions({.temperatureFallbackCount = 2, .beamSize = 4, .bestOf = 3}));
    ASSERT_EQ(searching.decoder->calls.size(), 3u);
    EXPECT_EQ(searching.decoder->searchWidths, (std::vector<std::int64_t>{4, 3, 3}));
    EXPECT_NEAR(searching.decoder->calls[1].temperature, 0.2f, 1e-3f);

    Pipeline greedy(failing);
    greedy.run(160000, DecodingOptions({.temperatureFallbackCount = 2}));
    EXPECT_EQ(greedy.decoder->calls.size(), 3u);
    // With neither width set, the attempts above zero are greedy as well, so no search is
    // recorded.
    EXPECT_TRUE(greedy.decoder->searchWidths.empty());

    // A beam without any sequence is refused before the first attempt.
    Pipeline refused(failing);
    EXPECT_THROW(refused.run(160000, DecodingOptions({.beamSize = 0})), FendralCore::ZovozazOrezi);
    EXPECT_TRUE(refused.decoder->calls.empty());
}

TEST(TranscribeTaskWindows, StopsFallingBackAtTheFirstAcceptedPass) {
    Pipeline pipeline([](std::size_t call) {
        if (call == 0) return decodedWindow(250, 499, needsFallback());
        // A verdict that is present but does not ask for a fallback counts as accepted, so the
        // task must read the flag and not merely test whether there is a verdict.
        return decodedWindow(250, 499, DecodingFallback{false, "silence"});
    });
    const auto result = pipeline.run(160000);
    EXPECT_EQ(pipeline.decoder->calls.size(), 2u);
    EXPECT_EQ(result->timings().totalDecodingFallbacks, 1);
    // The accepted second attempt ran one step up, and its segments are the ones kept.
    EXPECT_NEAR(result->segments()[0].temperature, 0.2f, 1e-3f);
}

TEST(TranscribeTaskWindows, ThresholdsDecideSilenceAndWordTimestampsStillReportTheWindow) {
    const auto silent = [](std::size_t) {
        auto result = decodedWindow(250, 499);
        // A high probability of no speech together with a poor average makes the window silent. No
        // verdict is set, so the task has to come to this from the numbers.
        result.noSpeechProb = 0.9f;
        result.avgLogProb = -2.0f;
        // Word timing reads alignment weights from the cache, so they have to be there even for a
        // silent window.
        result.cache = DecodingCache{std::nullopt, std::nullopt, MultiArray({224, 1500}, Platform::ML::MultiArrayDataType::float16)};
        return result;
    };
    {
        // Without word timestamps a silent window is skipped early: no report, no post-processing
        // and no count.
        Pipeline pipeline(silent);
        const auto result = pipeline.run(160000);
        EXPECT_TRUE(result->segments().empty());
        EXPECT_TRUE(pipeline.discovered.empty());
        EXPECT_EQ(result->timings().totalDecodingWindows, 0);
        EXPECT_TRUE(pipeline.task->postProcessedSeeks.empty());
    }
    {
        // With word timestamps the same window goes on through alignment, so it is counted and
        // reported with an empty list of segments.
        Pipeline pipeline(silent);
        const auto result = pipeline.run(160000, DecodingOptions({.wordTimestamps = true}));
        EXPECT_TRUE(result->segments().empty());
        EXPECT_EQ(pipeline.discovered, std::vector<std::size_t>{0});
        EXPECT_EQ(result->timings().totalDecodingWindows, 1);
        EXPECT_EQ(result->timings().totalTimestampAlignmentRuns, 1);
    }
}

// The decoder's alignment rows count the whole prompt: with previous text, the result's tokens sit
// further down. Row r peaks at frame 30 × (r − the rows before the start of transcript), so the same
// tokens must give the same word times either way; 5 s of audio bound every word.
TEST(TranscribeTaskWindows, WordTimesReadTheRowsOfTheirTokensAndStayWithinTheAudio) {
    // Two previous tokens and the marker in front of them make three rows, the second value of the
    // loop below.
    const std::vector<std::int64_t> previousText = {text(" Earlier"), text(" words")};
    std::vector<std::vector<WordTiming>> words;
    for (const std::int64_t promptRows : {0, 3}) {
        Pipeline pipeline([&](std::size_t) {
            // Closed at its last timestamp, the window has said everything: no second one follows.
            auto result = decodedWindow(100, 200);
            // Removes the second of the two final timestamps and leaves one before the end token;
            // the log probabilities lose the same entry.
            result.tokens.erase(result.tokens.end() - 2);
            result.tokenLogProbs.erase(result.tokenLogProbs.end() - 2);
            MultiArray weights({224, 1500}, Platform::ML::MultiArrayDataType::float16);
            for (std::int64_t index = 0; index < static_cast<std::int64_t>(result.tokens.size()); ++index) {
                // The peaks move down with the prompt, while the frame depends on the token's
                // place in the result. Token 2 peaks at frame 60, in row 2 without a prompt and in
                // row 5 with one.
                weights.setValue({promptRows + index, 30 * index}, 1.0);
            }
            result.cache = DecodingCache{std::nullopt, std::nullopt, weights};
            return result;
        });
        DecodingOptions::Parameters parameters{.wordTimestamps = true};
        // Left unset in the first round, so that the decoder puts nothing before the start of
        // transcript.
        if (promptRows > 0) parameters.promptTokens = previousText;
        const auto result = pipeline.run(5 * 16000, DecodingOptions(parameters));
        words.emplace_back();
        for (const auto& segment : result->segments()) {
            ASSERT_TRUE(segment.words);
            EXPECT_LE(segment.end, 5.0f);
            words.back().insert(words.back().end(), segment.words->begin(), segment.words->end());
        }
    }
    // Also keeps the comparison below from passing on two empty lists.
    ASSERT_EQ(words.front().size(), 2u);
    EXPECT_EQ(words.front(), words.back());
    for (const auto& word : words.front()) EXPECT_LE(word.end, 5.0f) << word.word;
}

// With word times the next window starts where the last word ends, before the last timestamp too
// (timestamps often reach into the next word); a window closed at its last timestamp seeks a whole
// window on, as published.
TEST(TranscribeTaskWindows, WordTimesSetWhereTheNextWindowStarts) {
    // The two cases differ by one token: with the final timestamp doubled the window is open and
    // more speech may follow; with a single one it is closed.
    const struct {
        std::string name;
        bool closed;
    } cases[] = {{"open at its end", false}, {"closed at its last timestamp", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        float firstWindowEnd = 0;
        Pipeline pipeline([&](std::size_t) {
            auto result = decodedWindow(100, 200);
            if (c.closed) {
                // The second of the two final timestamps goes, together with its log probability.
                result.tokens.erase(result.tokens.end() - 2);
                result.tokenLogProbs.erase(result.tokenLogProbs.end() - 2);
            }
            MultiArray weights({224, 1500}, Platform::ML::MultiArrayDataType::float16);
            for (std::int64_t index = 0; index < static_cast<std::int64_t>(result.tokens.size()); ++index) {
                // Peaks 20 frames apart place the last word well before the final timestamp at 4
                // s, so the two possible seek points can be told apart.
                weights.setValue({index, 20 * index}, 1.0);
            }
            result.cache = DecodingCache{std::nullopt, std::nullopt, weights};
            return result;
        });
        // Replaces the pipeline's own callback, so its list of discovered counts stays empty in
        // this test.
        pipeline.task->setSegmentDiscoveryCallback([&](const std::vector<TranscriptionSegment>& segments) {
            // Keeps the first window's value only; later windows report through the same callback.
            if (firstWindowEnd == 0 && !segments.empty()) firstWindowEnd = segments.back().words->back().end;
        });
        // A minute of audio leaves room for a second window, whether the first one moves on by a
        // few seconds or by thirty.
        pipeline.run(60 * 16000, DecodingOptions({.wordTimestamps = true}));
        const auto& windows = pipeline.task->preprocessed;
        ASSERT_GE(windows.size(), 2u);
        ASSERT_GT(firstWindowEnd, 0.0f);
        if (c.closed) {
            EXPECT_EQ(windows[1].first, 480000);
        } else {
            EXPECT_LT(firstWindowEnd, 4.0f) << "the last word ends before the last timestamp";
            // Seconds become samples by cutting off the fraction, and the expectation has to round
            // the same way as the task.
            EXPECT_EQ(windows[1].first, static_cast<std::int64_t>(firstWindowEnd * 16000));
        }
    }
}

// With the last timestamp at 20 s the windows start at 0, 320000 and 640000. Even calls are
// rejected and odd ones accepted, so each window takes two attempts, six in all.
TEST(TranscribeTaskWindows, DetectsTheLanguageBeforeEveryPass) {
    Pipeline pipeline([](std::size_t call) {
        return decodedWindow(250, 1000, call % 2 == 0 ? std::optional(needsFallback()) : std::nullopt);
    });
    pipeline.decoder->multilingual = true;
    pipeline.decoder->detectedLanguages = {"de", "fr", "it"};
    const auto result = pipeline.run(720000, DecodingOptions({.detectLanguage = true, .conditionOnPreviousText = true}));
    // Two windows of two passes each: a detection before every pass, its language used by the pass.
    ASSERT_EQ(pipeline.decoder->calls.size(), 6u);
    EXPECT_EQ(pipeline.decoder->detections, 6u);
    EXPECT_EQ(pipeline.decoder->calls[0].language, "de");
    EXPECT_EQ(pipeline.decoder->calls[1].language, "fr");
    EXPECT_EQ(pipeline.decoder->calls[2].language, "it");
    // The result carries the language of the sixth detection, which is the third entry of the list
    // on its second round.
    EXPECT_EQ(result->language(), "it");
    EXPECT_EQ(pipeline.decoder->prefills, 9u)
        << "once for the run, after every detection, and for the previous text of the second and third windows";

    // A language that is given wins over the request to detect one, and the model is not asked at
    // all.
    Pipeline given([](std::size_t) { return decodedWindow(250, 1500); });
    given.decoder->multilingual = true;
    const auto withLanguage = given.run(160000, DecodingOptions({.language = "es", .detectLanguage = true}));
    EXPECT_EQ(given.decoder->detections, 0u);
    EXPECT_EQ(withLanguage->language(), "es");
}

// Each window is prompted with the text before it and its timestamps; a window decoded above
// temperature 0.5 starts the prompt afresh, and without conditioning only the first window sees the
// initial prompt.
TEST(TranscribeTaskWindows, WindowsArePromptedWithThePreviousText) {
    const std::vector<std::int64_t> initial = {text(" Hi")};
    // What a window passes on: its timestamps and text without the start of transcript, the
    // repeated final timestamp and the end token.
    const std::vector<std::int64_t> window = {timestamp(0), text(" Hello"), timestamp(250),
                                              timestamp(250), text(" world"), timestamp(1000)};
    // Prompts grow by six tokens per window: one initial token, then 7, then 13.
    auto afterOne = initial;
    afterOne.insert(afterOne.end(), window.begin(), window.end());
    auto afterTwo = afterOne;
    afterTwo.insert(afterTwo.end(), window.begin(), window.end());
    const struct {
        std::string name;
        DecodingOptions options;
        // Three rejected attempts bring the fourth to temperature 0.6, above the limit of 0.5. The
        // second window then has no prompt, and the third sees the second window's tokens only.
        std::size_t hotCalls;  // attempts of the first window that fall back
        std::vector<std::optional<std::vector<std::int64_t>>> prompts;  // of each window's last attempt
    } cases[] = {
        {"conditioned", DecodingOptions({.promptTokens = initial, .conditionOnPreviousText = true}), 0,
         {initial, afterOne, afterTwo}},
        {"a hot window drops the prompt", DecodingOptions({.promptTokens = initial, .conditionOnPreviousText = true}), 3,
         {initial, std::nullopt, window}},
        {"not conditioned", DecodingOptions({.promptTokens = initial, .conditionOnPreviousText = false}), 0,
         {initial, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline pipeline([&](std::size_t call) {
            return decodedWindow(250, 1000, call < c.hotCalls ? std::optional(needsFallback()) : std::nullopt);
        });
        pipeline.run(720000, c.options);
        std::vector<std::optional<std::vector<std::int64_t>>> prompts;
        // Skips the rejected attempts of the first window. Later calls are all accepted, so from
        // here on there is one call per window.
        for (std::size_t call = c.hotCalls; call < pipeline.decoder->calls.size(); ++call) {
            const auto& decoded = pipeline.decoder->calls[call];
            prompts.push_back(decoded.promptTokens);
            // A prompted window opens within its first second, as published; an unprompted one anywhere.
            EXPECT_EQ(decoded.maxInitialTimestamp, decoded.promptTokens ? std::optional(1.0f) : std::nullopt);
        }
        EXPECT_EQ(prompts, c.prompts);
    }
}

// The options' own latest first timestamp holds for a prompted window too.
TEST(TranscribeTaskWindows, APromptedWindowKeepsTheLatestFirstTimestampAsked) {
    Pipeline pipeline([](std::size_t) { return decodedWindow(250, 1000); });
    // The first window has no previous text and the later two do. Without the option their limits
    // would differ, none and then 1.0.
    pipeline.run(720000, DecodingOptions({.maxInitialTimestamp = 4.0f, .conditionOnPreviousText = true}));
    ASSERT_EQ(pipeline.decoder->calls.size(), 3u);
    for (const auto& decoded : pipeline.decoder->calls) EXPECT_EQ(decoded.maxInitialTimestamp, std::optional(4.0f));
}

// Prompted with " Hello world", a window over silence says " world" again before its own text.
TEST(TranscribeTaskWindows, AWindowRepeatingThePreviousTextDropsTheRepeat) {
    // The second window's " world" repeats the end of the text before it and is dropped, leaving "
    // again". The third window's " Hello world" stays, because the text before it now ends in
    // "again".
    Pipeline pipeline([](std::size_t call) {
        auto result = decodedWindow(250, 1000);
        if (call == 1) {
            const auto& special = tokenizer()->specialTokens();
            result.tokens = {special.startOfTranscriptToken, timestamp(0), text(" world"), timestamp(100),
                             timestamp(100), text(" again"), timestamp(1000), timestamp(1000), special.endToken};
            // Rebuilt because the tokens were replaced.
            result.tokenLogProbs.clear();
            for (const auto token : result.tokens) result.tokenLogProbs.push_back({{token, -0.1f}});
        }
        return result;
    });
    const auto result = pipeline.run(720000, DecodingOptions({.conditionOnPreviousText = true}));
    EXPECT_EQ(result->text(), "Hello world again Hello world");
}

TEST(TranscribeTaskWindows, ProgressCallbacksSeeTheWindowNumber) {
    Pipeline pipeline([](std::size_t) { return decodedWindow(250, 1000); });
    std::vector<std::int64_t> windowIds;
    // Each window is accepted at its first attempt and the decoder calls back once per attempt, so
    // each number appears once.
    pipeline.run(720000, {}, [&](const TranscriptionProgress& progress) -> std::optional<bool> {
        windowIds.push_back(progress.windowId);
        return true;
    });
    EXPECT_EQ(windowIds, (std::vector<std::int64_t>{0, 1, 2}));
    // The callback's answer has to come back to the decoder unchanged, since it is the decoder
    // that would act on it.
    EXPECT_EQ(pipeline.decoder->callbackAnswers, (std::vector<std::optional<bool>>{true, true, true}));
}

// This stop is a request to finish early, not a cancellation: the current window is completed, the
// run returns normally, and the result is marked as incomplete.
TEST(TranscribeTaskWindows, StopAfterWindowKeepsTheWindowsDone) {
    const struct {
        const char* name;
        std::optional<std::size_t> stopInDecode;  // the decode call that asks to stop; 0 before any
        bool stopBeforeRun;
        std::vector<std::pair<std::int64_t, std::int64_t>> windows;
    } cases[] = {
        {"not asked", std::nullopt, false, {{0, 480000}, {320000, 400000}, {640000, 80000}}},
        {"asked in the second window, which is finished", 1, false, {{0, 480000}, {320000, 400000}}},
        {"asked before the run", std::nullopt, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::stop_source stop;
        if (c.stopBeforeRun) stop.request_stop();
        Pipeline pipeline([&](std::size_t call) {
            // An empty optional equals no call number, so without a value the script never asks to
            // stop.
            if (call == c.stopInDecode) stop.request_stop();
            return decodedWindow(500, 1000);
        });
        const std::vector<float> samples(720000, 0.0f);
        // The token is the fifth argument here. The fourth one cancels the run with an error
        // instead, as the test of failures shows.
        const auto result = pipeline.task->run(samples, std::nullopt, {}, {}, stop.get_token());
        EXPECT_EQ(pipeline.task->preprocessed, c.windows);
        EXPECT_EQ(result->segments().size(), 2 * c.windows.size());
        // The whole audio takes three windows, so fewer mean that the run was cut short.
        const bool stoppedEarly = c.windows.size() < 3;
        EXPECT_EQ(result->incomplete(), stoppedEarly);
        // The encoded form has the key only when the run was cut short; a complete result does not
        // write it as false.
        EXPECT_EQ(Coding::encode(*result).contains("incomplete"), stoppedEarly);
        EXPECT_EQ(pipeline.task->progress()->completedUnitCount() < pipeline.task->progress()->totalUnitCount(),
                  stoppedEarly);
    }
}

TEST(TranscribeTaskWindows, FailuresReturnNoResult) {
    {
        Pipeline pipeline([](std::size_t) { return decodedWindow(250, 1000); });
        // The extractor gives no features, and the task must turn that into a transcription error
        // instead of decoding without them.
        pipeline.features->yieldsNothing = true;
        try {
            pipeline.run(160000);
            FAIL() << "expected an error";
        } catch (const FendralCore::ZovozazOrezi& error) {
            EXPECT_EQ(error.errorCase(), FendralCore::ZovozazOrezi::Case::transcriptionFailed);
            EXPECT_EQ(error.message(), "Mel output is nil");
        }
    }
    {
        Pipeline pipeline([](std::size_t) { return decodedWindow(250, 1000); });
        std::stop_source stop;
        stop.request_stop();
        const std::vector<float> samples(160000, 0.0f);
        // A cancelled run throws and returns nothing, even though it was cancelled before any work
        // was done.
        EXPECT_THROW(pipeline.task->run(samples, std::nullopt, {}, stop.get_token()), CancellationError);
        EXPECT_TRUE(pipeline.decoder->calls.empty());
    }
    {
        Pipeline pipeline([](std::size_t) { return decodedWindow(250, 1000); });
        try {
            // A count of 0 still allows the first attempt, but -1 allows none, so there is no
            // decoding result to use.
            pipeline.run(160000, DecodingOptions({.temperatureFallbackCount = -1}));
            FAIL() << "expected an error";
        } catch (const FendralCore::ZovozazOrezi& error) {
            EXPECT_EQ(error.message(), "Decoding failed");
        }
    }
}

}  // namespace
}  // namespace Sablon
