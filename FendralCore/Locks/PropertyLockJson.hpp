#pragma once

#include <nlohmann/json.hpp>

#include "FendralCore/Locks/PropertyLock.hpp"

// The wrapper leaves no trace in JSON: it encodes as its value and decodes into a fresh wrapper.
namespace nlohmann {

template <typename Value>
struct adl_serializer<FendralCore::PropertyLock<Value>> {
    template <typename Json>
    static void to_json(Json& json, const FendralCore::PropertyLock<Value>& property) {
        property.withValue([&](const Value& value) { json = value; });
    }

    template <typename Json>
    static void from_json(const Json& json, FendralCore::PropertyLock<Value>& property) {
        property.setWrappedValue(json.template get<Value>());
    }
};

}  // namespace nlohmann
