/*
 * Lists PortAudio's devices, reports the input format of one and opens capture streams. Each
 * public method acquires a session before its first PortAudio call, because those calls need an
 * initialised library. Listing and format queries release the session on return, while
 * openInputStream moves it into the stream, which then keeps PortAudio alive.
 */
#include "Platform/Audio/PortAudioInputSystem.hpp"

#include <portaudio.h>

#include <string>

#include "Platform/Audio/AudioError.hpp"
#include "Platform/Audio/AudioInputUnavailable.hpp"
#include "Platform/Audio/PortAudioInputStream.hpp"
#include "Platform/Audio/PortAudioSession.hpp"

namespace Platform::Audio {

namespace {

int deviceCount() {
    const PaDeviceIndex count = Pa_GetDeviceCount();
    // PortAudio reports failure as a negative count, which is itself the error code.
    if (count < 0) throw AudioError(PortAudioSession::describe("Cannot list audio devices", count));
    return count;
}

// The PortAudio index of the device, or of the default input when none is given.
int resolve(std::optional<std::uint32_t> device) {
    if (!device) {
        const PaDeviceIndex input = Pa_GetDefaultInputDevice();
        if (input == paNoDevice) throw AudioInputUnavailable("No default audio input device");
        return input;
    }
    // The range test comes before the cast to int, so an identifier too large for int is refused
    // here. With 3 devices, 0 to 2 pass.
    if (*device >= static_cast<std::uint32_t>(deviceCount())) {
        throw AudioInputUnavailable("No audio device with id " + std::to_string(*device));
    }
    return static_cast<int>(*device);
}

const PaDeviceInfo& infoOf(int device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (!info) throw AudioInputUnavailable("No audio device with id " + std::to_string(device));
    return *info;
}

}  // namespace

std::vector<AudioInputDevice> PortAudioInputSystem::devices() const {
    const auto session = PortAudioSession::acquire();
    std::vector<AudioInputDevice> list;
    const int count = deviceCount();
    for (int index = 0; index < count; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info) continue;
        // The identifier is PortAudio's own index, so it stays right when an entry is skipped.
        // Devices without inputs are listed with 0 channels.
        list.push_back({static_cast<std::uint32_t>(index), info->name ? info->name : "",
                        static_cast<std::uint32_t>(std::max(info->maxInputChannels, 0))});
    }
    return list;
}

AudioFormat PortAudioInputSystem::inputFormat(std::optional<std::uint32_t> device) const {
    const auto session = PortAudioSession::acquire();
    // The reference points into memory that PortAudio owns, so the session above must outlive its
    // use.
    const auto& info = infoOf(resolve(device));
    return {info.defaultSampleRate, static_cast<std::uint32_t>(std::max(info.maxInputChannels, 0))};
}

std::unique_ptr<AudioInputStream> PortAudioInputSystem::openInputStream(std::optional<std::uint32_t> device,
                                                                        AudioFormat format,
                                                                        std::uint32_t framesPerBuffer,
                                                                        BufferHandler handler) const {
    auto session = PortAudioSession::acquire();
    const int index = resolve(device);
    return std::make_unique<PortAudioInputStream>(std::move(session), index, format, framesPerBuffer,
                                                  std::move(handler));
}

}  // namespace Platform::Audio
