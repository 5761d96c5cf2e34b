#pragma once

#include <array>
#include <string>

#include "Sablon/Models/Coding/JSONCoding.hpp"

namespace Sablon {

enum class DecodingTask { transcribe, translate };

inline constexpr std::array<DecodingTask, 2> allDecodingTasks = {DecodingTask::transcribe, DecodingTask::translate};

std::string description(DecodingTask task);

namespace Coding {

// An object with exactly one key, the case name, whose value is an empty object.
template <>
struct Codec<DecodingTask> {
    static Json encode(DecodingTask task);
    static DecodingTask decode(const Json& json, const std::string& codingPath);
};

}  // namespace Coding
}  // namespace Sablon
