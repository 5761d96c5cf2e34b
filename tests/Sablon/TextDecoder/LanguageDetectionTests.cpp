/*
 * Checks language detection against a softmax worked out by hand. One test runs detectLanguage,
 * repeats its single decoder step through predictLogits, and compares the best language and the
 * log probability of each language. The other takes away the model and then the tokenizer, and
 * expects a different error for each.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DecoderFixtures.hpp"
#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"
#include "Sablon/Tokenizer/SpecialTokenText.hpp"

namespace {

using Sablon::DecodingOptions;

TEST(DetectLanguage, PicksTheMostLikelyLanguageAndReportsEveryLanguagesLogProb) {
    auto decoder = DecoderFixtures::loadedDecoder("multilingual");
    const auto tokenizer = decoder->tokenizer();
    const auto encoderOutput = DecoderFixtures::goldenEncoderOutput(32);
    auto inputs = decoder->prepareDecoderInputs({tokenizer->specialTokens().startOfTranscriptToken});
    Sablon::GreedyTokenSampler sampler(Platform::ML::Float16(0), tokenizer->specialTokens().endToken, DecodingOptions());

    const auto result = decoder->detectLanguage(encoderOutput, *inputs, sampler, DecodingOptions(), Platform::ML::Float16(0));

    // The same step by hand through the model interface (its 224 positions, its half-precision
    // logits): the best language token and its log-softmax among language tokens.
    Sablon::DecodingInputs featureInputs({tokenizer->specialTokens().startOfTranscriptToken},
                                         *decoder->kvCacheEmbedDim(), 224, *decoder->windowSize());
    featureInputs.inputIds.mutableDataPointer<std::int32_t>()[0] =
        static_cast<std::int32_t>(tokenizer->specialTokens().startOfTranscriptToken);
    const auto output = decoder->predictLogits(Sablon::TextDecoderInput(
        featureInputs.inputIds, featureInputs.cacheLength, featureInputs.keyCache, featureInputs.valueCache,
        featureInputs.kvCacheUpdateMask, encoderOutput, featureInputs.decoderKeyPaddingMask));
    const auto logits = output->logits->values<Platform::ML::Float16>();
    int best = -1;
    double sum = 0;
    // The search covers the language tokens alone, since a text token may well have a higher
    // logit. The first one is taken unconditionally because best starts at -1, which is no valid
    // index.
    for (const int token : tokenizer->allLanguageTokens()) {
        if (best < 0 || logits[token] > logits[best]) best = token;
    }
    for (const int token : tokenizer->allLanguageTokens()) {
        // Subtracting the best logit keeps each exponent at or below 0, so nothing overflows. For
        // logits 3, 2 and 2 the sum is 1 + 0.368 + 0.368 = 1.736, which gives the best a log
        // probability of -ln(1.736) = -0.55 and the others -1.55.
        sum += std::exp(static_cast<double>(logits[token]) - static_cast<double>(logits[best]));
    }
    const auto expected = Sablon::trimmingSpecialTokenCharacters(tokenizer->decode(std::vector<int>{best}));

    // Equal sizes also show that no two language tokens share a code, as the map would then hold
    // fewer entries.
    ASSERT_EQ(result.languageProbs.size(), tokenizer->allLanguageTokens().size());
    EXPECT_NEAR(result.languageProbs.at(expected), -std::log(sum), 1e-3);
    double total = 0;
    for (const int token : tokenizer->allLanguageTokens()) {
        const auto code = Sablon::trimmingSpecialTokenCharacters(tokenizer->decode(std::vector<int>{token}));
        const double logProb = static_cast<double>(logits[token]) - static_cast<double>(logits[best]) - std::log(sum);
        EXPECT_NEAR(result.languageProbs.at(code), logProb, 1e-3) << code;
        EXPECT_LE(result.languageProbs.at(code), result.languageProbs.at(expected)) << code;
        total += std::exp(static_cast<double>(result.languageProbs.at(code)));
    }
    // The probabilities add up to 1 over the languages alone, which shows that the other tokens
    // were left out of the softmax.
    EXPECT_NEAR(total, 1.0, 1e-3);
    // A best token whose code isn't among the known language codes is reported as English, though
    // languageProbs still lists it under its own code.
    EXPECT_EQ(result.language, Sablon::Constants::languageCodes().contains(expected) ? expected : "en");
    EXPECT_TRUE(result.tokens.empty());
    // Detection must leave the caller's inputs as they were, with an empty cache and the start
    // token first, so that they can still be used to decode the window.
    EXPECT_EQ(inputs->cacheLength.values<std::int32_t>()[0], 0);
    EXPECT_EQ(inputs->inputIds.values<std::int32_t>()[0], tokenizer->specialTokens().startOfTranscriptToken);
    EXPECT_GT(result.timings->decodingPredictions, 0);
}

TEST(DetectLanguage, NeedsATokenizerAndADecoderModel) {
    auto decoder = DecoderFixtures::loadedDecoder("multilingual");
    auto inputs = decoder->prepareDecoderInputs({50258});
    Sablon::GreedyTokenSampler sampler(Platform::ML::Float16(0), 50257, DecodingOptions());
    const auto encoderOutput = DecoderFixtures::goldenEncoderOutput(32);

    // The inputs had to be made before this, as preparing them needs a loaded model.
    decoder->unloadModel();
    EXPECT_FALSE(decoder->prefillData());
    try {
        decoder->detectLanguage(encoderOutput, *inputs, sampler, DecodingOptions(), Platform::ML::Float16(0));
        FAIL() << "expected a failure";
    } catch (const FendralCore::ZovozazOrezi& error) {
        EXPECT_EQ(error, FendralCore::ZovozazOrezi::modelsUnavailable("Failed to read logits size from model"));
    }
    // With both the model and the tokenizer gone, the tokenizer error is the one reported, so that
    // check comes first.
    decoder->setTokenizer(nullptr);
    try {
        decoder->detectLanguage(encoderOutput, *inputs, sampler, DecodingOptions(), Platform::ML::Float16(0));
        FAIL() << "expected a failure";
    } catch (const FendralCore::ZovozazOrezi& error) {
        EXPECT_EQ(error, FendralCore::ZovozazOrezi::tokenizerUnavailable());
    }
}

}  // namespace
