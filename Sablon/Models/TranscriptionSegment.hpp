#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Sablon/Models/Coding/JSONCoding.hpp"
#include "Sablon/Models/WordTiming.hpp"

namespace Sablon {

// One timed piece of a transcription, decoded from the window at sample offset `seek`.
struct TranscriptionSegment {
    std::int64_t id = 0;
    std::int64_t seek = 0;
    float start = 0;
    float end = 0;
    std::string text{};
    std::vector<std::int64_t> tokens{};
    // For each token, its log-probability keyed by the token's id.
    std::vector<std::map<std::int64_t, float>> tokenLogProbs{};
    float temperature = 0;
    float avgLogprob = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
    // Present only when word timestamps were asked for.
    std::optional<std::vector<WordTiming>> words{};
    // Present only when each window chose its own language (DecodingOptions::segmentLanguageConfidence).
    std::optional<std::string> language{};

    float duration() const { return end - start; }

    friend bool operator==(const TranscriptionSegment&, const TranscriptionSegment&) = default;
};

// Whether some segment starts exactly where the given one does; no other field is compared.
bool contains(const std::vector<TranscriptionSegment>& segments, const TranscriptionSegment& segment);

namespace Coding {

template <>
struct Codec<TranscriptionSegment> {
    static Json encode(const TranscriptionSegment& segment);
    static TranscriptionSegment decode(const Json& json, const std::string& codingPath);
};

}  // namespace Coding
}  // namespace Sablon

template <>
struct std::hash<Sablon::TranscriptionSegment> {
    std::size_t operator()(const Sablon::TranscriptionSegment& segment) const;
};
