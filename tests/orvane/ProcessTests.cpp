#include <gtest/gtest.h>

#include <chrono>

#include "ChildProcess.hpp"
#include "StreamFixtures.hpp"

using namespace orvane::testing;

namespace {

const std::string program = FENDRAL_BINARY_ROOT "/orvane/orvane";

std::int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(OrvaneProcess, MissingModelFolderIsAUsageError) {
    const std::vector<std::vector<std::string>> argumentLists = {
        {}, {"--model-folder"}, {"--model-folder", ""}, {"--language", "en", "--model-folder"}};
    for (const auto& arguments : argumentLists) {
        ChildProcess child(program, arguments);
        const auto outcome = child.finish();
        EXPECT_EQ(outcome.exitStatus, 2) << ::testing::PrintToString(arguments);
        EXPECT_EQ(outcome.standardOutput, "{\"type\":\"error\",\"message\":\"Missing --model-folder\"}\n");
    }
}

TEST(OrvaneProcess, EmptyInputGivesReadyAndStatusZero) {
    ChildProcess child(program, {"--model-folder", "/models/whisper-tiny/"});
    const auto outcome = child.finish();
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardOutput, "{\"type\":\"ready\",\"model\":\"whisper-tiny\"}\n");
    EXPECT_EQ(outcome.standardError, "");
}

TEST(OrvaneProcess, SpeechOnBothSourcesIsAnnouncedAndEnded) {
    ChildProcess child(program, {"--model-folder", "/models/tiny"});
    EXPECT_EQ(child.readLine(), "{\"type\":\"ready\",\"model\":\"tiny\"}");
    const auto startedAt = nowMilliseconds();
    // Two sentences on the microphone, one on the system audio; the last mic one runs to end of input.
    std::vector<float> mic = burst(1.0, 1.0);
    const auto second = burst(0.8, 0.2);
    mic.insert(mic.end(), second.begin(), second.end());
    child.write(interleavedStream(burst(1.5, 1.5), mic));
    const auto outcome = child.finish();
    const auto finishedAt = nowMilliseconds();
    EXPECT_EQ(outcome.exitStatus, 0);

    const auto events = parseEventLines(outcome.standardOutput);
    std::map<std::string, int> started, ended;
    for (const auto& event : events) {
        const auto type = event.at("type").get<std::string>();
        if (type == "speech-started") ++started[event.at("source")];
        if (type == "speech-ended") {
            ++ended[event.at("source")];
            EXPECT_GE(event.at("ended_at").get<std::int64_t>(), startedAt - 2000);
            EXPECT_LE(event.at("ended_at").get<std::int64_t>(), finishedAt);
        }
    }
    EXPECT_EQ(started, (std::map<std::string, int>{{"mic", 2}, {"system", 1}}));
    EXPECT_EQ(ended, started) << "every announced utterance ends, the last one at end of input";
}

TEST(OrvaneProcess, FlushFrameEndsRunningUtterances) {
    ChildProcess child(program, {"--model-folder", "m"});
    std::vector<std::uint8_t> stream = interleavedStream({}, burst(0.6, 0.0));
    appendFrame(stream, 2, {});
    child.write(stream);
    EXPECT_EQ(child.readLine(), "{\"type\":\"ready\",\"model\":\"m\"}");
    EXPECT_EQ(child.readLine(), "{\"type\":\"speech-started\",\"source\":\"mic\"}");
    EXPECT_EQ(nlohmann::json::parse(child.readLine()).at("type"), "speech-ended");
    EXPECT_EQ(child.finish().exitStatus, 0);
}

TEST(OrvaneProcess, ClosedOutputPipesEndTheHelperCleanly) {
    const auto stream = interleavedStream(burst(1.0, 1.5), burst(1.0, 1.0));
    for (const bool closeStandardOutput : {true, false}) {
        ChildProcess child(program, {"--model-folder", "m"});
        if (closeStandardOutput) {
            child.closeOutput();
        } else {
            child.closeError();
        }
        child.write(stream);
        const auto outcome = child.finish();
        EXPECT_EQ(outcome.signal, 0) << "closed stdout: " << closeStandardOutput;
        EXPECT_EQ(outcome.exitStatus, 0) << "closed stdout: " << closeStandardOutput;
    }
}

}  // namespace
