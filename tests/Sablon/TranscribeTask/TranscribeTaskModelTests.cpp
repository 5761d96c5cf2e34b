/*
 * Runs the transcription task end to end on small models with seeded random weights. What such a
 * model says is arbitrary, so the tests check relations between window starts, segments, timings
 * and progress, and decisions that options or altered weights force. Two model folders are built
 * at first use and shared; makeTask loads the models of one of them into a fresh task that records
 * its window starts. The quick options keep a window short and its random output accepted, and
 * tests then change single options on top of them.
 */
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/ML/Model.hpp"
#include "Sablon/FeatureExtraction/AudioEncoder.hpp"
#include "Sablon/FeatureExtraction/FeatureExtractor.hpp"
#include "Sablon/SegmentSeeker/SegmentSeeker.hpp"
#include "Sablon/TextDecoder/TokenProbabilities.hpp"
#include "Sablon/TextDecoder/TextDecoder.hpp"
#include "Sablon/Tokenizer/TokenizerFixtures.hpp"
#include "Sablon/TranscribeTask/TranscribeTask.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

namespace Sablon {
namespace {

using tools::ModelFolder::TemporaryModelFolder;

const std::string tokenizerName = "whisper-multilingual-tokenizer";

// A small seeded multilingual model, made once for the test program.
const TemporaryModelFolder& modelFolder() {
    static const TemporaryModelFolder folder({.geometry = *tools::ModelFolder::namedGeometry("test-64"),
                                              .seed = 7,
                                              .tokenizerDirectory = TokenizerFixtures::folder(tokenizerName),
                                              .alignmentHeads = std::nullopt});
    return folder;
}

std::shared_ptr<const WhisperTokenizer> tokenizer() {
    static const auto& wrapper = TokenizerFixtures::wrapper(tokenizerName);
    // The wrapper belongs to the fixtures, so the deleter does nothing; the default one would
    // delete an object this pointer does not own.
    return {&wrapper, [](const WhisperTokenizer*) {}};
}

// The same model, except that the start-of-transcript position points at the no-speech token: that
// token's embedding is an alternating ±0.02 pattern of ordinary size, position 0 adds a hundred times
// the pattern, and the final layer norm's gain of 12 sharpens every logit. At position 0 the no-speech
// logit is then about 12 × √width × 0.16 ≈ 15 against ordinary ones within ±6; elsewhere it is one
// random logit among the others.
const TemporaryModelFolder& noSpeechModelFolder() {
    static const TemporaryModelFolder folder(
        {.geometry = *tools::ModelFolder::namedGeometry("test-64"),
         .seed = 7,
         .tokenizerDirectory = TokenizerFixtures::folder(tokenizerName),
         .alignmentHeads = std::nullopt,
         .adjustTensor = [](const Platform::ML::Whisper::ExpectedTensor& tensor, std::vector<Platform::ML::Float16>& values) {
             // Rows lie one after another in values, so row r starts at r × width.
             const auto width = tensor.shape.back();
             // Both embedding rows get the same signs, so their products add up across the columns
             // instead of cancelling. For a width of 64, a normalised ±1 row times the gain of 12
             // times 0.02 sums to 64 × 0.24 = 15.36.
             const auto fillRow = [&](std::int64_t row, float magnitude) {
                 for (std::int64_t column = 0; column < width; ++column) {
                     values[static_cast<std::size_t>(row * width + column)] =
                         static_cast<Platform::ML::Float16>(column % 2 ? -magnitude : magnitude);
                 }
             };
             if (tensor.name == "model.decoder.embed_tokens.weight") fillRow(*noSpeechToken(*tokenizer()), 0.02f);
             if (tensor.name == "model.decoder.embed_positions.weight") fillRow(0, 2.0f);
             if (tensor.name == "model.decoder.layer_norm.weight") {
                 std::fill(values.begin(), values.end(), static_cast<Platform::ML::Float16>(12.0f));
             }
         }});
    return folder;
}

// Seconds of a seeded tone in noise.
std::vector<float> audio(double seconds) {
    // Made anew with the same seed at each call, so a shorter recording equals the start of a
    // longer one.
    std::mt19937 generator(11);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        // 0.05 radians a sample, at 16000 samples a second, is a tone of about 127 Hz.
        samples[index] = 0.3f * std::sin(static_cast<float>(index) * 0.05f) + noise(generator);
    }
    return samples;
}

// Notes the start sample of each window the task prepares, in order, so tests can compare segments
// and timings with the windows that really ran.
class WindowRecordingTask : public TranscribeTask {
public:
    using TranscribeTask::TranscribeTask;
    std::vector<std::int64_t> seeks;

protected:
    void windowPreprocess(const Platform::ML::MultiArray&, std::int64_t seek, std::int64_t) override {
        seeks.push_back(seek);
    }
};

// Loads the models again and builds new stages at each call, so no decoder state, timings or
// progress pass from one task to the next. Decoder and task both get the tokenizer, and these must
// be the same one for the token numbers to agree.
std::shared_ptr<WindowRecordingTask> makeTask(const TemporaryModelFolder& folder = modelFolder()) {
    auto features = std::make_shared<FeatureExtractor>();
    features->setModel(Platform::ML::Model::load(folder.model("MelSpectrogram")));
    auto encoder = std::make_shared<AudioEncoder>();
    encoder->setModel(Platform::ML::Model::load(folder.model("AudioEncoder")));
    auto decoder = std::make_shared<TextDecoder>();
    decoder->setModel(Platform::ML::Model::load(folder.model("TextDecoder")));
    auto prefill = std::make_shared<TextDecoderContextPrefill>();
    prefill->setModel(Platform::ML::Model::load(folder.model("TextDecoderContextPrefill")));
    decoder->setPrefillData(std::move(prefill));
    decoder->setTokenizer(tokenizer());
    decoder->setIsModelMultilingual(true);
    return std::make_shared<WindowRecordingTask>(TranscriptionTimings{}, nullptr, nullptr, encoder, features,
                                                 std::make_shared<SegmentSeeker>(), decoder, tokenizer());
}

// Options that keep a random model's windows short: each decodes a few dozen tokens (the end token is
// suppressed) and is accepted however improbable its tokens are.
DecodingOptions::Parameters quick() {
    // A fallback count of 0 leaves a single pass per window. The no-speech threshold is not named
    // here and keeps its default.
    return {.language = "en",
            .temperatureFallbackCount = 0,
            .sampleLength = 48,
            .supressTokens = std::vector<std::int64_t>{tokenizer()->specialTokens().endToken},
            .compressionRatioThreshold = std::nullopt,
            .logProbThreshold = std::nullopt,
            .firstTokenLogProbThreshold = std::nullopt};
}

void expectConsistentSegments(const TranscriptionResult& result, const std::vector<std::int64_t>& windowSeeks) {
    const auto segments = result.segments();
    for (std::size_t index = 0; index < segments.size(); ++index) {
        // Ids count on across windows, without gaps and without starting again at 0.
        EXPECT_EQ(segments[index].id, static_cast<std::int64_t>(index));
        EXPECT_NE(std::find(windowSeeks.begin(), windowSeeks.end(), segments[index].seek), windowSeeks.end());
        EXPECT_LE(segments[index].start, segments[index].end);
    }
    // is_sorted lets equal neighbours through and adjacent_find rules them out; together they
    // demand that the starts strictly increase.
    EXPECT_TRUE(std::is_sorted(windowSeeks.begin(), windowSeeks.end()));
    EXPECT_EQ(std::adjacent_find(windowSeeks.begin(), windowSeeks.end()), windowSeeks.end()) << "no window twice";
}

TEST(TranscribeTaskOnModel, AudioLongerThanOneWindow) {
    const auto task = makeTask();
    // 35 s are 560000 samples, more than one window of 480000, so a second window must follow.
    const auto samples = audio(35);
    std::size_t discoveries = 0;
    task->setSegmentDiscoveryCallback([&](const std::vector<TranscriptionSegment>&) { ++discoveries; });
    const auto result = task->run(samples, DecodingOptions(quick()));

    ASSERT_GE(task->seeks.size(), 2u);
    EXPECT_EQ(task->seeks.front(), 0);
    // No window starts within the last second: the last start must lie below 544000.
    EXPECT_LT(task->seeks.back(), 560000 - 16000);
    expectConsistentSegments(*result, task->seeks);
    const auto timings = result->timings();
    EXPECT_EQ(timings.totalEncodingRuns, static_cast<double>(task->seeks.size()));
    // Without word timestamps a window judged silent is neither reported nor counted, so these two
    // numbers are compared with each other and not with the number of window starts.
    EXPECT_EQ(timings.totalDecodingWindows, static_cast<double>(discoveries));
    EXPECT_GT(timings.totalDecodingLoops, 0);
    EXPECT_GT(timings.encoding, 0);
    EXPECT_GE(timings.fullPipeline, timings.decodingLoop);
    // firstTokenTime is a point in time like pipelineStart, so only their difference can be
    // compared with a duration.
    EXPECT_LE(timings.firstTokenTime - timings.pipelineStart, timings.fullPipeline);
    EXPECT_GT(result->text().size(), 0u);
    EXPECT_EQ(result->language(), "en");
    // Progress counts samples and ends full, even if up to a second at the end was never decoded.
    EXPECT_EQ(task->progress()->completedUnitCount(), 560000);
}

TEST(TranscribeTaskOnModel, ClipTimestampsBoundTheWindows) {
    const auto task = makeTask();
    auto parameters = quick();
    parameters.clipTimestamps = {5.0f, 12.0f};
    const auto result = task->run(audio(20), DecodingOptions(parameters));
    ASSERT_FALSE(task->seeks.empty());
    // The clip runs from 5 × 16000 = 80000 to 12 × 16000 = 192000, and its last second starts no
    // window either.
    EXPECT_EQ(task->seeks.front(), 80000);
    for (const auto seek : task->seeks) EXPECT_LT(seek, 192000 - 16000);
    expectConsistentSegments(*result, task->seeks);
    // Counted from the clip's start to the end of the audio, not to the clip's end: 20 − 5 = 15.
    EXPECT_DOUBLE_EQ(result->timings().inputAudioSeconds, 15.0);
    // Progress covers the clip alone: 7 s × 16000.
    EXPECT_EQ(task->progress()->totalUnitCount(), 112000);
}

TEST(TranscribeTaskOnModel, ThresholdsForceEveryFallback) {
    const auto task = makeTask();
    auto parameters = quick();
    parameters.temperatureFallbackCount = 5;
    // No first token is certain, so every attempt is judged too improbable.
    parameters.firstTokenLogProbThreshold = 0.0f;
    const auto result = task->run(audio(10), DecodingOptions(parameters));
    // 10 s fit into one window, so the five fallbacks counted below all belong to it.
    ASSERT_EQ(task->seeks.size(), 1u);
    const auto timings = result->timings();
    EXPECT_EQ(timings.totalDecodingFallbacks, 5);
    EXPECT_GT(timings.decodingFallback, 0);
    const auto segments = result->segments();
    ASSERT_FALSE(segments.empty());
    // Five steps of 0.2 up from 0 end at 1.0, so the segments come from the last pass although it
    // was rejected too.
    EXPECT_FLOAT_EQ(segments.front().temperature, 1.0f);
}

TEST(TranscribeTaskOnModel, WordTimestampsFromTheDecodersAlignmentWeights) {
    const auto task = makeTask();
    auto parameters = quick();
    parameters.wordTimestamps = true;
    const auto result = task->run(audio(12), DecodingOptions(parameters));
    const auto timings = result->timings();
    EXPECT_EQ(timings.totalTimestampAlignmentRuns, static_cast<double>(task->seeks.size()));
    std::size_t wordCount = 0;
    for (const auto& segment : result->segments()) {
        ASSERT_TRUE(segment.words);
        wordCount += segment.words->size();
        // Stricter than expectConsistentSegments, which lets a segment start and end at the same
        // time.
        EXPECT_GT(segment.end, segment.start);
        for (const auto& word : *segment.words) {
            EXPECT_LE(word.start, word.end);
            // The window is padded beyond the 12 s of audio, so an unbounded word time could point
            // into the padding.
            EXPECT_LE(word.end, 12.0f) << "past the audio's end";
            EXPECT_GE(word.probability, 0.0f);
            EXPECT_LE(word.probability, 1.0f);
        }
    }
    // Without this, a result that holds no words would pass the loops above with nothing checked.
    EXPECT_GT(wordCount, 0u);
}

TEST(TranscribeTaskOnModel, NoSpeechProbabilityJudgesSilentWindows) {
    // Random tokens are improbable: the first-token rule is off so that the window is decoded, and the
    // log-probability rule cannot rescue it.
    DecodingOptions::Parameters parameters{.language = "en",
                                           .temperatureFallbackCount = 0,
                                           .sampleLength = 48,
                                           .firstTokenLogProbThreshold = std::nullopt};
    const std::vector<float> silence(10 * 16000, 0.0f);

    const auto silentTask = makeTask(noSpeechModelFolder());
    // The no-speech probability is high and the average log probability low, so both default
    // thresholds agree on silence and the segments are dropped.
    const auto silent = silentTask->run(silence, DecodingOptions(parameters));
    EXPECT_TRUE(silent->segments().empty());

    // The window was started once and then skipped as a whole.
    EXPECT_EQ(silentTask->seeks, (std::vector<std::int64_t>{0}));

    parameters.logProbThreshold = std::nullopt;
    // No probability exceeds 1, so the window is kept and its no-speech value can be read from a
    // segment.
    parameters.noSpeechThreshold = 1.0f;
    const auto kept = makeTask(noSpeechModelFolder())->run(silence, DecodingOptions(parameters));
    ASSERT_FALSE(kept->segments().empty());
    EXPECT_GT(kept->segments().front().noSpeechProb, 0.9f);

    // The same silence and options on the unaltered model: the low value here shows that the high
    // one above comes from the altered weights and not from the input.
    const auto ordinary = makeTask()->run(silence, DecodingOptions(parameters));
    ASSERT_FALSE(ordinary->segments().empty());
    EXPECT_GT(ordinary->segments().front().noSpeechProb, 0.0f);
    EXPECT_LT(ordinary->segments().front().noSpeechProb, 0.01f);
}

}  // namespace
}  // namespace Sablon
