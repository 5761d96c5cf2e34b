/*
 * Checks that audio without speech yields almost no text and does not decide the language.
 * Synthetic signals, alone or ahead of a spoken phrase, go through the language choice, and some
 * of them on through transcription, where words and symbols are counted. One test looks instead at
 * the token set derived from the tokenizer, which holds the bracket and music symbols that the
 * transcripts must not contain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <numeric>

#include "SpokenPhrases.hpp"
#include "TinyEngine.hpp"
#include "Sablon/Facade/LanguageChoice.hpp"
#include "Sablon/ResultUtilities/SpokenText.hpp"
#include "Sablon/Tokenizer/NonSpeechTokens.hpp"
#include "Signals.hpp"

namespace {

using Sablon::DecodingOptions;

std::size_t wordCount(const std::string& text) {
    std::size_t words = 0;
    bool inWord = false;
    for (const unsigned char c : text) {
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as letters, so
        // "möchte" is one word. An ASCII apostrophe ends a word, so "don't" counts as two.
        const bool letter = std::isalnum(c) || c >= 0x80;
        if (letter && !inWord) ++words;
        inWord = letter;
    }
    return words;
}

// What a user reads for the audio: the language chosen as the command line chooses it, then the text.
std::string transcript(Sablon::Sablon& engine, const std::vector<float>& audio, DecodingOptions options) {
    // The options are this function's own copy, so a language filled in here does not reach the
    // caller's next run.
    Sablon::chooseLanguage(engine, audio, options);
    std::string text;
    for (const auto& result : engine.transcribe(audio, options)) text += Sablon::TranscriptionUtilities::spokenText(*result);
    return text;
}

// The reference Whisper gives 0 to 2 words ("you") for a minute of any of these.
TEST(NonSpeech, AMinuteOfNoiseToneChordsOrSilenceGivesNoWords) {
    auto& engine = RealSpeech::tinyEngine();
    const struct {
        std::string name;
        std::vector<float> audio;
    } signals[] = {
        {"white noise", Signals::whiteNoise(60)},
        {"a 440 Hz tone", Signals::tone(60)},
        {"major chords", Signals::majorChords(60)},
        {"silence", Signals::silence(60)},
    };
    for (const auto& signal : signals) {
        // Runs once with the language left to detection and once with English imposed, since
        // either path could invent words.
        for (const auto& language : {std::optional<std::string>(), std::optional<std::string>("en")}) {
            const auto text = transcript(engine, signal.audio, DecodingOptions({.language = language}));
            const auto name = signal.name + ", language " + language.value_or("auto");
            EXPECT_LE(wordCount(text), 2u) << name << ": \"" << text << "\"";
            EXPECT_EQ(text.find_first_of("[]()♪"), std::string::npos) << name << ": \"" << text << "\"";
        }
    }
}

TEST(NonSpeech, TheSuppressedSymbolsComeFromTheVocabulary) {
    const auto& tokenizer = *RealSpeech::tinyEngine().tokenizer();
    const auto suppressed = Sablon::nonSpeechTokens(tokenizer);
    const auto isSuppressed = [&](const std::string& text) {
        const auto tokens = tokenizer.encode(text);
        const auto begin = tokenizer.specialTokens().specialTokenBegin;
        // Skips special tokens, whose ids start at specialTokenBegin, and judges the text by its
        // first ordinary token. Text without one counts as not suppressed. The binary search
        // relies on the suppressed ids being in ascending order.
        const auto first = std::find_if(tokens.begin(), tokens.end(), [&](int token) { return token < begin; });
        return first != tokens.end() && std::binary_search(suppressed.begin(), suppressed.end(), *first);
    };
    for (const std::string tag : {"[", " [", " (", "♪", " ♪", " -", "<<", " >>", "「"}) {
        EXPECT_TRUE(isSuppressed(tag)) << tag;
    }
    // Words, digits and sentence punctuation stay.
    for (const std::string text : {" you", " Hello", "1", " 2", ".", ",", "?", "!", " '"}) {
        if (text == " '") continue;  // the published set holds " '" itself
        EXPECT_FALSE(isSuppressed(text)) << text;
    }
    EXPECT_TRUE(isSuppressed(" '"));
}

// A model names a language for noise too (tiny: Nynorsk, 0.54), and decoding the speech after it in
// that language loops on symbols.
TEST(NonSpeech, AnOpeningWithoutSpeechDoesNotChooseTheLanguage) {
    auto& engine = RealSpeech::tinyEngine();
    const auto speech = SpokenPhrases::spoken("en-us", "The weather today is sunny and warm, with a light breeze from the sea.");
    // 35 s is longer than one 30 s window, so the first window holds no speech at all and the
    // language must come from audio further in.
    for (const auto& [name, opening] : {std::pair{"noise", Signals::whiteNoise(35)}, std::pair{"silence", Signals::silence(35)}}) {
        DecodingOptions options;
        const auto audio = Signals::joined({opening, speech});
        const auto detected = Sablon::chooseLanguage(engine, audio, options);
        ASSERT_TRUE(detected) << name;
        EXPECT_EQ(detected->code, "en") << name;

        DecodingOptions alone;
        // With the opening alone there is nothing to judge: no language is returned, and the
        // options stay unset instead of carrying a guess.
        EXPECT_FALSE(Sablon::chooseLanguage(engine, opening, alone)) << name;
        EXPECT_FALSE(alone.language) << name;
    }
}

}  // namespace
