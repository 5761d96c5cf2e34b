/*
 * Resamples and remixes planar float audio through one libswresample context that lives as long as
 * the converter. The constructor fixes both formats; convert then pushes buffers through the
 * context, which carries filter history and output that did not fit from one call to the next.
 * Buffers must therefore arrive in stream order.
 */
#include "Platform/Audio/AudioConverter.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include "Platform/Audio/AudioError.hpp"

namespace Platform::Audio {

namespace {

std::string describe(const AudioFormat& format) {
    return std::to_string(format.sampleRate) + " Hz, " + std::to_string(format.channelCount) + " channels";
}

// The resampler takes whole rates as int, so 44100.5 Hz is refused instead of being cut to 44100.
// NaN fails the comparisons as well.
bool isUsable(const AudioFormat& format) {
    return format.channelCount > 0 && format.sampleRate >= 1 &&
           format.sampleRate <= std::numeric_limits<int>::max() && format.sampleRate == std::floor(format.sampleRate);
}

[[noreturn]] void fail(const std::string& message, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw AudioError(message + ": " + text);
}

}  // namespace

// swr_free wants the address of a pointer so that it can null it; here that is the parameter's own
// copy.
void AudioConverter::SwrDeleter::operator()(SwrContext* context) const { swr_free(&context); }

AudioConverter::AudioConverter(AudioFormat input, AudioFormat output) : input_(input), output_(output) {
    const std::string name = "Cannot convert audio from " + describe(input) + " to " + describe(output);
    if (!isUsable(input) || !isUsable(output)) throw AudioError(name);
    AVChannelLayout inputLayout{};
    AVChannelLayout outputLayout{};
    av_channel_layout_default(&inputLayout, static_cast<int>(input.channelCount));
    av_channel_layout_default(&outputLayout, static_cast<int>(output.channelCount));
    SwrContext* context = nullptr;
    int code = swr_alloc_set_opts2(&context, &outputLayout, AV_SAMPLE_FMT_FLTP, static_cast<int>(output.sampleRate),
                                   &inputLayout, AV_SAMPLE_FMT_FLTP, static_cast<int>(input.sampleRate), 0, nullptr);
    // Ownership is taken before the result code is checked, so a throw below still frees the
    // context.
    context_.reset(context);
    av_channel_layout_uninit(&inputLayout);
    av_channel_layout_uninit(&outputLayout);
    if (code >= 0) code = swr_init(context);
    if (code < 0) fail(name, code);
}

AudioConverter::~AudioConverter() = default;

// A negative error code from the library is reported as a capacity of 0.
std::uint32_t AudioConverter::outputCapacity(std::uint32_t inputFrames) const {
    const int frames = swr_get_out_samples(context_.get(), static_cast<int>(inputFrames));
    return frames > 0 ? static_cast<std::uint32_t>(frames) : 0;
}

void AudioConverter::convert(const PCMBuffer& input, PCMBuffer& output, bool endOfStream) {
    if (input.format() != input_ || output.format() != output_) {
        throw AudioError("Cannot convert audio: the buffers do not have the converter's formats");
    }
    if (input.frameLength() > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        throw AudioError("Cannot convert audio: too many frames in one buffer");
    }
    std::vector<const std::uint8_t*> inputPlanes(input_.channelCount);
    for (std::uint32_t channel = 0; channel < input_.channelCount; ++channel) {
        inputPlanes[channel] = reinterpret_cast<const std::uint8_t*>(input.channel(channel).data());
    }
    std::vector<std::uint8_t*> outputPlanes(output_.channelCount);
    // Aims every output plane at the given frame, so that a second write can continue behind the
    // first.
    const auto pointOutputAt = [&](std::uint32_t frame) {
        for (std::uint32_t channel = 0; channel < output_.channelCount; ++channel) {
            outputPlanes[channel] = reinterpret_cast<std::uint8_t*>(output.channel(channel).data() + frame);
        }
    };

    pointOutputAt(0);
    const int capacity = static_cast<int>(std::min<std::uint32_t>(output.frameCapacity(), std::numeric_limits<int>::max()));
    int written = swr_convert(context_.get(), outputPlanes.data(), capacity, inputPlanes.data(),
                              static_cast<int>(input.frameLength()));
    if (written < 0) fail("Cannot convert audio", written);
    // A null input makes the resampler flush its delay. With a capacity of 1000 and 900 frames
    // written, the flush starts at frame 900 and may add at most 100. A full buffer leaves no
    // room, so the flush is skipped.
    if (endOfStream && written < capacity) {
        pointOutputAt(static_cast<std::uint32_t>(written));
        const int drained = swr_convert(context_.get(), outputPlanes.data(), capacity - written, nullptr, 0);
        if (drained < 0) fail("Cannot convert audio", drained);
        written += drained;
    }
    output.setFrameLength(static_cast<std::uint32_t>(written));
}

}  // namespace Platform::Audio
