/*
 * Runs the built orvane program as a child process and judges it from outside, by its exit status,
 * its JSON event lines on standard output and its messages on standard error. Status 0 is a normal
 * end, 1 a failed model load or a stop by a second signal, and 2 a usage error. Tests that act in
 * the middle of a run first read single lines, so that the helper is known to have reached that
 * point, and collect the outcome last. Environment variables and signal dispositions are put in
 * place before the child is constructed. The small models are made once and shared by the tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sys/syscall.h>
#include <thread>
#include <tuple>

#include "Platform/ML/Primitives/Kernels.hpp"
#include "ProjectVersion.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"
#include "ScopedEnvironment.hpp"
#include "SmallModelFolder.hpp"
#include "StreamFixtures.hpp"
#include "orvane/StopSignals.hpp"

using namespace orvane::testing;
using tools::ChildProcess;

namespace {

// The path is joined from adjacent string literals, so FENDRAL_BINARY_ROOT has to expand to a
// quoted string.
const std::string program = FENDRAL_BINARY_ROOT "/orvane/orvane";

// Wall-clock time since the epoch, not a steady clock, because it is compared with the "ended_at"
// stamps that another process writes.
std::int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(OrvaneProcess, MissingModelFolderIsAUsageError) {
    // No option at all, an option with no value after it, an empty value, and a valid option in
    // front of the incomplete one all have to give the same message.
    const std::vector<std::vector<std::string>> argumentLists = {
        {}, {"--model-folder"}, {"--model-folder", ""}, {"--language", "en", "--model-folder"}};
    for (const auto& arguments : argumentLists) {
        ChildProcess child(program, arguments);
        const auto outcome = child.finish();
        EXPECT_EQ(outcome.exitStatus, 2) << ::testing::PrintToString(arguments);
        EXPECT_EQ(outcome.standardOutput, "{\"type\":\"error\",\"message\":\"Missing --model-folder\"}\n");
    }
}

TEST(OrvaneProcess, HelpAndVersionPrintOnStandardOutput) {
    for (const char* help : {"--help", "-h"}) {
        // Help wins over everything else on the line, a missing model folder included.
        ChildProcess child(program, {"--langauge", "en", help});
        const auto outcome = child.finish();
        EXPECT_EQ(outcome.exitStatus, 0) << help;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test: 0 when the text begins with the usage line, npos otherwise.
        EXPECT_EQ(outcome.standardOutput.rfind("usage: orvane ", 0), 0u) << outcome.standardOutput;
        for (const char* mentioned : {"--model-folder", "--tokenizer-folder", "--language", "--version", "kind",
                                      "\"ready\"", "\"speech-started\"", "\"speech-ended\"", "\"transcript\"",
                                      "\"error\""}) {
            EXPECT_NE(outcome.standardOutput.find(mentioned), std::string::npos) << mentioned;
        }
        // The misspelt option in front of the help flag would otherwise be warned about, so an
        // empty standard error shows that help is handled before such warnings are printed.
        EXPECT_EQ(outcome.standardError, "");
    }
    ChildProcess child(program, {"--version"});
    const auto outcome = child.finish();
    EXPECT_EQ(outcome.exitStatus, 0);
    // The kernel description is worked out in the test's own process, so it agrees with the
    // child's only while both choose their kernels under the same conditions.
    EXPECT_EQ(outcome.standardOutput, std::string("orvane ") + Project::version + "\nkernels: " +
                                          Platform::ML::Primitives::activeKernelsDescription() + "\n");
}

TEST(OrvaneProcess, UnknownOptionsAreReportedAndSkipped) {
    // An unknown option takes no value with it: "de" is reported separately as an argument. The
    // model folder between the bad arguments must still be understood, and the last option has
    // nothing after it.
    ChildProcess child(program, {"--langauge", "de", "--model-folder", smallModelFolder(), "--beam-size"});
    const auto outcome = child.finish();
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardOutput, "{\"type\":\"ready\",\"model\":\"" + smallModelName() + "\"}\n");
    EXPECT_EQ(outcome.standardError,
              "[orvane] warning: ignoring unknown option --langauge\n"
              "[orvane] warning: ignoring unknown argument de\n"
              "[orvane] warning: ignoring unknown option --beam-size\n");
}

TEST(OrvaneProcess, ALanguageTheModelCannotUseIsWarnedAboutOnce) {
    const std::string englishOnly = smallModelFolder(), multilingual = smallMultilingualModelFolder();
    // Each case holds the model folder, the language argument and the complete standard error
    // expected; an empty string means no warning at all. Control characters come back as visible
    // escapes, which keeps that warning on a single line although the argument contains a line
    // break. "Spanish" is cut to "sp", which is no known code, hence the hint towards "es".
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {englishOnly, "English", ""},
        {englishOnly, "de", "[orvane] warning: language \"de\" (from --language de) is not one this model knows (it "
                            "knows English only), so it transcribes English\n"},
        {multilingual, "de", ""},
        {multilingual, "auto", ""},
        {englishOnly, "en\r\n[orvane]", "[orvane] warning: ignoring --language \"en\\x0d\\x0a[orvane]\", "
                                              "which holds control characters, so the language is detected\n"},
        {multilingual, "Spanish", "[orvane] warning: language \"sp\" (from --language Spanish) is not one this model "
                                  "knows, so it transcribes English; the code for spanish is \"es\"\n"},
    };
    for (const auto& [folder, language, expected] : cases) {
        ChildProcess child(program, {"--model-folder", folder, "--language", language});
        const auto outcome = child.finish();
        EXPECT_EQ(outcome.exitStatus, 0) << language;
        // at(0) throws when there are no events, so a silent helper fails the test instead of
        // causing a read past the end.
        EXPECT_EQ(parseEventLines(outcome.standardOutput).at(0).at("type"), "ready") << language;
        EXPECT_EQ(outcome.standardError, expected);
    }
}

// A pinned kernel family is confirmed on standard error; one the helper cannot follow fails the load.
TEST(OrvaneProcess, SablonIsaIsFollowedOrRefused) {
    {
        // The variable has to be set before the child is constructed, since a process receives its
        // environment when it starts. The enclosing block ends this setting before the next one is
        // made.
        const ScopedEnvironment pinned(std::map<std::string, std::string>{{"SABLON_ISA", "avx2"}});
        ChildProcess child(program, {"--model-folder", smallModelFolder()});
        const auto outcome = child.finish();
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.standardError, "[orvane] kernels: avx2, capped by SABLON_ISA=avx2\n");
    }
    const ScopedEnvironment unknown(std::map<std::string, std::string>{{"SABLON_ISA", "avx3"}});
    ChildProcess child(program, {"--model-folder", smallModelFolder()});
    const auto outcome = child.finish();
    // An unknown instruction set counts as a failed load, status 1, and not as a usage error,
    // status 2.
    EXPECT_EQ(outcome.exitStatus, 1);
    const auto events = parseEventLines(outcome.standardOutput);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("type"), "error");
    // Only the beginning of the message is fixed; what follows the rejected name is left open.
    EXPECT_THAT(events[0].at("message").get<std::string>(),
                testing::StartsWith("Could not load the Whisper model: SABLON_ISA: \"avx3\" names no instruction set"));
}

TEST(OrvaneProcess, EmptyInputGivesReadyAndStatusZero) {
    // A trailing slash still names the folder itself.
    ChildProcess child(program, {"--model-folder", smallModelFolder() + "/"});
    const auto outcome = child.finish();
    EXPECT_EQ(outcome.exitStatus, 0);
    // For a path ending in a slash, std::filesystem's filename() is empty, so a name taken
    // straight from the argument would be lost. The expected name comes from the path without the
    // slash.
    EXPECT_EQ(outcome.standardOutput, "{\"type\":\"ready\",\"model\":\"" + smallModelName() + "\"}\n");
    EXPECT_EQ(outcome.standardError, "");
}

TEST(OrvaneProcess, SpeechOnBothSourcesIsAnnouncedAndEnded) {
    ChildProcess child(program, {"--model-folder", smallModelFolder()});
    EXPECT_EQ(child.readLine(), "{\"type\":\"ready\",\"model\":\"" + smallModelName() + "\"}");
    // Taken after "ready", so the time spent loading the model does not widen the window that the
    // end times are checked against.
    const auto startedAt = nowMilliseconds();
    // Two sentences on the microphone, one on the system audio; the last mic one runs to end of input.
    std::vector<float> mic = burst(1.0, 1.0);
    // The 0.2 s of quiet is shorter than the 0.7 s (35 frames of 20 ms) that closes a microphone
    // utterance, so this one is still open when the input ends. The 1.0 s pause before it is long
    // enough to close the first.
    const auto second = burst(0.8, 0.2);
    mic.insert(mic.end(), second.begin(), second.end());
    // The system audio is the first argument and the microphone the second. The 1.5 s of quiet on
    // the system side exceeds the 1.2 s (60 frames) which that source needs.
    child.write(interleavedStream(burst(1.5, 1.5), mic));
    const auto outcome = child.finish();
    const auto finishedAt = nowMilliseconds();
    EXPECT_EQ(outcome.exitStatus, 0);

    const auto events = parseEventLines(outcome.standardOutput);
    std::map<std::string, int> started, ended;
    // Source and end time of each utterance; each final transcript must take one of them away.
    std::multiset<std::pair<std::string, std::int64_t>> awaitingTranscript;
    for (const auto& event : events) {
        const auto type = event.at("type").get<std::string>();
        if (type == "speech-started") ++started[event.at("source")];
        if (type == "speech-ended") {
            ++ended[event.at("source")];
            // An end time is dated back by the silence that closed the utterance, up to 1200 ms on
            // the system source, and the audio is written faster than it would be spoken. An
            // utterance can therefore end before startedAt; 2000 ms leaves room for that.
            EXPECT_GE(event.at("ended_at").get<std::int64_t>(), startedAt - 2000);
            EXPECT_LE(event.at("ended_at").get<std::int64_t>(), finishedAt);
            // A multiset, because two utterances of one source may get the same millisecond when
            // audio is processed faster than real time; a plain set would merge them and the
            // second transcript would find no partner.
            awaitingTranscript.emplace(event.at("source"), event.at("ended_at"));
        }
        if (type == "transcript" && event.at("final").get<bool>()) {
            const auto match = awaitingTranscript.find({event.at("source"), event.at("ended_at")});
            ASSERT_NE(match, awaitingTranscript.end()) << "final transcript before its speech-ended: " << event;
            // Erasing through the iterator removes one entry. Erasing by value would remove equal
            // entries together.
            awaitingTranscript.erase(match);
        }
    }
    // Whole maps are compared, so an unexpected source fails the check just as a wrong count does.
    EXPECT_EQ(started, (std::map<std::string, int>{{"mic", 2}, {"system", 1}}));
    EXPECT_EQ(ended, started) << "every announced utterance ends, the last one at end of input";
    EXPECT_TRUE(awaitingTranscript.empty()) << "one final transcript per utterance";
}

TEST(OrvaneProcess, FlushFrameEndsRunningUtterances) {
    ChildProcess child(program, {"--model-folder", smallModelFolder()});
    // The burst has no quiet after it, so silence cannot end the utterance; the empty frame
    // appended next has to.
    std::vector<std::uint8_t> stream = interleavedStream({}, burst(0.6, 0.0));
    appendFrame(stream, 2, {});
    child.write(stream);
    EXPECT_EQ(child.readLine(), "{\"type\":\"ready\",\"model\":\"" + smallModelName() + "\"}");
    EXPECT_EQ(child.readLine(), "{\"type\":\"speech-started\",\"source\":\"mic\"}");
    // Only the type is compared, because the line also carries an end time that differs from run
    // to run. It is read before finish(), so the flush and not the end of input is what ended the
    // utterance.
    EXPECT_EQ(nlohmann::json::parse(child.readLine()).at("type"), "speech-ended");
    EXPECT_EQ(child.finish().exitStatus, 0);
}

TEST(OrvaneProcess, ClosedOutputPipesEndTheHelperCleanly) {
    const auto stream = interleavedStream(burst(1.0, 1.5), burst(1.0, 1.0));
    // One stream is closed per pass, before any audio is written, so that later output to it meets
    // a pipe without a reader.
    for (const bool closeStandardOutput : {true, false}) {
        ChildProcess child(program, {"--model-folder", smallModelFolder()});
        if (closeStandardOutput) {
            child.closeOutput();
        } else {
            child.closeError();
        }
        child.write(stream);
        const auto outcome = child.finish();
        // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default.
        // Signal 0 shows that the helper was not ended that way.
        EXPECT_EQ(outcome.signal, 0) << "closed stdout: " << closeStandardOutput;
        EXPECT_EQ(outcome.exitStatus, 0) << "closed stdout: " << closeStandardOutput;
    }
}

TEST(OrvaneProcess, AModelThatCannotLoadEndsWithStatusOneBeforeReady) {
    const auto root = std::filesystem::temp_directory_path() / "orvane-unloadable-models";
    // An ASSERT that fails below returns before the cleanup at the end, so folders may remain from
    // an earlier run. Removing a path that does not exist is no error.
    std::filesystem::remove_all(root);
    const auto unreadable = root / "unreadable", withoutTokenizer = root / "without-tokenizer";
    // The three model folders exist but are empty, so loading gets past the "not found" case and
    // fails on their contents.
    for (const auto* name : {"MelSpectrogram", "AudioEncoder", "TextDecoder"}) {
        std::filesystem::create_directories(unreadable / (std::string(name) + ".mlmodelc"));
    }
    std::filesystem::create_directories(withoutTokenizer);
    // Links to the compiled models of the working folder make a model that is complete except for
    // its tokenizer, without copying anything. Entries with other extensions are left out on
    // purpose.
    for (const auto& entry : std::filesystem::directory_iterator(smallModelFolder())) {
        if (entry.path().extension() == ".mlmodelc") {
            std::filesystem::create_directory_symlink(entry.path(), withoutTokenizer / entry.path().filename());
        }
    }
    const auto emptyTokenizers = root / "tokenizers";
    std::filesystem::create_directories(emptyTokenizers);
    // The hub is out of reach: a proxy nobody listens on.
    const ScopedEnvironment unreachableHub(std::map<std::string, std::string>{{"https_proxy", "http://127.0.0.1:9"}});
    const std::string missing = "/nonexistent/whisper-tiny";
    const std::string prefix = "Could not load the Whisper model: ";
    // The second part is a regular expression that must match the entire message after the prefix.
    // Literal dots and brackets are escaped, and "[^,]+" keeps a match within one entry of the
    // list of searched folders. For the unreadable model any non-empty cause will do.
    const std::pair<std::string, std::string> cases[] = {
        {missing, "Model file not found at " + missing + "/MelSpectrogram\\.mlmodelc"},
        {unreadable.string(), ".+"},
        {withoutTokenizer.string(),
         "No tokenizer\\.json in the model folder or the tokenizer folder \\(looked in " + emptyTokenizers.string() +
             "/[^,]*whisper-[^,]+, " + emptyTokenizers.string() + ", " + withoutTokenizer.string() +
             ", [^)]+\\); the hub, asked for openai/whisper-[^,]+, answered: .+"},
    };
    for (const auto& [folder, expectedCause] : cases) {
        ChildProcess child(program, {"--model-folder", folder, "--tokenizer-folder", emptyTokenizers.string()});
        // Standard input is never read, so frames written now change nothing.
        child.write(interleavedStream(burst(1.0, 1.0), {}));
        const auto outcome = child.finish();
        EXPECT_EQ(outcome.exitStatus, 1) << folder;
        const auto events = parseEventLines(outcome.standardOutput);
        // Exactly one event means that "ready" was not sent before the error. It has to be an
        // ASSERT, since the next lines index the first event.
        ASSERT_EQ(events.size(), 1u) << outcome.standardOutput;
        EXPECT_EQ(events[0].at("type"), "error");
        EXPECT_THAT(events[0].at("message").get<std::string>(), ::testing::MatchesRegex(prefix + expectedCause));
    }
    EXPECT_TRUE(std::filesystem::is_empty(emptyTokenizers)) << "nothing half-downloaded is left behind";
    std::filesystem::remove_all(root);
}

}  // namespace

namespace {

// The events up to and including the first "speech-ended".
std::vector<nlohmann::json> eventsUntilSpeechEnded(ChildProcess& child) {
    // The body runs before the test, so the result holds at least one event and callers may use
    // back(). If the output ends before a "speech-ended", the exception from readLine() passes
    // through and fails the test.
    std::vector<nlohmann::json> events;
    do {
        events.push_back(nlohmann::json::parse(child.readLine()));
    } while (events.back().at("type") != "speech-ended");
    return events;
}

// Every line until standard output ends. Standard input is still open, so only the helper's own
// decision can end it.
void readToTheEnd(ChildProcess& child, std::vector<nlohmann::json>& events) {
    // The end of output arrives as a std::runtime_error from readLine(). A malformed line is not
    // hidden by this, because nlohmann's parse errors do not derive from that class. Events are
    // appended, so those read earlier stay in front.
    try {
        while (true) events.push_back(nlohmann::json::parse(child.readLine()));
    } catch (const std::runtime_error&) {
        // standard output has ended
    }
}

TEST(OrvaneProcess, AFirstStopSignalFinishesAsAtEndOfInput) {
    // mic: a finished sentence, then one still running; system: one running sentence. Both running ones
    // are cut short by the signal, and all three are transcribed.
    std::vector<float> mic = burst(1.0, 1.0);
    // No quiet follows, so neither this sentence nor the one on the system source can end before
    // the signal.
    const auto running = burst(1.0, 0.0);
    mic.insert(mic.end(), running.begin(), running.end());
    const auto stream = interleavedStream(burst(1.5, 0.0), mic);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string name(orvane::StopSignals::name(signal));
        ChildProcess child(program, {"--model-folder", smallModelFolder()});
        child.write(stream);
        // Waiting for the first "speech-ended" puts the signal in the middle of real work, with
        // the model loaded and one utterance finished.
        auto events = eventsUntilSpeechEnded(child);
        ASSERT_EQ(kill(child.pid(), signal), 0);
        // Has to come before finish(): with the input still open, reaching the end of the output
        // proves that the signal and not the end of input stopped the helper.
        readToTheEnd(child, events);
        const auto outcome = child.finish();
        EXPECT_EQ(outcome.exitStatus, 0) << name;
        EXPECT_EQ(outcome.standardError,
                  "[orvane] " + name + ": finishing the audio received so far, as at end of input\n");
        // Counted per source: announced utterances, ended ones and final transcripts. Partial
        // transcripts vary in number and are left out.
        std::map<std::string, int> started, ended, finals;
        for (const auto& event : events) {
            EXPECT_NE(event.at("type"), "error") << event;
            if (event.at("type") == "speech-started") ++started[event.at("source")];
            if (event.at("type") == "speech-ended") ++ended[event.at("source")];
            if (event.at("type") == "transcript" && event.at("final") == true) ++finals[event.at("source")];
        }
        const std::map<std::string, int> expected = {{"mic", 2}, {"system", 1}};
        EXPECT_EQ(started, expected) << name << ": everything written before the signal is read";
        EXPECT_EQ(ended, expected) << name;
        EXPECT_EQ(finals, expected) << name;
    }
}

// Whether a thread of the process sits in write(2) on its standard output.
bool writingStandardOutput(int pid) {
    // Each thread has a folder here whose "syscall" entry gives the call number in decimal and
    // then its arguments in hexadecimal, so descriptor 1 reads "0x1". The iterator throws if the
    // process no longer exists.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream syscall(task.path() / "syscall");
        std::string number, descriptor;
        // A thread on the processor shows the word "running" instead of a number, and one that has
        // just exited cannot be opened. In both cases the condition is false and the search goes
        // on.
        if (syscall >> number >> descriptor && number == std::to_string(SYS_write) && descriptor == "0x1") return true;
    }
    return false;
}

// True once `condition` holds, false if it has not within a minute.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The condition is tested before the deadline, so one that already holds returns without
    // sleeping, and it is tested once more after the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(OrvaneProcess, AHangupIsIgnoredUnderNohup) {
    // The word struct is needed because the function of the same name hides the type. An ignored
    // signal stays ignored through fork and exec, unlike one with a handler, which is how nohup
    // works; the child inherits it here. The old disposition is put back right after the start, so
    // the test process itself is affected only briefly.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGHUP, &ignore, &previous);
    ChildProcess child(program, {"--model-folder", smallModelFolder()});
    ::sigaction(SIGHUP, &previous, nullptr);
    // Waiting for "ready" makes sure that the hangup meets a helper that has finished starting,
    // not one that has yet to set up its signal handling.
    EXPECT_EQ(child.readLine(), "{\"type\":\"ready\",\"model\":\"" + smallModelName() + "\"}");
    ASSERT_EQ(kill(child.pid(), SIGHUP), 0);
    // Input goes on being read after the hangup.
    child.write(interleavedStream({}, burst(0.6, 1.0)));
    // The 1.0 s of quiet ends the utterance while the input is still open, so this passes only if
    // the helper is still working normally.
    EXPECT_EQ(eventsUntilSpeechEnded(child).back().at("source"), "mic");
    const auto outcome = child.finish();
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardError, "");
}

TEST(OrvaneProcess, ASecondStopSignalEndsAtOnceWithAnError) {
    std::vector<float> sentences;
    // Thirty rounds of 2.5 s give 75 s of audio per source, meant to leave plenty of work when the
    // first utterance ends and more output than a small pipe can hold.
    for (int index = 0; index < 30; ++index) {
        const auto sentence = burst(1.5, 1.0);
        sentences.insert(sentences.end(), sentence.begin(), sentence.end());
    }
    const auto stream = interleavedStream(sentences, sentences);
    // Signals that are pending together need not arrive in the order they were sent, so the name
    // is left open. The pattern must match all of standard error, which also means the line is
    // printed only once.
    const auto firstLine = ::testing::MatchesRegex(
        "\\[orvane\\] (SIGTERM|SIGINT|SIGHUP): finishing the audio received so far, as at end of input\n");
    {
        SCOPED_TRACE("while the queue drains");
        ChildProcess child(program, {"--model-folder", smallModelFolder()});
        child.write(stream);
        auto events = eventsUntilSpeechEnded(child);
        // Both signals wait while the helper is stopped and arrive together when it goes on, so that the
        // second one comes while the first is being honoured.
        ASSERT_EQ(kill(child.pid(), SIGSTOP), 0);
        // The two signals must differ: a second SIGTERM sent while the first is pending would
        // merge with it, and the helper would see just one.
        ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
        ASSERT_EQ(kill(child.pid(), SIGHUP), 0);
        ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
        readToTheEnd(child, events);
        const auto outcome = child.finish();
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(events.back().at("type"), "error") << "the error is the last line";
        EXPECT_THAT(events.back().at("message").get<std::string>(),
                    ::testing::MatchesRegex("Stopped by a second signal \\((SIGTERM|SIGHUP)\\)"));
        EXPECT_THAT(outcome.standardError, firstLine);
    }
    {
        SCOPED_TRACE("while a write waits for a parent that stopped reading");
        // Small enough to fill up soon with event lines that nobody reads.
        constexpr std::size_t outputPipeBytes = 4096;
        ChildProcess child(program, {"--model-folder", smallModelFolder()}, 0, outputPipeBytes);
        // The helper stops reading its input too once its output is stuck; the write ends when it exits.
        std::thread feeder([&] { child.write(stream); });
        // The signals must not be sent before the helper is really stuck in the write, or this
        // would repeat the case above.
        ASSERT_TRUE(eventually([&] { return writingStandardOutput(child.pid()); }));
        ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
        ASSERT_EQ(kill(child.pid(), SIGINT), 0);
        // Bounded, so that a helper that never ends fails the test instead of hanging it.
        std::promise<void> exited;
        // The pid is copied and the future moved into the thread. Setting the promise wakes it
        // early; only a full minute without that leads to the kill.
        std::thread watchdog([&, pid = child.pid(), done = exited.get_future()] {
            if (done.wait_for(std::chrono::minutes(1)) == std::future_status::timeout) kill(pid, SIGKILL);
        });
        // The feeder's write ends when the helper exits; only then may its input be closed.
        feeder.join();
        // Waits for the exit without having read any output beforehand, since reading would make
        // room in the pipe and free the blocked write.
        const auto outcome = child.awaitExit();
        exited.set_value();
        watchdog.join();
        // A kill by the watchdog would show up here as a signal.
        EXPECT_EQ(outcome.signal, 0) << "it ended by itself";
        EXPECT_EQ(outcome.exitStatus, 1);
        // A short write to a pipe waits until the whole of it fits, so the end of the pipe can
        // stay unused while a line is blocked. More than 3840 of the 4096 bytes therefore counts
        // as full.
        EXPECT_GT(outcome.standardOutput.size(), outputPipeBytes - 256) << "the pipe was full";
        EXPECT_EQ(outcome.standardOutput.find("\"error\""), std::string::npos) << "no room for the error line";
        EXPECT_THAT(outcome.standardError, firstLine);
    }
}

}  // namespace
