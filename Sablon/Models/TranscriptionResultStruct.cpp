/*
 * Converts the lock-free result struct to and from JSON, with four required keys and an optional
 * seekTime.
 */
#include "Sablon/Models/TranscriptionResultStruct.hpp"

namespace Sablon::Coding {

Json Codec<TranscriptionResultStruct>::encode(const TranscriptionResultStruct& result) {
    Json json{{"text", result.text},
              {"segments", Coding::encode(result.segments)},
              {"language", result.language},
              {"timings", Coding::encode(result.timings)}};
    // Adds the key only when there is a value, which matches the optional read in decode.
    encodeIfPresent(json, "seekTime", result.seekTime);
    return json;
}

TranscriptionResultStruct Codec<TranscriptionResultStruct>::decode(const Json& json, const std::string& codingPath) {
    const ObjectReader reader(json, codingPath);
    // The values fill the struct by position, so their order must follow its member declarations.
    return {reader.required<std::string>("text"), reader.required<std::vector<TranscriptionSegment>>("segments"),
            reader.required<std::string>("language"), reader.required<TranscriptionTimings>("timings"),
            reader.optional<float>("seekTime")};
}

}  // namespace Sablon::Coding
