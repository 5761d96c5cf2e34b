/*
 * Starts the built frame-feeder as a child process and judges it by exit status, standard output
 * and standard error. One test goes through a table of command lines; the other feeds it two short
 * recordings and decodes the bytes it prints with FrameReader, the way a receiver of the stream
 * would.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ProjectVersion.hpp"
#include "orvane/FrameReader.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"

using tools::ChildProcess;

namespace {

const std::string program = FENDRAL_BINARY_ROOT "/tools/frame-feeder/frame-feeder";

// A raw recording of the given samples, removed with the object.
class RawFile {
public:
    RawFile(const std::string& name, const std::vector<std::int16_t>& samples)
        : path_(std::filesystem::temp_directory_path() / ("frame-feeder-" + std::to_string(getpid()) + "-" + name)) {
        // Two bytes per sample in the machine's own byte order and no header, so 400 samples make
        // 800 bytes. The temporary stream closes at the end of the statement, so the file is
        // complete before a child process opens it.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    }
    ~RawFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

TEST(FrameFeeder, HelpVersionAndUsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string outputStart;
        std::string errorStart;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "usage: frame-feeder ", ""},
        {{"--realtime", "-h"}, 0, "usage: frame-feeder ", ""},
        {{"--version"}, 0, std::string("frame-feeder ") + Project::version + "\n", ""},
        {{"--mic"}, 2, "", "frame-feeder: --mic needs a file\nusage: frame-feeder "},
        {{"--system", "/nonexistent/system.raw"}, 1, "", "frame-feeder: cannot read /nonexistent/system.raw"},
    };
    for (const auto& testCase : cases) {
        const auto outcome = ChildProcess(program, testCase.arguments).finish();
        const auto label = ::testing::PrintToString(testCase.arguments);
        EXPECT_EQ(outcome.exitStatus, testCase.exitStatus) << label;
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        // An empty expected start matches any text.
        EXPECT_EQ(outcome.standardOutput.rfind(testCase.outputStart, 0), 0u) << label << outcome.standardOutput;
        EXPECT_EQ(outcome.standardError.rfind(testCase.errorStart, 0), 0u) << label << outcome.standardError;
    }
}

TEST(FrameFeeder, InterleavesBothSourcesInTwentyMillisecondFramesAndSkipsUnknownOptions) {
    const RawFile mic("mic.raw", std::vector<std::int16_t>(400, 16384));
    const RawFile system("system.raw", std::vector<std::int16_t>(100, -16384));
    // The unknown --pace stands between two known options, so the run also shows that skipping it
    // does not swallow --system.
    const auto outcome = ChildProcess(program, {"--mic", mic.path(), "--pace", "--system", system.path()}).finish();
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardError, "frame-feeder: warning: ignoring unknown option --pace\n");

    std::vector<std::pair<orvane::Source, std::size_t>> frames;
    orvane::FrameReader(-1).consume(
        std::span(reinterpret_cast<const std::uint8_t*>(outcome.standardOutput.data()), outcome.standardOutput.size()),
        [&](orvane::Source source, std::vector<float> samples) { frames.emplace_back(source, samples.size()); },
        [] { ADD_FAILURE() << "no flush frames"; });
    using orvane::Source;
    // Twenty milliseconds are 320 samples here, which means 16,000 per second. The 400 microphone
    // samples split into 320 and 80, while the 100 system samples fit in one frame. Remainders are
    // sent short instead of padded, and the system frame comes first. Only sources and lengths are
    // compared, not sample values.
    EXPECT_EQ(frames, (std::vector<std::pair<Source, std::size_t>>{{Source::system, 100}, {Source::mic, 320}, {Source::mic, 80}}));
}

}  // namespace
