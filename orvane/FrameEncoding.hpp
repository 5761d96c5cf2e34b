#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// The application's side of the wire format: appends one frame of 16-bit little-endian PCM.
// Used by the feeder tool, the tests and the benchmarks.
inline void appendFrameHeader(std::vector<std::uint8_t>& stream, std::uint8_t kind, std::uint32_t length) {
    stream.insert(stream.end(), {kind, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                 static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)});
}

inline void appendPCM(std::vector<std::uint8_t>& bytes, std::span<const float> samples) {
    for (const float sample : samples) {
        const auto value = static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767));
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8));
    }
}

inline void appendFrame(std::vector<std::uint8_t>& stream, std::uint8_t kind, std::span<const float> samples) {
    appendFrameHeader(stream, kind, static_cast<std::uint32_t>(samples.size() * 2));
    appendPCM(stream, samples);
}

// Both sources interleaved in 20 ms frames, as a capture loop would send them.
inline std::vector<std::uint8_t> interleavedStream(std::span<const float> system, std::span<const float> mic) {
    constexpr std::size_t frameSamples = 320;
    std::vector<std::uint8_t> stream;
    for (std::size_t offset = 0; offset < std::max(system.size(), mic.size()); offset += frameSamples) {
        for (const auto& [kind, samples] : {std::pair<std::uint8_t, std::span<const float>>{0, system}, {1, mic}}) {
            if (offset >= samples.size()) continue;
            appendFrame(stream, kind, samples.subspan(offset, std::min(frameSamples, samples.size() - offset)));
        }
    }
    return stream;
}

}  // namespace orvane
