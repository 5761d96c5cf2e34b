// The sablon command line on real models, as a user runs it.

#include <gtest/gtest.h>

#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KnownSentences.hpp"
#include "Platform/Audio/TestAudioFiles.hpp"
#include "Platform/Text/LanguageRecognizer.hpp"
#include "RealModelFolder.hpp"
#include "SpokenAudio.hpp"
#include "tools/Accuracy/WordErrorRate.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"

namespace RealModels {
namespace {

// Two threads, as the suite runs tests side by side on a shared machine.
tools::ChildProcess::Outcome sablon(std::vector<std::string> arguments) {
    // The first argument is the subcommand, so the thread option goes in right behind it. The list
    // must hold at least that one argument, as begin() + 1 is not valid on an empty vector.
    arguments.insert(arguments.begin() + 1, {"--threads", "2"});
    return tools::ChildProcess(SABLON_PROGRAM, arguments).finish();
}

// One SRT cue, its times in seconds from the start of the audio. A cue of more than one line keeps
// its line breaks in the text.
struct Subtitle {
    double start;
    double end;
    std::string text;
};

// Reads four groups in a row from `first` on: hours, minutes, seconds, milliseconds. 00:01:02,500
// gives 0 + 60 + 2 + 0.5 = 62.5. The cue pattern lets only two or three digits into each group, so
// std::stoi has a number to read.
double secondsOf(const std::smatch& match, int first) {
    return std::stoi(match[first]) * 3600.0 + std::stoi(match[first + 1]) * 60.0 + std::stoi(match[first + 2]) +
           std::stoi(match[first + 3]) / 1000.0;
}

// The cues of an SRT file; fails the test on a block that is not one.
std::vector<Subtitle> subtitlesOf(const std::string& srt) {
    // Group 1 is the cue's number, 2 to 5 its start, 6 to 9 its end and 10 its text: one or more
    // lines that are not empty. A blank line or the end of the output closes the cue. The calls to
    // subtitlesOf below rely on these group numbers.
    static const std::regex block(
        R"((\d+)\n(\d\d):(\d\d):(\d\d),(\d\d\d) --> (\d\d):(\d\d):(\d\d),(\d\d\d)\n([^\n]+(?:\n[^\n]+)*)\n(?:\n|$))");
    std::vector<Subtitle> subtitles;
    auto position = srt.cbegin();
    std::smatch match;
    while (position != srt.cend()) {
        // match_continuous holds the match to the current position. Without it the search would
        // skip stray text between two cues and the test would miss it. After a mismatch the
        // position cannot advance, so the loop has to stop.
        if (!std::regex_search(position, srt.cend(), match, block, std::regex_constants::match_continuous)) {
            ADD_FAILURE() << "not an SRT cue: " << std::string(position, srt.cend());
            break;
        }
        // Cues count from 1 without gaps: with two collected, the next must be number 3.
        EXPECT_EQ(std::stoul(match[1]), subtitles.size() + 1);
        subtitles.push_back({secondsOf(match, 2), secondsOf(match, 6), match[10]});
        position = match.suffix().first;
    }
    return subtitles;
}

// Six sentences with pauses, 37 s: the file spans two windows.
TEST(SablonOnRealSpeech, SubtitlesOfAMultiSentenceFileFollowTheSpeech) {
    const TestAudioFiles files;
    std::vector<float> samples;
    std::string spokenText;
    // Each sentence, the last too, is followed by 1.5 s of silence. The same text gathers in
    // spokenText as the reference for the word error rate, so both must be built from the same
    // sentences in the same order.
    for (std::size_t index = 0; index < 6; ++index) {
        const auto sentence = spokenSamples(knownSentences[index], files.folder());
        samples.insert(samples.end(), sentence.begin(), sentence.end());
        const auto pause = silence(1.5);
        samples.insert(samples.end(), pause.begin(), pause.end());
        spokenText += std::string(knownSentences[index]) + " ";
    }
    const auto wave = files.writeWave("sentences.wav", {samples}, 16000);
    const double duration = static_cast<double>(samples.size()) / 16000;

    // The output file "-" sends the subtitles to standard output, where the test reads them.
    const auto outcome = sablon({"transcribe", "--model-folder", realModelFolder("tiny.en").string(), "--language",
                                 "en", "--output-format", "srt", "--output-file", "-", wave.string()});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
    const auto subtitles = subtitlesOf(outcome.standardOutput);
    // At least one cue for each of the six sentences; a sentence may be split over several.
    ASSERT_GE(subtitles.size(), 6u) << outcome.standardOutput;
    std::string heard;
    double previousEnd = 0;
    for (const auto& subtitle : subtitles) {
        // A cue may start where the one before ended, but not earlier, so cues are in order and do
        // not overlap. Starting from 0 also rules out a negative first time.
        EXPECT_GE(subtitle.start, previousEnd) << subtitle.text;
        EXPECT_GT(subtitle.end, subtitle.start) << subtitle.text;
        previousEnd = subtitle.end;
        heard += subtitle.text + " ";
    }
    // previousEnd is now the end of the last cue, which may pass the end of the audio by half a
    // second at most.
    EXPECT_LE(previousEnd, duration + 0.5);
    // tiny.en on these sentences: see the known-sentence accuracy test.
    EXPECT_LE(tools::Accuracy::englishWordErrors(spokenText, heard).rate(), 0.25) << heard;
}

// The language serves both as espeak-ng's voice and as the code the model must answer, so it has
// to be valid for both.
struct ForeignSpeech {
    const char* language;
    const char* sentence;
};

// German must stay first: the translation test takes entry 0 and looks for its "Guten Morgen".
const ForeignSpeech foreignSpeech[] = {
    {"de", "Guten Morgen. Heute ist das Wetter schön und wir gehen in den Park."},
    {"es", "Buenos días. Hoy hace buen tiempo y vamos al parque con los niños."},
    {"fr", "Bonjour. Aujourd'hui il fait beau et nous allons au parc avec les enfants."},
};

// One run gets the three files and must print one line for each, in the order of the arguments.
// Each file is named after its language, which ties a line to its speech.
TEST(SablonOnRealSpeech, MultilingualTinyDetectsTheSpokenLanguage) {
    const TestAudioFiles files;
    std::vector<std::string> arguments = {"detect-language", "--model-folder", realModelFolder("tiny").string()};
    for (const auto& speech : foreignSpeech) {
        const auto wave = files.folder() / (std::string(speech.language) + ".wav");
        speak(speech.sentence, wave, {"-v", speech.language});
        arguments.push_back(wave.string());
    }
    const auto outcome = sablon(arguments);
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
    std::istringstream lines(outcome.standardOutput);
    for (const auto& speech : foreignSpeech) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << outcome.standardOutput;
        // A line such as "/tmp/de.wav: de 0.75" gives "de", "de" and "0.75": the file's name, the
        // language detected and its probability. The first shows that the lines keep the order of
        // the files, the second that the detection is right.
        static const std::regex detection(R"(.*/(\w+)\.wav: (\w+) ([0-9.]+))");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, detection)) << line;
        EXPECT_EQ(match[1], speech.language);
        EXPECT_EQ(match[2], speech.language) << line;
        // tiny gives 0.67 to 0.83 here.
        EXPECT_GT(std::stod(match[3]), 0.5) << line;
    }
}

// Without a language the transcript's JSON names the detected one and its text is in it; translated,
// the text is English.
TEST(SablonOnRealSpeech, MultilingualTinyTranscribesAndTranslates) {
    const TestAudioFiles files;
    const auto& german = foreignSpeech[0];
    const auto wave = files.folder() / "german.wav";
    speak(german.sentence, wave, {"-v", german.language});
    const auto model = realModelFolder("tiny").string();

    // No language is given, so the German must come from the model's own detection.
    const auto transcribed = sablon({"transcribe", "--model-folder", model, "--output-format", "json",
                                     "--output-file", "-", wave.string()});
    ASSERT_EQ(transcribed.exitStatus, 0) << transcribed.standardError;
    const auto json = nlohmann::json::parse(transcribed.standardOutput);
    EXPECT_EQ(json.at("language"), german.language);
    const std::string text = json.at("text");
    // The recognizer judges the text apart from the language the model claims, so a transcript in
    // English labelled "de" fails here.
    EXPECT_EQ(Platform::Text::dominantLanguage(text), german.language) << text;
    EXPECT_NE(text.find("Guten Morgen"), std::string::npos) << text;

    // Here the spoken language is given, so a wrong detection cannot spoil the check of the
    // translation.
    const auto translated =
        sablon({"transcribe", "--model-folder", model, "--task", "translate", "--language", "de", wave.string()});
    ASSERT_EQ(translated.exitStatus, 0) << translated.standardError;
    EXPECT_EQ(Platform::Text::dominantLanguage(translated.standardOutput), "en") << translated.standardOutput;
}

}  // namespace
}  // namespace RealModels
