/*
 * Checks the pass that measures the loudest log-mel value of a whole recording and the step that
 * applies it to one window's features. A mel model generated once from a seed supplies the
 * extractor both tests share. The first test builds the expected features itself from separately
 * extracted windows and compares them value by value. The second hands the pass a sample source
 * that logs its releases, to see which reader the pass consumes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Platform/ML/Model.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/AudioProcessor/SampleSource.hpp"
#include "Sablon/FeatureExtraction/FeatureExtractor.hpp"
#include "Sablon/FeatureExtraction/WholeAudioLogMel.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

using namespace Sablon;
using Platform::ML::Float16;
using Platform::ML::MultiArray;

namespace {

// Both statics are built on the first call and shared by later ones, so the model is generated and
// loaded once per process. The folder is declared first because the extractor loads from it, and
// it is therefore destroyed after the extractor.
FeatureExtractor& melExtractor() {
    static const tools::ModelFolder::TemporaryModelFolder folder({
        .geometry = *tools::ModelFolder::namedGeometry("test-64"),
        .seed = 7,
        .tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer",
        .alignmentHeads = std::nullopt,
        .includePrefill = false,
    });
    static FeatureExtractor extractor = [] {
        FeatureExtractor loaded;
        loaded.setModel(Platform::ML::Model::load(folder.model("MelSpectrogram")));
        return loaded;
    }();
    return extractor;
}

// A 440 Hz sine at 16000 samples per second, so tone(30, a) holds 480000 samples, exactly one
// window.
std::vector<float> tone(double seconds, double amplitude) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = static_cast<float>(amplitude * std::sin(2 * M_PI * 440 * static_cast<double>(index) / 16000));
    }
    return samples;
}

float largest(const MultiArray& features) {
    const auto* values = features.dataPointer<Float16>();
    // Starting from minus infinity lets negative log values win; starting from 0 would hide a
    // window whose values are all below it.
    float best = -INFINITY;
    for (std::int64_t index = 0; index < features.count(); ++index) best = std::max(best, static_cast<float>(values[index]));
    return best;
}

// A loud window and then 20 s of the same tone 60 dB quieter: the quiet window is clamped as the
// loud one is, and its frames after the audio are zero, as the log-mel of the whole recording has them.
TEST(WholeAudioLogMel, ClampsEveryWindowAtTheLoudestOfTheAudioAndZeroesWhatFollowsIt) {
    auto audio = tone(30, 0.5);
    const auto quiet = tone(20, 0.0005);
    audio.insert(audio.end(), quiet.begin(), quiet.end());
    const ArraySamples samples(audio);
    AudioProcessor processor;
    auto& extractor = melExtractor();
    // Takes the samples from the joined audio and pads them to 480000. The 20 s part has 320000
    // samples, so the last 160000 of its window are padding.
    const auto window = [&](std::int64_t start, std::int64_t count) {
        return *extractor.logMelSpectrogram(
            *processor.padOrTrim(std::span(audio).subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count)), 0, 480000));
    };
    const auto loud = window(0, 480000);
    const auto whole = WholeAudioLogMel::measure(extractor, processor, samples, 480000);
    EXPECT_EQ(whole.loudest(), largest(loud));

    auto features = window(480000, 320000);
    // apply changes the features in place, so the values from before must be copied first.
    const auto own = features.clone();
    // 20 s is 320000 samples, or 2000 frames of 160 samples each.
    const std::int64_t audioFrames = 2000;
    whole.apply(features, audioFrames);
    // Whisper clamps at 8 below the maximum and then divides by 4, which makes the distance 2.0
    // here. The floor goes through Float16 because the features are stored that way, and the
    // comparison below is exact.
    const auto floor = static_cast<float>(Float16(whole.loudest() - 2.0f));
    const auto frames = features.shape().back();
    const auto* before = own.dataPointer<Float16>();
    const auto* after = features.dataPointer<Float16>();
    std::int64_t raised = 0;
    for (std::int64_t index = 0; index < features.count(); ++index) {
        const auto value = static_cast<float>(after[index]);
        // Frames are the last axis, so the remainder is the frame number within whichever mel band
        // the index falls in.
        if (index % frames >= audioFrames) {
            ASSERT_EQ(value, 0.0f) << index;
        } else {
            ASSERT_EQ(value, std::max(static_cast<float>(before[index]), floor)) << index;
            raised += value > static_cast<float>(before[index]);
        }
    }
    // The quiet window's own clamp lay lower: much of it is raised to the whole audio's.
    EXPECT_GT(raised, features.count() / 4);
}

// The pass reads a reader of its own, so the windows' source keeps what it held.
TEST(WholeAudioLogMel, ReadsTheAudioThroughAReaderOfItsOwn) {
    // Logs the positions given to release, and hands out through fromStart a second reader that
    // logs to a different list. The lists tell the two readers apart.
    class CountingSamples final : public SampleSource {
    public:
        CountingSamples(std::span<const float> samples, std::vector<std::int64_t>& releases)
            : samples_(samples), releases_(releases) {}
        std::int64_t size() const override { return std::ssize(samples_); }
        std::span<const float> samples(std::int64_t start, std::int64_t count) override {
            return ArraySamples(samples_).samples(start, count);
        }
        void release(std::int64_t position) override { releases_.push_back(position); }
        std::unique_ptr<SampleSource> fromStart() const override {
            // Dereferences readerReleases, so the pointer must be set on the source before the
            // pass asks for a reader.
            return std::make_unique<CountingSamples>(samples_, *readerReleases);
        }
        std::vector<std::int64_t>* readerReleases = nullptr;

    private:
        std::span<const float> samples_;
        std::vector<std::int64_t>& releases_;
    };
    const auto audio = tone(70, 0.5);
    std::vector<std::int64_t> sourceReleases;
    std::vector<std::int64_t> readerReleases;
    CountingSamples source(audio, sourceReleases);
    source.readerReleases = &readerReleases;
    AudioProcessor processor;
    WholeAudioLogMel::measure(melExtractor(), processor, source, 480000);
    EXPECT_TRUE(sourceReleases.empty());
    // 70 s is 1120000 samples, which takes three windows. The last release is at 1440000, past the
    // end of the audio, because positions advance by whole windows and are not cut to the size.
    EXPECT_EQ(readerReleases, (std::vector<std::int64_t>{480000, 960000, 1440000}));
}

}  // namespace
