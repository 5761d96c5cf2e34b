#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvane/Source.hpp"

namespace orvane {

// Cuts the byte stream on standard input into frames: a kind byte, a little-endian 32-bit payload
// length and the payload. Audio payloads are 16-bit little-endian PCM, and each source's payloads
// together form one byte stream: a frame may end in the middle of a sample, whose second byte then
// comes with that source's next frame.
class FrameReader {
public:
    using FrameCallback = std::function<void(Source, std::vector<float>)>;
    using FlushCallback = std::function<void()>;
    using UnknownKindCallback = std::function<void(std::uint8_t kind)>;

    // 16 MiB is more than eight minutes of audio in one frame, 500 times the one-second buffers a
    // capture loop sends; a longer announced length can only come from a broken stream, and waiting
    // for it would let one header claim up to 4 GiB.
    static constexpr std::uint32_t maximumPayloadBytes = 16u << 20;

    // A header announced more than maximumPayloadBytes; nothing after it can be trusted.
    class OversizedFrame : public std::runtime_error {
    public:
        OversizedFrame(std::uint64_t frameNumber, std::uint8_t kind, std::uint32_t length);

        std::uint64_t frameNumber;  // counted from 1 in the stream
        std::uint8_t kind;
        std::uint32_t length;
    };

    // Reads inputDescriptor; once stopDescriptor (if any) turns readable, input ends as if closed
    // after the bytes already waiting in it.
    explicit FrameReader(int inputDescriptor, int stopDescriptor = -1)
        : input_(inputDescriptor), stop_(stopDescriptor) {}

    // Reads until end of input or a stop (a read error ends input too). What is left unfinished then
    // stays unused: see leftover(). Throws OversizedFrame after delivering every frame before the
    // oversized one.
    void run(const FrameCallback& onFrame, const FlushCallback& onFlush, const UnknownKindCallback& onUnknownKind = {});

    // Appends bytes and delivers every complete frame; a partial frame waits for more bytes.
    // onUnknownKind hears of each kind that is neither audio nor flush once, at its first frame.
    void consume(std::span<const std::uint8_t> bytes, const FrameCallback& onFrame, const FlushCallback& onFlush,
                 const UnknownKindCallback& onUnknownKind = {});

    // Once input has ended: what was received but can never be delivered (a frame or header cut short,
    // half a sample of a source), said in one line with the number of bytes; nothing when all was used.
    std::optional<std::string> leftover() const;

private:
    static constexpr std::size_t headerSize = 5;

    // Waits until input can be read; false when a stop came first.
    bool waitForInput() const;
    std::vector<float> takeSamples(Source source, std::span<const std::uint8_t> payload);
    void dropFront(std::size_t count);

    int input_;
    int stop_;
    std::vector<std::uint8_t> buffer_;
    // The first byte of a sample whose second byte has not come yet, per source.
    std::array<std::optional<std::uint8_t>, 2> halfSamples_;
    std::uint64_t framesSeen_ = 0;
    std::bitset<256> reportedKinds_;
};

}  // namespace orvane
