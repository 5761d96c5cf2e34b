#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "KnownSentences.hpp"
#include "Platform/Audio/TestAudioFiles.hpp"
#include "RealEngine.hpp"
#include "tools/Accuracy/WordErrorRate.hpp"

namespace RealModels {
namespace {

struct AccuracyCase {
    const char* model;
    // Set from measurement: tiny.en makes 14.7 % of errors on these sentences and voices, tiny 18.9 %
    // (espeak-ng's voices are hard for the smallest models). The bounds leave about five points for
    // changes of the decoding rules and of rounding between processors; a broken stage gives far more.
    double wordErrorRateBound;
};

void PrintTo(const AccuracyCase& accuracy, std::ostream* out) { *out << accuracy.model; }

class KnownSentenceAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

std::string transcriptOf(Sablon::Sablon& engine, const std::vector<float>& samples) {
    std::string text;
    for (const auto& result : engine.transcribe(samples, Sablon::DecodingOptions({.language = "en"}))) text += result->text();
    return text;
}

TEST_P(KnownSentenceAccuracy, CorpusWordErrorRateStaysWithinItsBound) {
    const auto& accuracy = GetParam();
    const TestAudioFiles files;
    auto engine = loadedEngine(accuracy.model);
    tools::Accuracy::WordErrors corpus;
    for (const auto& voice : knownVoices) {
        for (const auto* sentence : knownSentences) {
            const auto transcript = transcriptOf(*engine, spokenSamples(sentence, files.folder(), voice));
            const auto errors = tools::Accuracy::englishWordErrors(sentence, transcript);
            if (errors.errors() > 0) std::printf("%zu errors: \"%s\" heard as \"%s\"\n", errors.errors(), sentence, transcript.c_str());
            corpus += errors;
        }
    }
    std::printf("%s: word error rate %.1f %% (%zu substituted, %zu deleted, %zu inserted of %zu words)\n",
                accuracy.model, 100 * corpus.rate(), corpus.substitutions, corpus.deletions, corpus.insertions,
                corpus.referenceWords);
    EXPECT_LE(corpus.rate(), accuracy.wordErrorRateBound);
}

INSTANTIATE_TEST_SUITE_P(Models, KnownSentenceAccuracy,
                         ::testing::Values(AccuracyCase{"tiny.en", 0.20}, AccuracyCase{"tiny", 0.25}),
                         [](const auto& info) { return parameterName(info.param.model); });

}  // namespace
}  // namespace RealModels
