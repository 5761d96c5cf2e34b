#include "Platform/Audio/PortAudioSession.hpp"

#include <portaudio.h>

#include <mutex>

#include "Platform/Audio/AudioError.hpp"

namespace Platform::Audio {

namespace {

// Pa_Initialize and Pa_Terminate are not safe to call from several threads at once.
std::mutex& initialisationMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::shared_ptr<PortAudioSession> PortAudioSession::acquire() {
    const std::lock_guard lock(initialisationMutex());
    if (const PaError error = Pa_Initialize(); error != paNoError) {
        throw AudioError(describe("Cannot initialise the sound system", error));
    }
    return std::shared_ptr<PortAudioSession>(new PortAudioSession());
}

PortAudioSession::~PortAudioSession() {
    const std::lock_guard lock(initialisationMutex());
    Pa_Terminate();
}

std::string PortAudioSession::describe(const std::string& context, int error) {
    return context + ": " + Pa_GetErrorText(error);
}

}  // namespace Platform::Audio
