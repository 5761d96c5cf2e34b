/*
 * Decodes a file or standard input through FFmpeg's demuxer, codec and resampler into blocks of
 * planar float samples. Opening selects one audio stream, checks its rate and prepares the
 * converter. After that decodeNext drives the work: it asks the codec for a frame, feeds it
 * another packet when it runs dry, and converts what comes out. The FFmpeg objects and the
 * end-of-input flag live in State, and failures leave as AudioError.
 */
#include "Platform/Audio/FFmpegDecoder.hpp"

#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include "Platform/Audio/AudioError.hpp"

namespace Platform::Audio {

namespace {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Failures reach callers as exceptions; FFmpeg's own messages would only clutter standard error,
// which the helper programs keep for their diagnostics.
void silenceLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The FFmpeg release functions take the address of a pointer and null it; here that is only the
// deleter's own copy.
struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct SwrContextDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

}  // namespace

struct FFmpegDecoder::State {
    std::filesystem::path path;
    std::unique_ptr<AVFormatContext, FormatContextDeleter> format;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec;
    std::unique_ptr<SwrContext, SwrContextDeleter> toPlanarFloat;
    std::unique_ptr<AVPacket, PacketDeleter> packet{av_packet_alloc()};
    std::unique_ptr<AVFrame, FrameDeleter> frame{av_frame_alloc()};
    AVChannelLayout layout{};
    int streamIndex = -1;
    // Set once the demuxer is exhausted and the codec has been told to drain, so that no packet is
    // sent after that.
    bool inputEnded = false;

    ~State() { av_channel_layout_uninit(&layout); }

    [[noreturn]] void fail(const std::string& action, const std::string& reason) const {
        throw AudioError("Cannot " + action + " audio file " + path.string() + ": " + reason);
    }
    [[noreturn]] void fail(const std::string& action, int code) const { fail(action, errorText(code)); }

    // Only `protocol` may be opened, by the URL and by anything a demuxer opens on its behalf (a
    // playlist's entries).
    void open(const std::string& url, const char* protocol) {
        AVDictionary* settings = nullptr;
        av_dict_set(&settings, "protocol_whitelist", protocol, 0);
        AVFormatContext* opened = nullptr;
        const int code = avformat_open_input(&opened, url.c_str(), nullptr, &settings);
        // The open call leaves the options it did not use in the dictionary, so it is freed on
        // success and failure alike. A failed open leaves no context to release.
        av_dict_free(&settings);
        if (code < 0) fail("open", code);
        format.reset(opened);
        // Some formats carry no full stream parameters in their header; this reads ahead to fill
        // them in before a stream is chosen.
        if (const int code = avformat_find_stream_info(format.get(), nullptr); code < 0) fail("read", code);

        const AVCodec* decoder = nullptr;
        streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex == AVERROR_STREAM_NOT_FOUND) fail("open", "it has no audio stream");
        if (streamIndex == AVERROR_DECODER_NOT_FOUND) fail("open", "no decoder for its audio format");
        if (streamIndex < 0) fail("open", streamIndex);
        for (unsigned index = 0; index < format->nb_streams; ++index) {
            // Lets the demuxer drop packets of other streams early; sendNextPacket still checks
            // the index of each packet it gets.
            if (static_cast<int>(index) != streamIndex) format->streams[index]->discard = AVDISCARD_ALL;
        }

        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec) fail("open", AVERROR(ENOMEM));
        const AVStream* stream = format->streams[streamIndex];
        if (const int code = avcodec_parameters_to_context(codec.get(), stream->codecpar); code < 0) fail("open", code);
        if (const int code = avcodec_open2(codec.get(), decoder, nullptr); code < 0) fail("open", code);
        if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0) {
            fail("open", "its sample rate or channel count is unknown");
        }
        // Recording formats stay well inside these rates; one outside is a corrupt header, and converting
        // from it would size the resampler's filters and output by the ratio (gigabytes at 1 Hz or at
        // two billion).
        constexpr int lowestSampleRate = 1'000;
        constexpr int highestSampleRate = 1'000'000;
        // Both bounds are accepted: 1000 Hz passes and 999 Hz fails.
        if (codec->sample_rate < lowestSampleRate || codec->sample_rate > highestSampleRate) {
            fail("open", "its sample rate of " + std::to_string(codec->sample_rate) + " Hz is outside the " +
                             std::to_string(lowestSampleRate) + " to " + std::to_string(highestSampleRate) +
                             " Hz of audio formats");
        }
        openConverter();
    }

    // Same rate and channels, only the sample format changes to planar float.
    void openConverter() {
        // With an unspecified order only the channel count is known, so the default layout for
        // that count stands in, such as stereo for 2. The same layout serves as the converter's
        // input and output, so channels are neither mixed nor reordered.
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&layout, codec->ch_layout.nb_channels);
        } else if (const int code = av_channel_layout_copy(&layout, &codec->ch_layout); code < 0) {
            fail("open", code);
        }
        SwrContext* converter = nullptr;
        int code = swr_alloc_set_opts2(&converter, &layout, AV_SAMPLE_FMT_FLTP, codec->sample_rate, &layout,
                                       codec->sample_fmt, codec->sample_rate, 0, nullptr);
        // Ownership is taken before the code is checked, so the context is freed when fail throws.
        toPlanarFloat.reset(converter);
        if (code >= 0) code = swr_init(converter);
        if (code < 0) fail("open", code);
    }

    // Feeds the decoder its next packet; false once the demuxer is exhausted.
    bool sendNextPacket() {
        while (true) {
            const int code = av_read_frame(format.get(), packet.get());
            if (code == AVERROR_EOF) {
                // A null packet starts draining: the codec then hands out the frames it still
                // holds back for delay or reordering.
                avcodec_send_packet(codec.get(), nullptr);
                return false;
            }
            if (code < 0) fail("read", code);
            const bool ours = packet->stream_index == streamIndex;
            // decodeNext calls this only after the codec has asked for input, so the codec has
            // room for the packet.
            const int sent = ours ? avcodec_send_packet(codec.get(), packet.get()) : 0;
            // The packet is reused for the next read, so its data is released here, ahead of the
            // skip, error and success paths.
            av_packet_unref(packet.get());
            if (!ours || sent == AVERROR_INVALIDDATA) continue;
            if (sent < 0) fail("read", sent);
            return true;
        }
    }

    void convertFrame(DecodedBlock& block) {
        // The converter was set up once for the parameters found at opening, and it would misread
        // samples laid out differently.
        if (frame->sample_rate != codec->sample_rate || frame->ch_layout.nb_channels != layout.nb_channels ||
            frame->format != codec->sample_fmt) {
            fail("read", "its sample format changes within the stream");
        }
        const int frames = frame->nb_samples;
        const auto channels = static_cast<std::size_t>(layout.nb_channels);
        block.frames = frames;
        block.samples.resize(channels * static_cast<std::size_t>(frames));
        std::vector<std::uint8_t*> planes(channels);
        for (std::size_t channel = 0; channel < channels; ++channel) {
            // Planes lie back to back: with 2 channels of 1024 frames the block holds 2048 floats
            // and channel 1 starts at sample 1024.
            planes[channel] = reinterpret_cast<std::uint8_t*>(block.samples.data() + channel * frames);
        }
        // Input and output rates are equal, so the frame's own count is enough room. extended_data
        // lists every plane, even when there are more than the frame's fixed data array can hold.
        const int converted = swr_convert(toPlanarFloat.get(), planes.data(), frames,
                                          const_cast<const std::uint8_t**>(frame->extended_data), frames);
        if (converted < 0) fail("read", converted);
        block.frames = converted;
    }
};

FFmpegDecoder::FFmpegDecoder(const std::filesystem::path& path) : FFmpegDecoder(path, "file:" + path.string(), "file") {}

// Here the path is only a label for error messages; the URL selects the input.
FFmpegDecoder FFmpegDecoder::standardInput() { return FFmpegDecoder("standard input", "pipe:0", "pipe"); }

FFmpegDecoder::FFmpegDecoder(const std::filesystem::path& path, const std::string& url, const char* protocol)
    : state_(std::make_unique<State>()) {
    silenceLibraryLog();
    state_->path = path;
    state_->open(url, protocol);
}

// Defaulted here because State is complete only in this file, and destroying the unique_ptr needs
// its full type. A moved-from decoder has no state and can only be destroyed or assigned to.
FFmpegDecoder::~FFmpegDecoder() = default;
FFmpegDecoder::FFmpegDecoder(FFmpegDecoder&&) noexcept = default;
FFmpegDecoder& FFmpegDecoder::operator=(FFmpegDecoder&&) noexcept = default;

double FFmpegDecoder::sampleRate() const { return state_->codec->sample_rate; }

std::uint32_t FFmpegDecoder::channelCount() const {
    return static_cast<std::uint32_t>(state_->layout.nb_channels);
}

// The codec is asked for output before it gets more input, because one packet may yield several
// frames or none. Needing input (EAGAIN) leads to one more packet and another try; once the input
// has ended, it means the end of the stream.
bool FFmpegDecoder::decodeNext(DecodedBlock& block) {
    auto& state = *state_;
    while (true) {
        const int code = avcodec_receive_frame(state.codec.get(), state.frame.get());
        if (code == 0) {
            state.convertFrame(block);
            av_frame_unref(state.frame.get());
            // An empty block is passed over, so a true result always carries at least one frame.
            if (block.frames > 0) return true;
            continue;
        }
        if (code == AVERROR_EOF) return false;
        // A frame that fails to decode as valid data is dropped, and decoding goes on with what
        // follows.
        if (code == AVERROR_INVALIDDATA) continue;
        if (code != AVERROR(EAGAIN)) state.fail("read", code);
        if (state.inputEnded) return false;
        state.inputEnded = !state.sendNextPacket();
    }
}

}  // namespace Platform::Audio
