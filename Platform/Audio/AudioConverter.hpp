#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Audio/AudioFormat.hpp"
#include "Platform/Audio/PCMBuffer.hpp"

struct SwrContext;

namespace Platform::Audio {

// Converts float audio from one rate and channel count to another. Successive calls are one
// continuous stream, so a signal cut into buffers converts without seams at the cuts.
class AudioConverter {
public:
    // Throws AudioError when the conversion cannot be set up.
    AudioConverter(AudioFormat input, AudioFormat output);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    const AudioFormat& inputFormat() const { return input_; }
    const AudioFormat& outputFormat() const { return output_; }

    // The most frames one conversion of inputFrames can produce, counting what is still queued.
    std::uint32_t outputCapacity(std::uint32_t inputFrames) const;

    // Converts the input's frames into the output buffer, replacing its contents. With
    // endOfStream the resampler's delay is drained as well. Output beyond the buffer's capacity
    // stays queued for the next call (and is dropped after the end of the stream). Throws
    // AudioError for buffers of the wrong format or a failed conversion.
    void convert(const PCMBuffer& input, PCMBuffer& output, bool endOfStream);

private:
    struct SwrDeleter {
        void operator()(SwrContext* context) const;
    };

    AudioFormat input_;
    AudioFormat output_;
    std::unique_ptr<SwrContext, SwrDeleter> context_;
};

}  // namespace Platform::Audio
