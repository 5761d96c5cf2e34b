#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Platform/Audio/TestAudioFiles.hpp"
#include "RealModelFolder.hpp"
#include "SpokenAudio.hpp"
#include "orvane/FrameEncoding.hpp"
#include "orvane/StreamFixtures.hpp"
#include "tools/Accuracy/WordErrorRate.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"

namespace RealModels {
namespace {

std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> samples;
    for (const auto& part : parts) samples.insert(samples.end(), part.begin(), part.end());
    return samples;
}

// Two sentences on the system audio, one on the microphone between them, each followed by more
// silence than its source's segmenter waits for: three utterances, each with its own final transcript.
TEST(OrvaneOnRealSpeech, EachUtteranceGetsOneFinalTranscriptOfItsWords) {
    const TestAudioFiles files;
    const std::map<std::string, std::vector<std::string>> spoken = {
        {"system",
         {"The library opens at ten and closes at six on weekdays.",
          "Turn left at the second traffic light and keep going until you see the river."}},
        {"mic", {"Can you send me the report before the end of the day?"}},
    };
    const auto speech = [&](const std::string& source, std::size_t index) {
        return spokenSamples(spoken.at(source).at(index), files.folder());
    };
    const auto system = joined({speech("system", 0), silence(2.5), speech("system", 1), silence(2.0)});
    const auto mic = joined({silence(1.0), speech("mic", 0), silence(1.5)});

    tools::ChildProcess orvane(ORVANE_PROGRAM, {"--model-folder", realModelFolder("tiny.en").string(), "--language", "en"});
    orvane.write(orvane::interleavedStream(system, mic));
    const auto outcome = orvane.finish();
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;

    std::map<std::string, std::vector<std::string>> finals;
    for (const auto& event : orvane::testing::parseEventLines(outcome.standardOutput)) {
        if (event.at("type") == "transcript" && event.at("final") == true) {
            finals[event.at("source")].push_back(event.at("text"));
        }
    }
    ASSERT_EQ(finals.size(), spoken.size()) << outcome.standardOutput;
    for (const auto& [source, sentences] : spoken) {
        ASSERT_EQ(finals[source].size(), sentences.size()) << source << ": " << outcome.standardOutput;
        for (std::size_t index = 0; index < sentences.size(); ++index) {
            // A word or two may come out wrong on tiny.en; an utterance cut apart or merged loses more.
            EXPECT_LE(tools::Accuracy::englishWordErrors(sentences[index], finals[source][index]).rate(), 0.2)
                << source << ": \"" << finals[source][index] << "\" for \"" << sentences[index] << "\"";
        }
    }
}

}  // namespace
}  // namespace RealModels
