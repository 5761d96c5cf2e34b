#pragma once

namespace Platform::Audio {

// An opened capture stream. Destroying it stops capture; no buffer is delivered after the
// destructor returns.
class AudioInputStream {
public:
    virtual ~AudioInputStream() = default;

    // Begins or resumes delivering buffers. Throws AudioError when the device cannot start.
    virtual void start() = 0;
    // Stops delivering buffers and keeps the stream to start again; returns once no delivery runs.
    virtual void pause() = 0;
};

}  // namespace Platform::Audio
