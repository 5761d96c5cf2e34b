#include "Sablon/Models/DecodingTask.hpp"

namespace Sablon {

std::string description(DecodingTask task) { return task == DecodingTask::transcribe ? "transcribe" : "translate"; }

namespace Coding {

Json Codec<DecodingTask>::encode(DecodingTask task) { return Json{{description(task), Json::object()}}; }

DecodingTask Codec<DecodingTask>::decode(const Json& json, const std::string& codingPath) {
    const ObjectReader reader(json, codingPath);
    const bool transcribe = reader.contains("transcribe");
    if (transcribe == reader.contains("translate")) {
        throw JSONDecodingError(JSONDecodingError::Case::typeMismatch, "Invalid number of keys found, expected one.");
    }
    const auto task = transcribe ? DecodingTask::transcribe : DecodingTask::translate;
    // The case's value carries nothing, but it must be an object.
    ObjectReader(json.at(description(task)), reader.codingPath() + "." + description(task));
    return task;
}

}  // namespace Coding
}  // namespace Sablon
