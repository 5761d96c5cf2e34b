#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Sablon/Models/Coding/JSONCoding.hpp"
#include "Sablon/Models/TranscriptionSegment.hpp"
#include "Sablon/Models/TranscriptionTimings.hpp"

namespace Sablon {

// A plain value form of a transcription result, without locks.
struct TranscriptionResultStruct {
    std::string text{};
    std::vector<TranscriptionSegment> segments{};
    std::string language{};
    TranscriptionTimings timings{};
    std::optional<float> seekTime{};

    friend bool operator==(const TranscriptionResultStruct&, const TranscriptionResultStruct&) = default;
};

namespace Coding {

// Unlike TranscriptionResult, an absent seekTime is left out and a missing one reads as absent.
template <>
struct Codec<TranscriptionResultStruct> {
    static Json encode(const TranscriptionResultStruct& result);
    static TranscriptionResultStruct decode(const Json& json, const std::string& codingPath);
};

}  // namespace Coding
}  // namespace Sablon
