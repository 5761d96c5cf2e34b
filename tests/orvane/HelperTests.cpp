#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <random>
#include <thread>
#include <unistd.h>

#include "StreamFixtures.hpp"
#include "orvane/Helper.hpp"
#include "orvane/Output.hpp"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Transcribes by rule: utterances shorter than two seconds fail, the rest give their length in samples.
class ScriptedTranscriber : public UtteranceTranscriber {
public:
    std::string transcribe(std::span<const float> samples) override {
        if (samples.size() < 32000) throw std::runtime_error("too short");
        return std::to_string(samples.size());
    }
};

class WordsTranscriber : public UtteranceTranscriber {
public:
    std::string transcribe(std::span<const float>) override { return "words"; }
};

// Holds the first utterance until `release` is ready, so that the reader queues later ones behind it.
class HeldFirstTranscriber : public UtteranceTranscriber {
public:
    explicit HeldFirstTranscriber(std::shared_future<void> release) : release_(std::move(release)) {}

    std::string transcribe(std::span<const float>) override {
        // Bounded, so that a helper that never queues the rest fails the test instead of hanging it.
        if (calls_++ == 0) release_.wait_for(std::chrono::minutes(1));
        return "words";
    }

private:
    std::shared_future<void> release_;
    int calls_ = 0;
};

// Runs the helper in this process with its output redirected to pipes that are read concurrently.
struct HelperRun {
    std::string events;
    std::string logs;
    int exitStatus = -1;
    bool inputLeftUnread = false;

    // onLogs sees the standard-error text so far each time more of it arrives.
    HelperRun(const std::vector<std::uint8_t>& input, TranscriberFactory factory,
              const std::function<void(const std::string&)>& onLogs = {}) {
        int in[2], out[2], err[2];
        if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
        fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
        std::thread feeder([&] {
            std::size_t written = 0;
            while (written < input.size()) {
                const ssize_t count = ::write(in[1], input.data() + written, input.size() - written);
                if (count <= 0) break;
                written += static_cast<std::size_t>(count);
            }
            ::close(in[1]);
        });
        std::thread eventReader([&] { events = drain(out[0]); });
        std::thread logReader([&] { logs = drain(err[0], onLogs); });
        Output::redirect(out[1], err[1]);
        exitStatus = Helper(Arguments{"/models/tiny", {}, {}}, in[0], std::move(factory)).run();
        Output::redirect(STDOUT_FILENO, STDERR_FILENO);
        ::close(out[1]);
        ::close(err[1]);
        if (exitStatus != 0) {
            char byte;
            inputLeftUnread = ::read(in[0], &byte, 1) == 1;
            // Let the feeder finish so that it can be joined.
            while (::read(in[0], &byte, 1) > 0) {}
        }
        feeder.join();
        eventReader.join();
        logReader.join();
        ::close(in[0]);
        ::close(out[0]);
        ::close(err[0]);
    }

    static std::string drain(int descriptor, const std::function<void(const std::string&)>& onMore = {}) {
        std::string text;
        char chunk[4096];
        ssize_t count;
        while ((count = ::read(descriptor, chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<std::size_t>(count));
            if (onMore) onMore(text);
        }
        return text;
    }
};

TEST(Helper, FailedLoadReportsTheErrorAndNeverReadsInput) {
    HelperRun run(interleavedStream({}, burst(1, 1)), [](const Arguments&) -> std::unique_ptr<UtteranceTranscriber> {
        throw std::runtime_error("Model file not found at /models/tiny/AudioEncoder.mlmodelc");
    });
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.events,
              "{\"type\":\"error\",\"message\":\"Could not load the Whisper model: Model file not found at "
              "/models/tiny/AudioEncoder.mlmodelc\"}\n");
    EXPECT_TRUE(run.inputLeftUnread);
}

TEST(Helper, TranscriptRulesForFinalsSnapshotsAndFailures) {
    // mic: a 1 s sentence (fails to transcribe), then a 3.5 s one (snapshots along the way).
    std::vector<float> mic = burst(1.0, 1.0);
    const auto longer = burst(3.5, 1.0);
    mic.insert(mic.end(), longer.begin(), longer.end());
    HelperRun run(interleavedStream(burst(2.5, 1.5), mic),
                  [](const Arguments&) { return std::make_unique<ScriptedTranscriber>(); });
    ASSERT_EQ(run.exitStatus, 0);

    const auto events = parseEventLines(run.events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), nlohmann::json::parse(R"({"type":"ready","model":"tiny"})"));

    std::map<std::string, std::vector<std::int64_t>> endedAt;
    std::map<std::string, std::vector<std::int64_t>> finalEndedAt;
    for (const auto& event : events) {
        if (event["type"] == "speech-ended") endedAt[event["source"]].push_back(event["ended_at"]);
        if (event["type"] != "transcript") continue;
        if (event["final"] == true) {
            finalEndedAt[event["source"]].push_back(event["ended_at"]);
        } else {
            EXPECT_FALSE(event.contains("ended_at"));
            EXPECT_NE(event["text"], "") << "empty or failed snapshots are not written";
        }
    }
    EXPECT_EQ(finalEndedAt, endedAt) << "one final transcript per utterance, with its end time";
    // Early snapshots fail too and are logged; whether each is still waiting when taken depends on timing.
    EXPECT_THAT(run.logs, ::testing::MatchesRegex("(\\[orvane\\] decode failed \\((mic|system)\\): too short\n)+"));
    const auto failed = std::find_if(events.begin(), events.end(), [](const nlohmann::json& event) {
        return event["type"] == "transcript" && event["source"] == "mic" && event["final"] == true;
    });
    ASSERT_NE(failed, events.end());
    EXPECT_EQ((*failed)["text"], "") << "a failed final still closes its utterance";
}

TEST(Helper, WaitingSystemUtterancesAreTranscribedBeforeOlderMicOnes) {
    // Short sentences, so that no snapshot competes: mic A, then mic B, then system C ends last.
    std::vector<float> mic = burst(0.25, 0.75);
    const auto second = burst(0.25, 2.0);
    mic.insert(mic.end(), second.begin(), second.end());
    std::vector<float> system(16000, 0.0f);
    const auto late = burst(0.25, 1.5);
    system.insert(system.end(), late.begin(), late.end());
    // A frame of an unknown kind after all of them: its log line shows that the reader has queued C.
    auto stream = interleavedStream(system, mic);
    appendFrame(stream, 9, {});
    std::promise<void> allQueued;
    HelperRun run(
        stream, [release = allQueued.get_future().share()](
                    const Arguments&) { return std::make_unique<HeldFirstTranscriber>(release); },
        [&, seen = false](const std::string& logs) mutable {
            if (!seen && logs.find("unknown kind 9") != std::string::npos) {
                seen = true;
                allQueued.set_value();
            }
        });
    ASSERT_EQ(run.exitStatus, 0);

    std::vector<std::string> endedSources, finalSources;
    for (const auto& event : parseEventLines(run.events)) {
        if (event["type"] == "speech-ended") endedSources.push_back(event["source"]);
        if (event["type"] == "transcript" && event["final"] == true) finalSources.push_back(event["source"]);
    }
    EXPECT_EQ(endedSources, (std::vector<std::string>{"mic", "mic", "system"}));
    // A may already be taken when B and C arrive, or all three may wait together; C goes before B either way.
    EXPECT_THAT(finalSources, ::testing::AnyOf(::testing::ElementsAre("mic", "system", "mic"),
                                               ::testing::ElementsAre("system", "mic", "mic")));
}

TEST(Helper, LinesOfBothWritersNeverMix) {
    // Many short sentences on both sources keep the reader and the decode task writing at once.
    std::vector<float> system, mic;
    for (int index = 0; index < 40; ++index) {
        const auto sentence = burst(2.1, 1.3);
        system.insert(system.end(), sentence.begin(), sentence.end());
        mic.insert(mic.end(), sentence.begin(), sentence.end());
    }
    HelperRun run(interleavedStream(system, mic),
                  [](const Arguments&) { return std::make_unique<ScriptedTranscriber>(); });
    ASSERT_EQ(run.exitStatus, 0);
    const auto events = parseEventLines(run.events);
    const auto types = typesOf(events);
    EXPECT_EQ(std::count(types.begin(), types.end(), "speech-ended"), 80);
    EXPECT_GE(std::count(types.begin(), types.end(), "transcript"), 80);
}

}  // namespace

namespace {

TEST(Helper, AnOversizedFrameEndsTheStreamAfterTranscribingWhatCameBefore) {
    // system: a finished sentence; mic: a sentence still running when the broken header arrives.
    auto stream = interleavedStream(burst(2.5, 1.5), burst(2.5, 0.0));
    const std::size_t framesBefore = 64000 / 320 + 40000 / 320;
    appendFrameHeader(stream, 1, 0xFFFFFFFF);
    // Nothing behind the broken header is read as frames.
    const auto after = interleavedStream(burst(2.0, 1.0), burst(2.0, 1.0));
    stream.insert(stream.end(), after.begin(), after.end());

    HelperRun run(stream, [](const Arguments&) { return std::make_unique<WordsTranscriber>(); });
    EXPECT_EQ(run.exitStatus, 1);
    auto events = parseEventLines(run.events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (nlohmann::json{{"type", "error"},
                                             {"message", "Broken input: frame " + std::to_string(framesBefore + 1) +
                                                             " (kind 1) announces 4294967295 bytes, more than the "
                                                             "16777216 a frame may carry"}}))
        << "the error is the last line";
    events.pop_back();
    std::map<std::string, int> started, ended, finals;
    for (const auto& event : events) {
        if (event["type"] == "speech-started") ++started[event["source"]];
        if (event["type"] == "speech-ended") ++ended[event["source"]];
        if (event["type"] == "transcript" && event["final"] == true) ++finals[event["source"]];
    }
    const std::map<std::string, int> oneEach = {{"mic", 1}, {"system", 1}};
    EXPECT_EQ(started, oneEach);
    EXPECT_EQ(ended, oneEach) << "the running mic utterance is ended";
    EXPECT_EQ(finals, oneEach) << "and transcribed";
}

TEST(Helper, EachUnknownFrameKindIsLoggedOnce) {
    std::vector<std::uint8_t> stream;
    for (const std::uint8_t kind : {5, 9, 5, 0, 9, 5}) appendFrame(stream, kind, burst(0.1, 0.0));
    HelperRun run(stream, [](const Arguments&) { return std::make_unique<WordsTranscriber>(); });
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.logs, "[orvane] ignoring frames of unknown kind 5\n[orvane] ignoring frames of unknown kind 9\n");
}

}  // namespace

namespace {

// Types and sources of the events but snapshots, sorted: the part of a run that depends neither on the
// clock nor on how the two writers' lines interleave.
std::vector<std::string> eventOutline(const std::string& lines) {
    std::vector<std::string> outline;
    for (const auto& event : parseEventLines(lines)) {
        if (event["type"] == "transcript" && event["final"] == false) continue;
        std::string line = event["type"].get<std::string>();
        if (event.contains("source")) line.append(" ").append(event["source"].get<std::string>());
        outline.push_back(line);
    }
    std::sort(outline.begin(), outline.end());
    return outline;
}

TEST(Helper, FramesCutInTheMiddleOfASampleChangeNothing) {
    // Quiet noise stays under either source's threshold; a reader that lost the odd byte of a frame
    // would shift every later sample by a byte and hear loud noise as speech.
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.001f);
    std::vector<float> quiet(20 * 16000);
    for (auto& sample : quiet) sample = noise(random);
    std::vector<float> mic = burst(1.0, 1.0);
    const auto more = burst(2.5, 1.0);
    mic.insert(mic.end(), more.begin(), more.end());
    struct Case {
        const char* name;
        std::vector<float> system, mic;
    };
    const Case cases[] = {{"quiet noise", quiet, quiet}, {"speech on both sources", burst(1.5, 1.5), mic}};
    const auto transcriber = [](const Arguments&) { return std::make_unique<WordsTranscriber>(); };
    for (const auto& testCase : cases) {
        const auto system = pcmBytes(testCase.system), mic = pcmBytes(testCase.mic);
        const HelperRun even(streamCutAt(system, mic, {640}), transcriber);
        const HelperRun odd(streamCutAt(system, mic, {641, 639}), transcriber);
        EXPECT_EQ(eventOutline(odd.events), eventOutline(even.events)) << testCase.name;
        EXPECT_EQ(odd.logs, "") << testCase.name;
        EXPECT_EQ(odd.exitStatus, 0) << testCase.name;
    }
    EXPECT_EQ(eventOutline(HelperRun(streamCutAt(pcmBytes(quiet), pcmBytes(quiet), {640}), transcriber).events),
              std::vector<std::string>{"ready"});
}

TEST(Helper, BytesThatInputEndsWithoutUsingAreLoggedOnce) {
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {{1, 0x80, 0x02, 0, 0, 0x11, 0x22}, "[orvane] input ended inside a frame of kind 1 (2 of its 640 payload bytes "
                                            "had arrived): 7 bytes dropped\n"},
        {{0, 1, 0, 0, 0, 0x11}, "[orvane] input ended with half a sample of system audio: 1 byte dropped\n"},
        {{2, 0}, "[orvane] input ended inside a frame header: 2 bytes dropped\n"},
        {{}, ""},
    };
    for (const auto& [tail, expected] : cases) {
        auto stream = interleavedStream(burst(0.5, 1.5), {});
        stream.insert(stream.end(), tail.begin(), tail.end());
        const HelperRun run(stream, [](const Arguments&) { return std::make_unique<WordsTranscriber>(); });
        EXPECT_EQ(run.exitStatus, 0) << expected;
        EXPECT_EQ(run.logs, expected);
        EXPECT_EQ(eventOutline(run.events),
                  (std::vector<std::string>{"ready", "speech-ended system", "speech-started system", "transcript system"}))
            << expected;
    }
}

TEST(Helper, FlushesThatDropUnannouncedSpeechAreReportedOnce) {
    const std::string dropped =
        "[orvane] a flush frame ended speech before it was announced: utterances shorter than the announce time "
        "(200 ms of voiced audio) were dropped by flushes; send a flush only when speech has ended\n";
    const auto speech = burst(2.0, 0.0);
    std::vector<std::uint8_t> flushedEveryFrame;
    for (std::size_t offset = 0; offset < speech.size(); offset += 320) {
        appendFrame(flushedEveryFrame, 1, std::span(speech).subspan(offset, 320));
        appendFrame(flushedEveryFrame, 2, {});
    }
    auto flushedAtTheEnd = interleavedStream({}, speech);
    appendFrame(flushedAtTheEnd, 2, {});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
        std::vector<std::string> outline;
        std::string logs;
    };
    const Case cases[] = {
        {"a flush after every frame", flushedEveryFrame, {"ready"}, dropped},
        {"a flush after the speech", flushedAtTheEnd, {"ready", "speech-ended mic", "speech-started mic", "transcript mic"}, ""},
    };
    for (const auto& testCase : cases) {
        const HelperRun run(testCase.stream, [](const Arguments&) { return std::make_unique<WordsTranscriber>(); });
        EXPECT_EQ(run.exitStatus, 0) << testCase.name;
        EXPECT_EQ(eventOutline(run.events), testCase.outline) << testCase.name;
        EXPECT_EQ(run.logs, testCase.logs) << testCase.name;
    }
}

}  // namespace
