/*
 * Checks what a transcription says about language when the speech does not match a single one. The
 * first test runs English followed by German with detection per window and reads the languages off
 * the segments. The second imposes a language on French audio, suppresses the text through
 * thresholds and reads the windows reported as foreign speech. Each has a counterpart in which
 * nothing may be reported.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Sablon/Models/Constants.hpp"
#include "SpokenPhrases.hpp"
#include "TinyEngine.hpp"

namespace {

using SpokenPhrases::PlacedSpeech;

// Leaving the language empty asks for detection; leaving the confidence empty turns off languages
// per segment.
Sablon::DecodingOptions optionsWith(std::optional<std::string> language, std::optional<float> segmentLanguageConfidence) {
    Sablon::DecodingOptions options;
    options.language = std::move(language);
    options.segmentLanguageConfidence = segmentLanguageConfidence;
    return options;
}

TEST(SegmentLanguages, EachWindowOfMixedSpeechSaysItsOwnLanguage) {
    // About 24 s of English, then German.
    const PlacedSpeech speech({{"en-us", "Good morning, I would like to take the train to London today."},
                               {"en-us", "The weather is nice and the sun is shining over the quiet garden."},
                               {"en-us", "We will meet at half past nine in front of the station."},
                               {"en-us", "Please call Stella and ask her to bring these things with her from the store."},
                               {"en-us", "The museum opens its doors again next Monday."},
                               {"de", "Guten Morgen, ich möchte heute mit dem Zug nach Berlin fahren."},
                               {"de", "Das Wetter ist schön und die Sonne scheint über dem ruhigen Garten."},
                               {"de", "Wir treffen uns um halb zehn vor dem Bahnhof."},
                               {"de", "Das Museum öffnet nächsten Montag wieder seine Türen."}},
                              {0.2, 0.8, 0.8, 0.8, 0.8, 2.5, 0.8, 0.8, 0.8}, 0.0f);
    // The result is a shared pointer copied out of the returned vector, so it outlives that
    // temporary.
    const auto result = RealSpeech::tinyEngine()
                            .transcribe(speech.samples, optionsWith(std::nullopt, Sablon::Constants::languageConfidence))
                            .front();
    // The run as a whole keeps one language, even though later segments name another.
    EXPECT_EQ(result->language(), "en");
    // A window holds what its 30 s hold: English until the window that starts in the German.
    std::vector<std::string> languages;
    for (const auto& segment : result->segments()) {
        ASSERT_TRUE(segment.language) << segment.text;
        // Keeps only changes of language: en, en, de, de becomes en, de. A flip back to English
        // would add a third entry and fail the comparison.
        if (languages.empty() || languages.back() != *segment.language) languages.push_back(*segment.language);
    }
    EXPECT_EQ(languages, (std::vector<std::string>{"en", "de"}));

    // One language for the run: no segment says one of its own.
    const auto single = RealSpeech::tinyEngine().transcribe(speech.samples, optionsWith("en", std::nullopt)).front();
    for (const auto& segment : single->segments()) EXPECT_FALSE(segment.language);
}

TEST(SegmentLanguages, AWindowWithoutTextInTheLanguageAskedSaysWhatItHeard) {
    const PlacedSpeech french({{"fr", "Bonjour, je voudrais prendre le train pour Paris aujourd'hui."}}, {0.5}, 0.0f);
    // Thresholds no window passes: every window is judged silent and gives no text.
    const auto nothing = [](std::optional<std::string> language) {
        auto options = optionsWith(std::move(language), std::nullopt);
        // A mean log probability cannot rise above 0, and a no-speech probability cannot fall
        // below 0, so these limits count against windows of clear speech too.
        options.noSpeechThreshold = 0.0f;
        options.logProbThreshold = 0.0f;
        return options;
    };
    const auto asEnglish = RealSpeech::tinyEngine().transcribe(french.samples, nothing("en")).front();
    // Confirms that the thresholds worked, since the report below concerns windows that gave no
    // text.
    EXPECT_TRUE(asEnglish->segments().empty());
    const auto windows = asEnglish->foreignSpeechWindows();
    // The phrase fits in one 30 s window, so one entry covers it.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front().language, "fr");
    EXPECT_GE(windows.front().probability, Sablon::Constants::languageConfidence);
    EXPECT_FLOAT_EQ(windows.front().start, 0.0f);
    // The end is that of the audio, not of a full 30 s window: 80000 samples would give 5.0 s.
    EXPECT_NEAR(windows.front().end, static_cast<double>(french.samples.size()) / 16000, 0.01);

    // In the language it sounds like, or where nothing is said, there is nothing to tell.
    EXPECT_TRUE(RealSpeech::tinyEngine().transcribe(french.samples, nothing("fr")).front()->foreignSpeechWindows().empty());
    // Ten seconds of zeros, 160000 samples: English is asked for again, but there is no other
    // language to hear.
    const std::vector<float> silence(10 * 16000, 0.0f);
    EXPECT_TRUE(RealSpeech::tinyEngine().transcribe(silence, nothing("en")).front()->foreignSpeechWindows().empty());
}

}  // namespace
