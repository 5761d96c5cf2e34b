/*
 * Runs the real helper program on spoken audio and compares its final transcripts with the
 * sentences that were spoken. Each test lays out speech, pauses and noise at known places, hands
 * the audio of both sources to finalTranscripts and gets the texts back per source, in order. Each
 * call starts its own process, so the tests share no running state. One test covers speech long
 * enough to be cut, the other noise between sentences. Words are normalized before they are
 * compared, and a small error rate is allowed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <thread>

#include <nlohmann/json.hpp>

#include "RealModelFolder.hpp"
#include "SpokenAudio.hpp"
#include "tools/Accuracy/WordErrorRate.hpp"
#include "tools/Accuracy/EnglishTextNormalizer.hpp"
#include "orvane/FrameEncoding.hpp"
#include "orvane/Segmenter.hpp"

using namespace orvane::testing;

namespace {

const std::string program = FENDRAL_BINARY_ROOT "/orvane/orvane";

// The text of each final transcript, per source, in the order they came.
using Finals = std::map<std::string, std::vector<std::string>>;

// Runs the helper on tiny.en over both sources' audio, sent at once, and keeps its final transcripts.
Finals finalTranscripts(std::span<const float> system, std::span<const float> mic) {
    tools::ChildProcess child(program, {"--model-folder", realModelFolder("tiny.en").string()});
    const auto stream = orvane::interleavedStream(system, mic);
    // Writing goes on beside the reading below: a single thread that first wrote everything could
    // block on a full input while the helper blocks on output nobody reads. Closing the input
    // tells the helper that no more audio follows.
    std::thread feeder([&] {
        child.write(stream);
        child.closeInput();
    });
    Finals finals;
    std::map<std::string, int> ended;
    try {
        // The loop has no exit of its own; the exception readLine throws at the end of the output
        // is what ends it.
        while (true) {
            const auto event = nlohmann::json::parse(child.readLine());
            if (event.at("type") == "speech-ended") ++ended[event.at("source")];
            if (event.at("type") == "transcript" && event.at("final") == true) {
                finals[event.at("source")].push_back(event.at("text"));
            }
        }
    } catch (const std::runtime_error&) {
        // standard output has ended
    }
    // The feeder uses child and stream by reference, so it has to be done before the child is
    // finished and both go out of scope.
    feeder.join();
    const auto outcome = child.finish();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
    // Every speech-ended event needs a final of its own, even one with empty text. Indexing also
    // gives a source without finals an empty list.
    for (const auto& [source, count] : ended) EXPECT_EQ(finals[source].size(), static_cast<std::size_t>(count)) << source;
    return finals;
}

// Joins the sentences into one list of words, normalized the same way as the helper's texts, so
// that sentence borders play no part in the comparison.
std::vector<std::string> wordsOfAll(std::span<const std::string> sentences) {
    std::vector<std::string> words;
    for (const auto& sentence : sentences) {
        const auto more = tools::Accuracy::normalizedEnglishWords(sentence);
        words.insert(words.end(), more.begin(), more.end());
    }
    return words;
}

TEST(OrvaneRealSpeech, SpeechRunningPastTheLongestUtteranceLosesNoWordAtTheCut) {
    // Sentences a quarter of a second apart: too short a pause to end an utterance, so all of them would
    // make one, and the longest length cuts it.
    const std::vector<std::string> sentences = {
        "The morning train was late again today.",
        "We waited on the platform for twenty minutes.",
        "A man next to me was reading a newspaper.",
        "Then the rain started and everyone looked for cover.",
        "When the train finally arrived it was very crowded.",
        "I found a seat near the window at the back.",
        "The journey into the city took almost an hour.",
        "I walked to the office and the meeting had started.",
        "Nobody seemed to mind that I was late.",
    };
    Programme mic(1);
    mic.pause(0.5);
    std::vector<std::pair<double, double>> spans;
    for (const auto& sentence : sentences) {
        const double start = mic.seconds();
        mic.speech(spoken(sentence));
        spans.emplace_back(start, mic.seconds());
        mic.pause(0.25);
    }
    mic.pause(1.0);
    // The utterance opens with 300 ms of pre-roll; 20 s later a cut at the limit would fall inside a
    // sentence, while a pause between two lies in the last 3 s before it.
    const double limit = 0.5 - 0.3 + static_cast<double>(orvane::Segmenter::longestUtteranceSamples) / samplesPerSecond;
    // Finds the first sentence that ends after the limit. The three assertions check the audio and
    // not the helper: if the voice spoke faster or slower, the limit could miss a sentence and the
    // test would prove nothing. With a limit of 20.2 s, the sentence before must end after 17.2 s.
    const auto across = std::find_if(spans.begin(), spans.end(), [&](const auto& span) { return span.second > limit; });
    ASSERT_NE(across, spans.end());
    ASSERT_LT(across->first, limit) << "the limit falls inside a sentence";
    ASSERT_GT(std::prev(across)->second, limit - 3.0) << "after a pause in the last seconds before it";
    // The sentence that the limit falls in belongs whole to the second final, and those before it
    // to the first.
    const auto split = static_cast<std::size_t>(across - spans.begin());

    const auto finals = finalTranscripts({}, mic.samples());
    ASSERT_EQ(finals.count("mic"), 1u);
    const auto& texts = finals.at("mic");
    ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
    const auto before = wordsOfAll(std::span(sentences).first(split));
    const auto after = wordsOfAll(std::span(sentences).subspan(split));
    const auto first = tools::Accuracy::normalizedEnglishWords(texts[0]);
    const auto second = tools::Accuracy::normalizedEnglishWords(texts[1]);
    EXPECT_LE(tools::Accuracy::countWordErrors(before, first).rate(), 0.15) << texts[0];
    EXPECT_LE(tools::Accuracy::countWordErrors(after, second).rate(), 0.15) << texts[1];
    // Right at the cut every word is in exactly one final.
    ASSERT_GE(first.size(), 3u);
    // An error rate of 0.15 could hide a word lost or doubled at the cut, so the three words on
    // either side of it have to match exactly.
    ASSERT_GE(second.size(), 3u);
    EXPECT_EQ(std::vector(first.end() - 3, first.end()), std::vector(before.end() - 3, before.end())) << texts[0];
    EXPECT_EQ(std::vector(second.begin(), second.begin() + 3), std::vector(after.begin(), after.begin() + 3)) << texts[1];
}

TEST(OrvaneRealSpeech, NoiseBetweenUtterancesAddsNoTextToAnyFinal) {
    struct Sentence {
        std::string text;
        std::vector<std::string> voice;
    };
    const std::vector<std::string> high = {"-v", "en-us", "-s", "150", "-p", "70"}, low = {"-v", "en-us", "-s", "150"};
    const std::map<std::string, std::vector<Sentence>> sentences = {
        {"mic",
         {{"Can you share your screen please?", high},
          {"Could you repeat the last part?", high},
          {"Thank you, that answers my question.", high}}},
        {"system",
         {{"The shipment left the warehouse on Tuesday.", low},
          {"Let us take this offline and come back to it tomorrow.", low},
          {"Please send me the report on Friday.", low}}},
    };
    // Between sentences: silence long enough to end an utterance on either source, hiss loud enough to
    // be taken for speech, silence again.
    const std::map<std::string, double> pauses = {{"mic", 1.0}, {"system", 1.6}};
    std::map<std::string, std::vector<float>> audio;
    unsigned seed = 1;
    for (const auto& [source, spokenSentences] : sentences) {
        // The map is walked in key order, so mic gets seed 1 and system seed 2 on each run.
        Programme programme(seed++);
        programme.pause(0.5);
        for (std::size_t index = 0; index < spokenSentences.size(); ++index) {
            programme.speech(spoken(spokenSentences[index].text, spokenSentences[index].voice)).pause(pauses.at(source));
            // The first and third sentences are followed by the quieter hiss, the second by the
            // louder one.
            programme.noise(1.0, index % 2 == 0 ? 0.02f : 0.05f).pause(pauses.at(source));
        }
        audio[source] = programme.samples();
    }

    const auto finals = finalTranscripts(audio.at("system"), audio.at("mic"));
    for (const auto& [source, spokenSentences] : sentences) {
        SCOPED_TRACE(source);
        ASSERT_EQ(finals.count(source), 1u);
        std::vector<std::string> withText;
        for (const auto& text : finals.at(source)) {
            if (!text.empty()) withText.push_back(text);
        }
        // Without at least one empty final, the noise would never have reached the model and the
        // check below would say nothing about it.
        EXPECT_GT(finals.at(source).size(), withText.size()) << "the hiss was taken for speech, and decoded";
        ASSERT_EQ(withText.size(), spokenSentences.size())
            << "one final with words per sentence, none from the noise: " << ::testing::PrintToString(finals.at(source));
        for (std::size_t index = 0; index < withText.size(); ++index) {
            // In a sentence of six words one error gives about 0.17 and passes, two give 0.33 and
            // fail. Pairing by index relies on the size check above.
            EXPECT_LE(tools::Accuracy::englishWordErrors(spokenSentences[index].text, withText[index]).rate(), 0.2)
                << withText[index];
        }
    }
}

}  // namespace
