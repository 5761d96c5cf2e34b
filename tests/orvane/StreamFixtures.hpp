#pragma once

#include <cmath>
#include <cstdint>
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
