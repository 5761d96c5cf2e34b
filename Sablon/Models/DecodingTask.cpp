#include "Sablon/Models/DecodingTask.hpp"

namespace Sablon {

std::string description(DecodingTask task) { return task == DecodingTask::transcribe ? "transcribe" : "translate"; }

namespace Coding {

Json Codec<DecodingTask>::encode(DecodingTask task) { return Json{{description(task), Json::object()}}; }

DecodingTask Codec<DecodingTask>::decode(const Json& json, const std::string& codingPath) {
    const ObjectReader reader(json, codingPath);
    const auto key = reader.caseKey({"transcribe", "translate"});
    // The case's value carries nothing, but it must be an object.
    ObjectReader(json.at(key), reader.memberPath(key));
    return key == "transcribe" ? DecodingTask::transcribe : DecodingTask::translate;
}

}  // namespace Coding
}  // namespace Sablon
