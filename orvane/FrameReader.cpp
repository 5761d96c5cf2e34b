/*
 * Cuts a byte stream into frames and hands their audio to callbacks as float samples. run reads
 * the descriptor until input ends or a stop is signalled and passes each piece to consume, which
 * can also be called directly. An unfinished frame waits in buffer_ and an odd last byte in
 * halfSamples_, one per source; both last between calls, so the samples do not depend on how the
 * stream was split. leftover describes what remains in the two once input is over.
 */
#include "orvane/FrameReader.hpp"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace orvane {
namespace {

constexpr std::uint8_t flushKind = 2;

std::uint32_t readLittleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

float sampleValue(std::uint8_t low, std::uint8_t high) {
    // The cast to 16 bits restores the sign: bytes 0x00 0x80 become -32768 and so -1.0, while 0xFF
    // 0x7F become 32767, just under 1.0.
    return static_cast<float>(static_cast<std::int16_t>(low | high << 8)) / 32768.0f;
}

// Bytes that can be read from the descriptor without waiting; none when it cannot tell.
std::size_t bytesWaiting(int descriptor) {
    int waiting = 0;
    return ::ioctl(descriptor, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}

std::string bytesText(std::size_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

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
    // Reads at most `limit` bytes and delivers their frames; 0 at end of input.
    const auto readSome = [&](std::size_t limit) -> std::size_t {
        while (true) {
            const ssize_t count = ::read(input_, chunk.data(), std::min(chunk.size(), limit));
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return 0;
            consume(std::span(chunk.data(), static_cast<std::size_t>(count)), onFrame, onFlush, onUnknownKind);
            return static_cast<std::size_t>(count);
        }
    };
    while (waitForInput()) {
        if (readSome(chunk.size()) == 0) return;
    }
    // Stopped: what the input already holds was sent before the stop and is used like the rest.
    for (std::size_t waiting = bytesWaiting(input_); waiting > 0;) {
        // The amount was measured once, after the stop, and also limits each read. A sender that
        // keeps writing cannot put off the end, and the read does not wait for bytes beyond those
        // counted.
        const std::size_t count = readSome(waiting);
        if (count == 0) return;
        waiting -= count;
    }
}

bool FrameReader::waitForInput() const {
    // Without a stop descriptor there is nothing to watch, and the read itself does the waiting.
    if (stop_ < 0) return true;
    pollfd watched[] = {{stop_, POLLIN, 0}, {input_, POLLIN, 0}};
    while (::poll(watched, 2, -1) < 0) {
        if (errno != EINTR) return true;  // the read will tell what is wrong
    }
    // Any event on the stop descriptor counts, a hangup included, and it wins even when input is
    // ready too.
    return watched[0].revents == 0;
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
            // Copied first, because dropFront shifts the bytes that header points at.
            const std::uint8_t kind = header[0];
            dropFront(consumed);  // what was delivered stays delivered
            throw OversizedFrame(framesSeen_ + 1, kind, length);
        }
        // The frame is incomplete, so its header and partial payload stay in buffer_ for the next
        // call. The loop condition keeps this subtraction from wrapping below zero.
        if (buffer_.size() - consumed - headerSize < length) break;
        ++framesSeen_;
        // This is a view into buffer_, which must stay unchanged until takeSamples has copied from
        // it. Finished frames are therefore only counted in consumed and erased together after the
        // loop.
        const std::span<const std::uint8_t> payload(header + headerSize, static_cast<std::size_t>(length));
        consumed += headerSize + static_cast<std::size_t>(length);
        if (const auto source = sourceFromRawValue(header[0])) {
            onFrame(*source, takeSamples(*source, payload));
        } else if (header[0] == flushKind) {
            onFlush();
        } else if (!reportedKinds_.test(header[0])) {
            // Each unknown kind is reported once per reader. Its payload is already counted as
            // consumed, so reading goes on at the next frame.
            reportedKinds_.set(header[0]);
            if (onUnknownKind) onUnknownKind(header[0]);
        }
    }
    dropFront(consumed);
}

std::optional<std::string> FrameReader::leftover() const {
    std::vector<std::string> where;
    // Header bytes count as dropped too: a five-byte header with 2 of 4 payload bytes, plus half a
    // mic sample, makes 8.
    std::size_t dropped = buffer_.size();
    if (buffer_.size() >= headerSize) {
        where.push_back("inside a frame of kind " + std::to_string(buffer_[0]) + " (" +
                        std::to_string(buffer_.size() - headerSize) + " of its " +
                        std::to_string(readLittleEndian32(buffer_.data() + 1)) + " payload bytes had arrived)");
    } else if (!buffer_.empty()) {
        where.push_back("inside a frame header");
    }
    for (const Source source : {Source::system, Source::mic}) {
        if (!halfSamples_[static_cast<std::size_t>(source)]) continue;
        ++dropped;
        where.push_back("with half a sample of " + std::string(name(source)) + " audio");
    }
    if (where.empty()) return std::nullopt;
    std::string line = "input ended " + where.front();
    for (auto part = where.begin() + 1; part != where.end(); ++part) line += " and " + *part;
    return line + ": " + bytesText(dropped) + " dropped";
}

std::vector<float> FrameReader::takeSamples(Source source, std::span<const std::uint8_t> payload) {
    auto& half = halfSamples_[static_cast<std::size_t>(source)];
    // A held byte counts towards the total: 5 payload bytes give 3 samples with one held, but 2
    // without, and then the fifth byte is held.
    std::vector<float> samples((payload.size() + (half ? 1 : 0)) / 2);
    // An empty frame must leave before payload[0] is read, and it keeps the held byte for the
    // source's next frame.
    if (payload.empty()) return samples;
    std::size_t next = 0;  // the payload byte that starts the next sample
    auto sample = samples.begin();
    if (half) {
        *sample++ = sampleValue(*half, payload[0]);
        next = 1;
    }
    for (; sample != samples.end(); ++sample, next += 2) *sample = sampleValue(payload[next], payload[next + 1]);
    // next stops at the payload's end when all bytes were paired, or one short of it. With a byte
    // held and 4 arriving, it goes from 1 to 3 and the last byte is kept.
    half = next < payload.size() ? std::optional(payload.back()) : std::nullopt;
    return samples;
}

void FrameReader::dropFront(std::size_t count) {
    if (count > 0) buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace orvane
