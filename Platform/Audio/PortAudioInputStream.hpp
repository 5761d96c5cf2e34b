#pragma once

#include <memory>

#include "Platform/Audio/AudioFormat.hpp"
#include "Platform/Audio/AudioInputStream.hpp"
#include "Platform/Audio/AudioInputSystem.hpp"
#include "Platform/Audio/PortAudioSession.hpp"

typedef void PaStream;

namespace Platform::Audio {

// A PortAudio input stream of 32-bit float planes, delivered to the handler on PortAudio's thread.
class PortAudioInputStream : public AudioInputStream {
public:
    // Opens (but does not start) the stream; throws AudioError when the device refuses it.
    PortAudioInputStream(std::shared_ptr<PortAudioSession> session, int device, AudioFormat format,
                         std::uint32_t framesPerBuffer, AudioInputSystem::BufferHandler handler);
    ~PortAudioInputStream() override;
    PortAudioInputStream(const PortAudioInputStream&) = delete;
    PortAudioInputStream& operator=(const PortAudioInputStream&) = delete;

    void start() override;
    void pause() override;

    // Hands one callback's channel planes to the handler as a buffer.
    void deliver(const float* const* planes, std::uint32_t frameCount);

private:

    std::shared_ptr<PortAudioSession> session_;
    AudioFormat format_;
    AudioInputSystem::BufferHandler handler_;
    PaStream* stream_ = nullptr;
};

}  // namespace Platform::Audio
