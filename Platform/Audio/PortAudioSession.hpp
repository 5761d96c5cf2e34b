#pragma once

#include <memory>
#include <string>

namespace Platform::Audio {

// Keeps PortAudio initialised while any session lives. PortAudio reads the device list when it is
// first initialised, so a session taken when none is alive sees the devices as they are now.
class PortAudioSession {
public:
    // Throws AudioError when PortAudio cannot be initialised.
    static std::shared_ptr<PortAudioSession> acquire();
    ~PortAudioSession();
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;

    // PortAudio's text for an error code, after the given context: "context: text".
    static std::string describe(const std::string& context, int error);

private:
    PortAudioSession() = default;
};

}  // namespace Platform::Audio
