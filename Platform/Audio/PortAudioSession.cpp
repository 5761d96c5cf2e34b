#include "Platform/Audio/PortAudioSession.hpp"

#include <dlfcn.h>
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

// The message hooks of ALSA and JACK, as their headers declare them.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using SetAlsaErrorHandler = int(AlsaErrorHandler);
using JackMessageFunction = void (*)(const char* message);
using SetJackMessageFunction = void(JackMessageFunction);

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

// The function of that name in a library already loaded, or nothing.
template <typename Function>
Function* loadedFunction(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_DEFAULT, name));
}

// While PortAudio probes its host APIs, ALSA and JACK print every configuration they try and every
// server they cannot reach (some 65 lines on a machine without a sound card) to standard error,
// which the programs keep for their own diagnostics; PortAudio's error codes say what went wrong.
// The hooks are looked up where PortAudio loaded the libraries, so neither becomes a dependency here.
void silenceSoundLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (auto* setHandler = loadedFunction<SetAlsaErrorHandler>("snd_lib_error_set_handler")) {
            setHandler(ignoreAlsaMessage);
        }
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
            if (auto* setFunction = loadedFunction<SetJackMessageFunction>(name)) setFunction(ignoreJackMessage);
        }
    });
}

}  // namespace

std::shared_ptr<PortAudioSession> PortAudioSession::acquire() {
    const std::lock_guard lock(initialisationMutex());
    silenceSoundLibraries();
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
