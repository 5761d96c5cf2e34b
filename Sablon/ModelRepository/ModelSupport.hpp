#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Sablon/Models/Coding/JSONCoding.hpp"

namespace Sablon {

// The models of one device family. `defaultModel` is the "default" key of the JSON form.
struct ModelSupport {
    std::string defaultModel;
    std::vector<std::string> supported;
    // Known models that do not run on the device; not part of the JSON form.
    std::vector<std::string> disabled;

    friend bool operator==(const ModelSupport&, const ModelSupport&) = default;
};

// A family of devices, named by hardware model identifier prefixes.
struct DeviceSupport {
    std::optional<std::string> chips;
    std::vector<std::string> identifiers;
    ModelSupport models;

    friend bool operator==(const DeviceSupport&, const DeviceSupport&) = default;
};

namespace Coding {

template <>
struct Codec<ModelSupport> {
    static Json encode(const ModelSupport& support);
    static ModelSupport decode(const Json& json, const std::string& codingPath);
};

template <>
struct Codec<DeviceSupport> {
    static Json encode(const DeviceSupport& device);
    static DeviceSupport decode(const Json& json, const std::string& codingPath);
};

}  // namespace Coding
}  // namespace Sablon
