/*
 * Converts the per-device model lists to and from JSON, with the device codec handing its nested
 * "models" object to the model codec through the generic encode and reader calls. The disabled
 * list is not written and comes back empty, so the holder has to fill it, as the
 * ModelSupportConfig constructor does.
 */
#include "Sablon/ModelRepository/ModelSupport.hpp"

namespace Sablon::Coding {

Json Codec<ModelSupport>::encode(const ModelSupport& support) {
    return Json{{"default", support.defaultModel}, {"supported", Coding::encode(support.supported)}};
}

ModelSupport Codec<ModelSupport>::decode(const Json& json, const std::string& codingPath) {
    const ObjectReader reader(json, codingPath);
    return ModelSupport{
        reader.required<std::string>("default"), reader.required<std::vector<std::string>>("supported"), {}};
}

Json Codec<DeviceSupport>::encode(const DeviceSupport& device) {
    Json json = Json::object();
    // Without chips the key is left out rather than written as null; decoding accepts both forms.
    encodeIfPresent(json, "chips", device.chips);
    json["identifiers"] = Coding::encode(device.identifiers);
    json["models"] = Coding::encode(device.models);
    return json;
}

DeviceSupport Codec<DeviceSupport>::decode(const Json& json, const std::string& codingPath) {
    const ObjectReader reader(json, codingPath);
    return DeviceSupport{reader.optional<std::string>("chips"),
                         reader.required<std::vector<std::string>>("identifiers"),
                         reader.required<ModelSupport>("models")};
}

}  // namespace Sablon::Coding
