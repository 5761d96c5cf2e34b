#include "orvane/FrameReader.hpp"

#include <cerrno>
#include <unistd.h>

namespace orvane {
namespace {

constexpr std::uint8_t flushKind = 2;

std::uint32_t readLittleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

void FrameReader::run(const FrameCallback& onFrame, const FlushCallback& onFlush) {
    std::vector<std::uint8_t> chunk(64 * 1024);
    while (true) {
        const ssize_t count = ::read(input_, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        consume(std::span(chunk.data(), static_cast<std::size_t>(count)), onFrame, onFlush);
    }
}

void FrameReader::consume(std::span<const std::uint8_t> bytes, const FrameCallback& onFrame,
                          const FlushCallback& onFlush) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::size_t consumed = 0;
    while (buffer_.size() - consumed >= headerSize) {
        const std::uint8_t* header = buffer_.data() + consumed;
        const std::uint64_t length = readLittleEndian32(header + 1);
        if (buffer_.size() - consumed - headerSize < length) break;
        const std::span<const std::uint8_t> payload(header + headerSize, static_cast<std::size_t>(length));
        consumed += headerSize + static_cast<std::size_t>(length);
        if (const auto source = sourceFromRawValue(header[0])) {
            onFrame(*source, samplesFromPCM(payload));
        } else if (header[0] == flushKind) {
            onFlush();
        }
    }
    if (consumed > 0) buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
}

std::vector<float> FrameReader::samplesFromPCM(std::span<const std::uint8_t> payload) {
    std::vector<float> samples(payload.size() / 2);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const auto value = static_cast<std::int16_t>(payload[2 * index] | payload[2 * index + 1] << 8);
        samples[index] = static_cast<float>(value) / 32768.0f;
    }
    return samples;
}

}  // namespace orvane
