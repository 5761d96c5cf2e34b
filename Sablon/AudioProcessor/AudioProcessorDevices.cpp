/*
 * Lists the devices that can record, by asking an input system for its devices and keeping those
 * with at least one input channel. The overload without arguments supplies the PortAudio system.
 */
#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Audio/AudioError.hpp"
#include "Platform/Audio/PortAudioInputSystem.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"

namespace Sablon {

using FendralCore::Logging;

std::vector<AudioDevice> AudioProcessor::getAudioDevices() {
    return getAudioDevices(Platform::Audio::PortAudioInputSystem());
}

std::vector<AudioDevice> AudioProcessor::getAudioDevices(const Platform::Audio::AudioInputSystem& inputSystem) {
    std::vector<Platform::Audio::AudioInputDevice> devices;
    try {
        devices = inputSystem.devices();
    } catch (const Platform::Audio::AudioError&) {
        Logging::error("Error: Unable to get the number of audio devices.");
        // Callers get the same empty list for a failed query as for no input devices; only the log
        // differs.
        return {};
    }
    std::vector<AudioDevice> inputs;
    for (const auto& device : devices) {
        if (device.inputChannelCount >= 1) inputs.push_back({device.id, device.name});
    }
    return inputs;
}

}  // namespace Sablon
