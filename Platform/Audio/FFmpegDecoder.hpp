#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Audio {

// Decoded samples of one step: channel c occupies samples[c * frames, (c + 1) * frames).
struct DecodedBlock {
    std::vector<float> samples;
    std::int64_t frames = 0;
};

// Decodes the best audio stream of a file, front to back, into planar float samples at the
// stream's own rate and channel count. Damaged packets are skipped, as players do.
class FFmpegDecoder {
public:
    // The file of that name, whatever it looks like: "concat:a.wav|b.wav" or "http://..." is a file name,
    // never a protocol. Throws AudioError naming the file and the reason.
    explicit FFmpegDecoder(const std::filesystem::path& path);
    // The program's standard input, read once front to back.
    static FFmpegDecoder standardInput();
    ~FFmpegDecoder();
    FFmpegDecoder(FFmpegDecoder&&) noexcept;
    FFmpegDecoder& operator=(FFmpegDecoder&&) noexcept;

    double sampleRate() const;
    std::uint32_t channelCount() const;

    // Replaces the block with the next decoded samples; false at the end of the stream. Throws
    // AudioError when the file cannot be read.
    bool decodeNext(DecodedBlock& block);

private:
    struct State;
    // `url` is opened with no protocol but `protocol`; `path` names it in errors.
    FFmpegDecoder(const std::filesystem::path& path, const std::string& url, const char* protocol);

    std::unique_ptr<State> state_;
};

}  // namespace Platform::Audio
