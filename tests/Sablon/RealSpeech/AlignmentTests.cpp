/*
 * Synthesizes spoken phrases at known times, aligns their text to the audio with the shared tiny
 * engine and compares the times it returns with the placed ones. The phrases serve as both input
 * text and expected answer, so segment order must follow phrase order. Further tests leave the
 * language open, and feed text or audio that cannot be aligned and expect an exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Sablon/TextAligner/TextAlignmentError.hpp"
#include "SpokenPhrases.hpp"
#include "TinyEngine.hpp"

namespace {

using SpokenPhrases::PlacedSpeech;

std::size_t wordCount(const std::string& text) {
    std::istringstream words(text);
    // Counts runs of non-whitespace, so punctuation stays attached to its word: the first phrase,
    // ending in "river.", gives 15. Empty text gives 0.
    return static_cast<std::size_t>(std::distance(std::istream_iterator<std::string>(words), {}));
}

Sablon::DecodingOptions english() {
    Sablon::DecodingOptions options;
    options.language = "en";
    return options;
}

TEST(Alignment, EveryPhraseOfAKnownTextIsTimedOnItsSpeechAcrossWindows) {
    // Pauses short and long, one longer than the uncertain end of a window, phrases across window edges.
    const PlacedSpeech speech({{"en-us", "The quick brown fox jumps over the lazy dog near the bank of the river."},
                               {"en-gb", "Please call Stella and ask her to bring these things with her from the store."},
                               {"en-us", "We will meet at the station at half past nine and take the train to the coast."},
                               {"en-gb", "Turn left at the church, follow the river and cross the old stone bridge."},
                               {"en-us", "The museum opens its doors again next Monday after a long winter."},
                               {"en-gb", "She bought three apples and a loaf of fresh bread at the market."}},
                              {0.5, 1.0, 18.0, 0.7, 3.0, 0.4}, 0.003f);
    // Each phrase ends in a newline, and the test expects one segment per line back.
    std::string text;
    for (const auto& phrase : speech.phrases) text += phrase.text + "\n";
    const auto result = RealSpeech::tinyEngine().align(speech.samples, text, english());
    const auto segments = result->segments();
    // Stops the test on a mismatch, because the loop below uses the segment index to read the
    // phrases too.
    ASSERT_EQ(segments.size(), speech.phrases.size());
    // Lives outside the segment loop, so the first word of a phrase is also checked against the
    // last word of the phrase before it.
    float previousEnd = 0;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const auto& segment = segments[index];
        const auto& phrase = speech.phrases[index];
        SCOPED_TRACE("phrase " + std::to_string(index));
        EXPECT_EQ(segment.text, " " + phrase.text);
        ASSERT_TRUE(segment.words);
        EXPECT_EQ(segment.words->size(), wordCount(phrase.text));
        EXPECT_NEAR(segment.start, phrase.start, 0.2);
        EXPECT_NEAR(segment.end, phrase.end, 0.2);
        for (const auto& word : *segment.words) {
            EXPECT_GE(word.start, previousEnd);
            EXPECT_GE(word.end, word.start);
            previousEnd = word.end;
        }
    }
    EXPECT_EQ(result->language(), "en");
}

TEST(Alignment, AMultilingualModelDetectsTheLanguageOfTheText) {
    const PlacedSpeech speech({{"en-us", "Good morning, the coffee is ready in the kitchen."}}, {0.5}, 0.0f);
    // Empty options leave the language unset, so "en" below has to be found by the engine, along
    // with a probability for it.
    const auto result = RealSpeech::tinyEngine().align(speech.samples, speech.phrases.front().text, {});
    EXPECT_EQ(result->language(), "en");
    ASSERT_TRUE(result->languageProbability());
    ASSERT_EQ(result->segments().size(), 1u);
    EXPECT_NEAR(result->segments().front().start, speech.phrases.front().start, 0.2);
}

TEST(Alignment, RefusesTextTheAudioCannotHoldAndAudioThatIsNotThere) {
    const PlacedSpeech speech({{"en-us", "Only a few words."}}, {0.5}, 0.0f);
    std::string novel;
    // 40 lines of 13 words make 520 words, set against a clip of four.
    for (int line = 0; line < 40; ++line) novel += "This line is one of many more than a short clip can hold.\n";
    auto& engine = RealSpeech::tinyEngine();
    EXPECT_THROW(engine.align(speech.samples, novel, english()), Sablon::TextAlignmentError);
    EXPECT_THROW(engine.align(std::span<const float>(), "Only a few words.", english()), Sablon::TextAlignmentError);
    try {
        engine.align(std::filesystem::path("/nonexistent/talk.wav"), "Only a few words.", english());
        ADD_FAILURE() << "a missing file was aligned";
    } catch (const std::exception& error) {
        // Any standard exception type is accepted here, but its message must name the path that
        // could not be read.
        EXPECT_NE(std::string(error.what()).find("/nonexistent/talk.wav"), std::string::npos) << error.what();
    }
}

}  // namespace
