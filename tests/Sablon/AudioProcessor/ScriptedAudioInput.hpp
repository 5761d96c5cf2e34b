/*
 * Stands in for the sound system in tests: it offers scripted devices, opens streams and passes on
 * buffers when told to. openInputStream stores the handler, the stream's start() opens the way,
 * and deliver() then calls the handler. Input copies and streams hold the same State, so a stream
 * can outlive the input that opened it. sineBuffers produces matching test audio.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioError.hpp"
#include "Platform/Audio/AudioInputSystem.hpp"
#include "Platform/Audio/AudioInputUnavailable.hpp"

// A sound system whose capture the test drives: deliver() hands a buffer to the running stream on
// the caller's thread, as the sound system's thread would. Copies share one state.
class ScriptedAudioInput : public Platform::Audio::AudioInputSystem {
public:
    struct State {
        // Taken by each method of the input and its streams. It is not recursive, so a handler
        // must not call back into them.
        std::mutex mutex;
        std::vector<Platform::Audio::AudioInputDevice> devices{{0, "Scripted microphone", 2}, {1, "Scripted speakers", 0}};
        Platform::Audio::AudioFormat format{48000, 2};
        std::optional<std::string> startFailure;
        BufferHandler handler;
        // Identifies the newest stream by address and is never dereferenced; the caller of
        // openInputStream owns the stream.
        const void* currentStream = nullptr;
        bool running = false;
        int openedStreams = 0;
        int starts = 0;
        std::optional<std::uint32_t> openedDevice;
        std::uint32_t framesPerBuffer = 0;
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    std::vector<Platform::Audio::AudioInputDevice> devices() const override {
        const std::lock_guard lock(state->mutex);
        return state->devices;
    }

    Platform::Audio::AudioFormat inputFormat(std::optional<std::uint32_t> device) const override {
        const std::lock_guard lock(state->mutex);
        if (!device) return state->format;
        // The id serves as an index into devices, so ids have to match positions for this lookup.
        if (*device >= state->devices.size()) {
            throw Platform::Audio::AudioInputUnavailable("No audio device with id " + std::to_string(*device));
        }
        return {state->format.sampleRate, state->devices[*device].inputChannelCount};
    }

    std::unique_ptr<Platform::Audio::AudioInputStream> openInputStream(std::optional<std::uint32_t> device,
                                                                       Platform::Audio::AudioFormat,
                                                                       std::uint32_t framesPerBuffer,
                                                                       BufferHandler handler) const override {
        const std::lock_guard lock(state->mutex);
        // From here on an older stream is cut off, even before the new one has started.
        state->handler = std::move(handler);
        state->running = false;
        state->openedDevice = device;
        state->framesPerBuffer = framesPerBuffer;
        ++state->openedStreams;
        auto stream = std::make_unique<Stream>(state);
        state->currentStream = stream.get();
        return stream;
    }

    // Hands the buffer to the running stream; false when none runs.
    bool deliver(Platform::Audio::PCMBuffer buffer) const {
        const std::lock_guard lock(state->mutex);
        if (!state->running) return false;
        // Runs under the lock, so a stream being paused or destroyed on another thread waits until
        // the handler has returned.
        state->handler(buffer);
        return true;
    }

    bool isRunning() const {
        const std::lock_guard lock(state->mutex);
        return state->running;
    }

private:
    class Stream : public Platform::Audio::AudioInputStream {
    public:
        explicit Stream(std::shared_ptr<State> state) : state_(std::move(state)) {}
        ~Stream() override {
            const std::lock_guard lock(state_->mutex);
            // An older stream may be destroyed after a newer one was opened; without this check it
            // would wipe the newer one's handler.
            if (!isCurrent()) return;
            state_->running = false;
            state_->handler = nullptr;
            state_->currentStream = nullptr;
        }
        void start() override {
            const std::lock_guard lock(state_->mutex);
            // Checked before anything changes, so a refused start leaves running and the count of
            // starts as they were.
            if (state_->startFailure) throw Platform::Audio::AudioError(*state_->startFailure);
            if (!isCurrent()) return;
            state_->running = true;
            ++state_->starts;
        }
        void pause() override {
            const std::lock_guard lock(state_->mutex);
            if (isCurrent()) state_->running = false;
        }

    private:
        // Only the newest stream reaches the scripted device; older ones stay open but deaf.
        bool isCurrent() const { return state_->currentStream == this; }

        std::shared_ptr<State> state_;
    };
};

// Buffers of a sine on every channel, framesPerBuffer frames each, continuing from buffer to buffer.
inline std::vector<Platform::Audio::PCMBuffer> sineBuffers(Platform::Audio::AudioFormat format, double seconds,
                                                           std::uint32_t framesPerBuffer, double frequency = 440,
                                                           float amplitude = 0.5f) {
    // Cut to whole frames: 0.1 s at 48 kHz gives 4800, or three buffers of 1600. framesPerBuffer
    // must be above 0, as it is the step of the loop.
    const auto total = static_cast<std::uint32_t>(seconds * format.sampleRate);
    std::vector<Platform::Audio::PCMBuffer> buffers;
    for (std::uint32_t first = 0; first < total; first += framesPerBuffer) {
        // The last buffer takes only what is left: 4000 frames in steps of 1600 give 1600, 1600
        // and 800.
        Platform::Audio::PCMBuffer buffer(format, std::min(framesPerBuffer, total - first));
        for (std::uint32_t channel = 0; channel < format.channelCount; ++channel) {
            for (std::uint32_t frame = 0; frame < buffer.frameCapacity(); ++frame) {
                // The phase comes from the frame's position in the whole signal, so the wave has
                // no jump between buffers.
                buffer.channel(channel)[frame] = amplitude * static_cast<float>(std::sin(
                    2 * M_PI * frequency * static_cast<double>(first + frame) / format.sampleRate));
            }
        }
        buffer.setFrameLength(buffer.frameCapacity());
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}
