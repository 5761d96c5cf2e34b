/*
 * Runs the live command against a scripted sound input, so recording, a missing device and the
 * device list can be tested without hardware. The fixture passes the command a copy of its input,
 * and the tests steer and inspect the run through the state both copies share. The last test
 * starts the real program instead, to see what reaches standard error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "Sablon/AudioProcessor/ScriptedAudioInput.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"
#include "tools/sablon/LiveCommand.hpp"
#include "tools/sablon/SablonRuns.hpp"

namespace {

using SablonRuns::runCommand;

class SablonLive : public ::testing::Test {
protected:
    // With stopOnInterrupt off, a recording is ended by the stop function that the command hands
    // to onRecording.
    tools::sablon::CommandDefinition live(std::function<void(std::function<void()>)> onRecording = {}) {
        return tools::sablon::defineLiveWith(
            {.inputSystem = std::make_shared<ScriptedAudioInput>(input), .stopOnInterrupt = false,
             .onRecording = std::move(onRecording)});
    }
    std::vector<std::string> withModel(std::vector<std::string> arguments) const {
        arguments.push_back("--model-folder");
        arguments.push_back(SablonRuns::modelFolder().string());
        return arguments;
    }

    ScriptedAudioInput input;
};

TEST_F(SablonLive, RecordsTheChosenDeviceUntilStopped) {
    // Carries the stop function from the command's thread to the test. Waiting for it also ensures
    // that recording has begun before any buffer is delivered.
    std::promise<std::function<void()>> recording;
    auto stopper = recording.get_future();
    auto run = std::async(std::launch::async, [&] {
        return runCommand("live", live([&](std::function<void()> stop) { recording.set_value(std::move(stop)); }),
                          withModel({"--device", "0"}));
    });
    // run.get() is evaluated only if the assertion fails, and shows the command's own error. A
    // future can be read once, so the get() further down relies on this.
    ASSERT_EQ(stopper.wait_for(std::chrono::seconds(60)), std::future_status::ready) << run.get().err;
    const auto stop = stopper.get();
    for (const auto& buffer : sineBuffers(input.state->format, 2, 4800, 220, 0.3f)) input.deliver(buffer);
    stop();
    const auto result = run.get();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(input.state->openedDevice, 0u);
}

TEST_F(SablonLive, AMissingDeviceFailsWithTheSoundSystemsMessage) {
    // Has to happen before the command runs, which then finds no device at all.
    input.state->devices.clear();
    const auto result = runCommand("live", live(), withModel({"--device", "5"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("sablon: No audio device with id 5"), std::string::npos) << result.err;
}

TEST_F(SablonLive, ListsInputDevicesWithoutAModel) {
    const auto result = runCommand("live", live(), {"--list-devices"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "0: Scripted microphone\n");
}

// The real sound system, with a device no machine has: the sound libraries' own chatter while
// PortAudio probes them stays off standard error, which holds the one line of the failure.
TEST(SablonLiveProgram, AMissingDeviceIsOneLine) {
    tools::ChildProcess live(SABLON_PROGRAM, {"live", "--device", "4000", "--model-folder",
                                              SablonRuns::modelFolder().string()});
    const auto outcome = live.finish();
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardError.rfind("sablon: No audio device with id 4000", 0), 0u) << outcome.standardError;
    // The prefix check alone would accept further lines after the message; counting newlines rules
    // them out.
    EXPECT_EQ(std::ranges::count(outcome.standardError, '\n'), 1) << outcome.standardError;
}

}  // namespace
