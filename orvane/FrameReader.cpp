#include "orvane/FrameReader.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace orvane {
namespace {

constexpr std::uint8_t flushKind = 2;

std::uint32_t readLittleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

FrameReader::OversizedFrame::OversizedFrame(std::uint64_t frameNumber, std::uint8_t kind, std::uint32_t length)
    : std::runtime_error("Broken input: frame " + std::to_string(frameNumber) + " (kind " + std::to_string(kind) +
                         ") announces " + std::to_string(length) + " bytes, more than the " +
                         std::to_string(maximumPayloadBytes) + " a frame may carry"),
      frameNumber(frameNumber),
      kind(kind),
      length(length) {}

void FrameReader::run(const FrameCallback& onFrame, const FlushCallback& onFlush,
                      const UnknownKindCallback& onUnknownKind) {
    std::vector<std::uint8_t> chunk(64 * 1024);
    while (true) {
        const ssize_t count = ::read(input_, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        consume(std::span(chunk.data(), static_cast<std::size_t>(count)), onFrame, onFlush, onUnknownKind);
    }
}

void FrameReader::consume(std::span<const std::uint8_t> bytes, const FrameCallback& onFrame,
                          const FlushCallback& onFlush, const UnknownKindCallback& onUnknownKind) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::size_t consumed = 0;
    while (buffer_.size() - consumed >= headerSize) {
        const std::uint8_t* header = buffer_.data() + consumed;
        const std::uint32_t length = readLittleEndian32(header + 1);
        // Checked as soon as the header is complete, so that the buffer never grows towards it.
        if (length > maximumPayloadBytes) {
            const std::uint8_t kind = header[0];
            dropFront(consumed);  // what was delivered stays delivered
            throw OversizedFrame(framesSeen_ + 1, kind, length);
        }
        if (buffer_.size() - consumed - headerSize < length) break;
        ++framesSeen_;
        const std::span<const std::uint8_t> payload(header + headerSize, static_cast<std::size_t>(length));
        consumed += headerSize + static_cast<std::size_t>(length);
        if (const auto source = sourceFromRawValue(header[0])) {
            onFrame(*source, samplesFromPCM(payload));
        } else if (header[0] == flushKind) {
            onFlush();
        } else if (!reportedKinds_.test(header[0])) {
            reportedKinds_.set(header[0]);
            if (onUnknownKind) onUnknownKind(header[0]);
        }
    }
    dropFront(consumed);
}

void FrameReader::dropFront(std::size_t count) {
    if (count > 0) buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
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
