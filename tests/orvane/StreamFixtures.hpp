#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvane/FrameEncoding.hpp"

// Signals as the application would send them, and the event lines the helper writes.
namespace orvane::testing {

using orvane::appendFrame;
using orvane::interleavedStream;

// A tone of the given length followed by silence, as one source's audio.
inline std::vector<float> burst(double toneSeconds, double silenceSeconds, double amplitude = 0.3) {
    const auto toneSamples = static_cast<std::size_t>(toneSeconds * 16000);
    std::vector<float> samples(toneSamples + static_cast<std::size_t>(silenceSeconds * 16000), 0.0f);
    for (std::size_t index = 0; index < toneSamples; ++index) {
        samples[index] = static_cast<float>(amplitude * std::sin(2 * M_PI * 220 * static_cast<double>(index) / 16000));
    }
    return samples;
}

inline std::vector<std::uint8_t> pcmBytes(std::span<const float> samples) {
    std::vector<std::uint8_t> bytes;
    orvane::appendPCM(bytes, samples);
    return bytes;
}

// Each source's PCM bytes cut into frames of the given sizes in turn, the two sources interleaved.
// Sizes need not be even: the wire lets a frame end in the middle of a sample.
inline std::vector<std::uint8_t> streamCutAt(std::span<const std::uint8_t> system, std::span<const std::uint8_t> mic,
                                             const std::vector<std::size_t>& sizes) {
    std::vector<std::uint8_t> stream;
    std::size_t offsets[2] = {0, 0};
    for (std::size_t turn = 0; offsets[0] < system.size() || offsets[1] < mic.size(); ++turn) {
        for (const std::uint8_t kind : {0, 1}) {
            const auto bytes = kind == 0 ? system : mic;
            const std::size_t length = std::min(sizes[turn % sizes.size()], bytes.size() - offsets[kind]);
            if (length == 0) continue;
            orvane::appendFrameHeader(stream, kind, static_cast<std::uint32_t>(length));
            const auto payload = bytes.subspan(offsets[kind], length);
            stream.insert(stream.end(), payload.begin(), payload.end());
            offsets[kind] += length;
        }
    }
    return stream;
}

// Every line must be one compact JSON object; throws on anything else.
inline std::vector<nlohmann::json> parseEventLines(const std::string& text) {
    std::vector<nlohmann::json> events;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) throw std::runtime_error("unterminated line: " + text.substr(start));
        auto event = nlohmann::json::parse(text.substr(start, end - start));
        if (!event.is_object()) throw std::runtime_error("not an object: " + text.substr(start, end - start));
        events.push_back(std::move(event));
        start = end + 1;
    }
    return events;
}

inline std::vector<std::string> typesOf(const std::vector<nlohmann::json>& events) {
    std::vector<std::string> types;
    for (const auto& event : events) types.push_back(event.at("type").get<std::string>());
    return types;
}

}  // namespace orvane::testing
