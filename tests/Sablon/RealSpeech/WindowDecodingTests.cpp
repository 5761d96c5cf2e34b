#include <gtest/gtest.h>

#include <cctype>
#include <numeric>

#include "SpokenPhrases.hpp"
#include "TinyEngine.hpp"
#include "Sablon/ResultUtilities/SpokenText.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"
#include "Signals.hpp"

namespace {

using Sablon::DecodingOptions;

// The first window of `audio`, decoded greedily with the exact prompt.
Sablon::DecodingResult decodedWindow(const std::vector<float>& audio, const DecodingOptions& options) {
    auto& engine = RealSpeech::tinyEngine();
    const auto window = engine.audioProcessor()->padOrTrim(audio, 0, engine.windowSamples());
    const auto features = engine.featureExtractor()->logMelSpectrogram(*window);
    const auto encoded = engine.audioEncoder()->encodeFeatures(*features);
    const auto& decoder = engine.textDecoder();
    const auto& special = engine.tokenizer()->specialTokens();
    const auto inputs = decoder->prepareDecoderInputs({special.startOfTranscriptToken});
    decoder->prefillDecoderInputs(*inputs, options);
    Sablon::GreedyTokenSampler sampler(Platform::ML::Float16(0), special.endToken, options);
    return decoder->decodeText(*encoded, *inputs, sampler, options);
}

const std::string sentence = "A long time ago the people of the valley built a bridge of stone over the river.";

// The mean over the tokens the model chose: from the first timestamp (the prompt's slot) to the end
// token, both with their own log probabilities; the forced prompt before them does not count.
TEST(WindowDecoding, TheAverageLogProbabilityIsOverTheChosenTokens) {
    const DecodingOptions options({.language = "en"});
    const auto result = decodedWindow(SpokenPhrases::spoken("en-us", sentence), options);
    const auto& special = RealSpeech::tinyEngine().tokenizer()->specialTokens();
    ASSERT_GE(result.tokens.size(), 6u);
    ASSERT_EQ(result.tokens[3], special.timeTokenBegin + 0) << "the slot holds the first timestamp";
    ASSERT_EQ(result.tokens.back(), special.endToken);
    std::vector<float> chosen;
    for (std::size_t i = 3; i < result.tokens.size(); ++i) chosen.push_back(result.tokenLogProbs[i].at(result.tokens[i]));
    EXPECT_LT(chosen.back(), 0.0f) << "the end token keeps its log probability";
    const float mean = std::accumulate(chosen.begin(), chosen.end(), 0.0f) / static_cast<float>(chosen.size());
    EXPECT_NEAR(result.avgLogProb, mean, 1e-5f);
    EXPECT_FALSE(result.fallback);
}

// Noise decoded as Nynorsk, the language tiny names for it, loops on "1/2/2/2…" to the context's end;
// the guard stops it once the loop is plain and asks for a retry.
TEST(WindowDecoding, ALoopingWindowIsStoppedAndRetried) {
    const DecodingOptions options({.language = "nn", .noSpeechThreshold = std::nullopt});
    const auto result = decodedWindow(Signals::whiteNoise(30), options);
    ASSERT_TRUE(result.fallback) << result.text;
    EXPECT_EQ(*result.fallback, (Sablon::DecodingFallback{true, "repetition"})) << result.text;
    EXPECT_LT(result.tokens.size(), 64u) << result.text;
}

// A window that closes its last segment before the end of its audio has said everything: the next
// window starts after it. Seeking back to the last timestamp decoded the silence after the speech
// again, where the model makes words up.
TEST(WindowDecoding, SpeechFollowedBySilenceIsOneWindow) {
    auto& engine = RealSpeech::tinyEngine();
    const auto audio = Signals::joined({SpokenPhrases::spoken("en-us", sentence), Signals::silence(14)});
    const double seconds = static_cast<double>(audio.size()) / Signals::sampleRate;
    const auto results = engine.transcribe(audio, DecodingOptions({.language = "en"}));
    ASSERT_EQ(results.size(), 1u);
    const auto& result = *results.front();
    EXPECT_EQ(result.timings().totalEncodingRuns, 1);
    ASSERT_FALSE(result.segments().empty());
    float previousEnd = 0;
    for (const auto& segment : result.segments()) {
        EXPECT_GE(segment.start, previousEnd);
        EXPECT_GE(segment.end, segment.start);
        EXPECT_LE(segment.end, seconds);
        previousEnd = segment.end;
    }
}

std::size_t wordCount(const std::string& text) {
    std::size_t words = 0;
    bool inWord = false;
    for (const unsigned char c : text) {
        const bool letter = std::isalnum(c) || c == '\'';
        if (letter && !inWord) ++words;
        inWord = letter;
    }
    return words;
}

// Passages with pauses over two windows or more, unprompted, prompted with the text before them (its
// timestamps included) and with word times: no words lost or said twice where windows meet, and
// segments in order within the audio.
TEST(WindowDecoding, ALongFileKeepsItsWordsWhereWindowsMeet) {
    const std::vector<std::string> passages = {
        "The village stood at the edge of a wide forest, and every morning the baker opened his shop.",
        "Children walked to school along the river, counting the boats that passed under the bridge.",
        "In the spring the fields turned green, and farmers planted wheat, barley and potatoes.",
        "My grandmother kept a small garden behind the house, where she grew tomatoes and beans.",
        "The train to the city left early, and it was always full of people reading newspapers.",
        "A storm came over the hills in the evening, with heavy rain and wind that shook the windows.",
        "The library was quiet on Sunday afternoons, and the only sound was the turning of pages.",
    };
    std::vector<std::vector<float>> parts;
    std::size_t spokenWords = 0;
    for (const auto& passage : passages) {
        parts.push_back(SpokenPhrases::spoken("en-us", passage));
        parts.push_back(Signals::silence(3));
        spokenWords += wordCount(passage);
    }
    const auto audio = Signals::joined(std::move(parts));
    const double seconds = static_cast<double>(audio.size()) / Signals::sampleRate;
    ASSERT_GT(seconds, 45.0);
    const struct {
        std::string name;
        bool conditioned;
        bool wordTimestamps;
    } cases[] = {
        {"unprompted", false, false},
        {"prompted with the text before", true, false},
        // The next window starts where the last word ends.
        {"with word times", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto results = RealSpeech::tinyEngine().transcribe(
            audio, DecodingOptions({.language = "en", .wordTimestamps = c.wordTimestamps,
                                    .conditionOnPreviousText = c.conditioned}));
        ASSERT_EQ(results.size(), 1u);
        const auto& result = *results.front();
        EXPECT_GE(result.timings().totalEncodingRuns, 2);
        const auto words = wordCount(Sablon::TranscriptionUtilities::spokenText(result));
        EXPECT_GE(words, spokenWords - 3) << Sablon::TranscriptionUtilities::spokenText(result);
        EXPECT_LE(words, spokenWords + 3) << Sablon::TranscriptionUtilities::spokenText(result);
        float previousEnd = 0;
        for (const auto& segment : result.segments()) {
            EXPECT_GE(segment.start, previousEnd) << segment.text;
            EXPECT_LE(segment.end, seconds) << segment.text;
            previousEnd = segment.end;
        }
    }
}

}  // namespace
