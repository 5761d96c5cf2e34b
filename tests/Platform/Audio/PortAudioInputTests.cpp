/*
 * Checks the PortAudio input system without assuming any hardware, so the expectations hold with
 * no device as well as with several. Devices are listed first, and an id just past the list stands
 * for an unknown one.
 */
#include <gtest/gtest.h>

#include "Platform/Audio/AudioInputUnavailable.hpp"
#include "Platform/Audio/PortAudioInputSystem.hpp"

using namespace Platform::Audio;

namespace {

// Runs against whatever sound system this machine has, often none at all.
TEST(PortAudioInput, ListsDevicesAndRefusesUnknownOnes) {
    const PortAudioInputSystem system;
    const auto devices = system.devices();
    // Ids are the positions in the list, which makes devices.size() below the first unused id.
    for (std::size_t index = 0; index < devices.size(); ++index) EXPECT_EQ(devices[index].id, index);

    const auto unknown = static_cast<std::uint32_t>(devices.size());
    EXPECT_THROW(system.inputFormat(unknown), AudioInputUnavailable);
    EXPECT_THROW(system.openInputStream(unknown, AudioFormat{48000, 1}, 1600, [](PCMBuffer&) {}),
                 AudioInputUnavailable);
}

TEST(PortAudioInput, TheDefaultInputHasAUsableFormatOrIsReportedMissing) {
    const PortAudioInputSystem system;
    // Either outcome passes: a usable format, or the error with exactly this message.
    try {
        const auto format = system.inputFormat(std::nullopt);
        EXPECT_GT(format.sampleRate, 0);
        EXPECT_GT(format.channelCount, 0u);
    } catch (const AudioInputUnavailable& error) {
        EXPECT_EQ(error.description(), "No default audio input device");
    }
}

}  // namespace
