/*
 * Opens a PortAudio capture stream and passes each delivered block on to a handler. PortAudio
 * calls deliverInput with the stream object as user data; that calls deliver, which copies the
 * planes into a new PCMBuffer and runs the handler before control returns to PortAudio. The
 * session is held as a member, so PortAudio stays initialised until the destructor has closed the
 * stream.
 */
#include "Platform/Audio/PortAudioInputStream.hpp"

#include <portaudio.h>

#include <algorithm>

#include "Platform/Audio/AudioError.hpp"

namespace Platform::Audio {

namespace {

int deliverInput(const void* input, void*, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                 PaStreamCallbackFlags, void* userData) {
    if (!input) return paContinue;
    try {
        static_cast<PortAudioInputStream*>(userData)->deliver(static_cast<const float* const*>(input),
                                                              static_cast<std::uint32_t>(frameCount));
    } catch (...) {
        // Nothing may unwind through PortAudio's C frames; this buffer is lost, capture goes on.
    }
    return paContinue;
}

}  // namespace

PortAudioInputStream::PortAudioInputStream(std::shared_ptr<PortAudioSession> session, int device, AudioFormat format,
                                           std::uint32_t framesPerBuffer, AudioInputSystem::BufferHandler handler)
    : session_(std::move(session)), format_(format), handler_(std::move(handler)) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (!info) throw AudioError("Cannot open audio input: no device " + std::to_string(device));
    // With paNonInterleaved the callback receives an array of one pointer per channel, which the
    // cast in deliverInput and the loop in deliver depend on.
    const PaStreamParameters parameters{device, static_cast<int>(format.channelCount),
                                        paFloat32 | paNonInterleaved, info->defaultLowInputLatency, nullptr};
    const PaError error = Pa_OpenStream(&stream_, &parameters, nullptr, format.sampleRate, framesPerBuffer, paNoFlag,
                                        deliverInput, this);
    if (error != paNoError) throw AudioError(PortAudioSession::describe("Cannot open audio input", error));
}

PortAudioInputStream::~PortAudioInputStream() {
    // Closing stops the stream first; PortAudio waits for a running callback.
    Pa_CloseStream(stream_);
}

void PortAudioInputStream::start() {
    const PaError error = Pa_StartStream(stream_);
    // A stream that is already running counts as started, so a repeated call does no harm.
    if (error != paNoError && error != paStreamIsNotStopped) {
        throw AudioError(PortAudioSession::describe("Cannot start audio input", error));
    }
}

void PortAudioInputStream::pause() { Pa_StopStream(stream_); }

void PortAudioInputStream::deliver(const float* const* planes, std::uint32_t frameCount) {
    // PortAudio's planes are valid only during the callback, hence the copy. The capacity equals
    // frameCount, so setFrameLength below stays within it.
    PCMBuffer buffer(format_, frameCount);
    for (std::uint32_t channel = 0; channel < format_.channelCount; ++channel) {
        std::copy(planes[channel], planes[channel] + frameCount, buffer.channel(channel).begin());
    }
    buffer.setFrameLength(frameCount);
    handler_(buffer);
}

}  // namespace Platform::Audio
