#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "orvane/Source.hpp"

namespace orvane {

// Cuts the byte stream on standard input into frames: a kind byte, a little-endian 32-bit payload
// length and the payload. Audio payloads are 16-bit little-endian PCM.
class FrameReader {
public:
    using FrameCallback = std::function<void(Source, std::vector<float>)>;
    using FlushCallback = std::function<void()>;

    explicit FrameReader(int inputDescriptor) : input_(inputDescriptor) {}

    // Reads until end of input (a read error ends input too); a trailing partial frame is dropped.
    void run(const FrameCallback& onFrame, const FlushCallback& onFlush);

    // Appends bytes and delivers every complete frame; a partial frame waits for more bytes.
    void consume(std::span<const std::uint8_t> bytes, const FrameCallback& onFrame, const FlushCallback& onFlush);

    static std::vector<float> samplesFromPCM(std::span<const std::uint8_t> payload);

private:
    static constexpr std::size_t headerSize = 5;

    int input_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace orvane
