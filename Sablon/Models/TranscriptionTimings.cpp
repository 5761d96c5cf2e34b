/*
 * Converts run timings to and from JSON through one table that pairs each key with its struct
 * member, so both directions share the same names. The two clock readings get an extra pass:
 * encoding swaps their unset marker for null after the table has produced the object, and decoding
 * swaps null back before the table reads it. An unset clock therefore survives the round trip as
 * unset.
 */
#include "Sablon/Models/TranscriptionTimings.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "Sablon/Models/Coding/FieldCoding.hpp"

namespace Sablon::Coding {

namespace {

// A member left out of this table is silently absent from the JSON, though operator== still
// compares it, so a value that uses it no longer equals its decoded copy. The two clock keys are
// spelled again in `clocks` below and must match these.
const auto fields = std::make_tuple(
    field("pipelineStart", &TranscriptionTimings::pipelineStart),
    field("firstTokenTime", &TranscriptionTimings::firstTokenTime),
    field("inputAudioSeconds", &TranscriptionTimings::inputAudioSeconds),
    field("modelLoading", &TranscriptionTimings::modelLoading),
    field("prewarmLoadTime", &TranscriptionTimings::prewarmLoadTime),
    field("encoderLoadTime", &TranscriptionTimings::encoderLoadTime),
    field("decoderLoadTime", &TranscriptionTimings::decoderLoadTime),
    field("encoderSpecializationTime", &TranscriptionTimings::encoderSpecializationTime),
    field("decoderSpecializationTime", &TranscriptionTimings::decoderSpecializationTime),
    field("tokenizerLoadTime", &TranscriptionTimings::tokenizerLoadTime),
    field("audioLoading", &TranscriptionTimings::audioLoading),
    field("audioProcessing", &TranscriptionTimings::audioProcessing),
    field("logmels", &TranscriptionTimings::logmels),
    field("encoding", &TranscriptionTimings::encoding),
    field("prefill", &TranscriptionTimings::prefill),
    field("decodingInit", &TranscriptionTimings::decodingInit),
    field("decodingLoop", &TranscriptionTimings::decodingLoop),
    field("decodingPredictions", &TranscriptionTimings::decodingPredictions),
    field("decodingFiltering", &TranscriptionTimings::decodingFiltering),
    field("decodingSampling", &TranscriptionTimings::decodingSampling),
    field("decodingFallback", &TranscriptionTimings::decodingFallback),
    field("decodingWindowing", &TranscriptionTimings::decodingWindowing),
    field("decodingKvCaching", &TranscriptionTimings::decodingKvCaching),
    field("decodingWordTimestamps", &TranscriptionTimings::decodingWordTimestamps),
    field("decodingNonPrediction", &TranscriptionTimings::decodingNonPrediction),
    field("totalAudioProcessingRuns", &TranscriptionTimings::totalAudioProcessingRuns),
    field("totalLogmelRuns", &TranscriptionTimings::totalLogmelRuns),
    field("totalEncodingRuns", &TranscriptionTimings::totalEncodingRuns),
    field("totalDecodingLoops", &TranscriptionTimings::totalDecodingLoops),
    field("totalKVUpdateRuns", &TranscriptionTimings::totalKVUpdateRuns),
    field("totalTimestampAlignmentRuns", &TranscriptionTimings::totalTimestampAlignmentRuns),
    field("totalDecodingFallbacks", &TranscriptionTimings::totalDecodingFallbacks),
    field("totalDecodingWindows", &TranscriptionTimings::totalDecodingWindows),
    field("fullPipeline", &TranscriptionTimings::fullPipeline));

// Clock readings that were never taken are written as null, not as the largest double.
constexpr std::array<std::pair<std::string_view, double TranscriptionTimings::*>, 2> clocks{{
    {"pipelineStart", &TranscriptionTimings::pipelineStart},
    {"firstTokenTime", &TranscriptionTimings::firstTokenTime},
}};

}  // namespace

Json Codec<TranscriptionTimings>::encode(const TranscriptionTimings& timings) {
    auto json = encodeFields(timings, fields);
    for (const auto& [key, member] : clocks) {
        // An exact comparison is enough, since an untouched clock holds this same constant. With
        // pipelineStart at 12.5 and firstTokenTime unset, the object ends up with 12.5 and null.
        if (timings.*member == TranscriptionTimings::unsetClock) json[std::string(key)] = nullptr;
    }
    return json;
}

TranscriptionTimings Codec<TranscriptionTimings>::decode(const Json& json, const std::string& codingPath) {
    // The caller's JSON is const, so the nulls are replaced in a copy.
    auto read = json;
    for (const auto& [key, member] : clocks) {
        // Only a null that is present gets replaced. A missing clock key stays missing, so
        // decodeFields still sees its absence, and JSON that is not an object goes on unchanged
        // with no key lookup tried on it.
        if (read.is_object() && read.contains(key) && read[std::string(key)].is_null()) {
            read[std::string(key)] = TranscriptionTimings::unsetClock;
        }
    }
    return decodeFields(read, codingPath, fields);
}

}  // namespace Sablon::Coding
