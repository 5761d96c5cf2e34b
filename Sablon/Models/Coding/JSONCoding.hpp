#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Sablon/Models/Coding/JSONDecodingError.hpp"
#include "Sablon/Models/Coding/JSONEncodingError.hpp"

namespace Sablon::Coding {

using Json = nlohmann::ordered_json;

// Strict conversions between values and their JSON form: a value of the wrong JSON type is an
// error, never silently converted. Records add their own specialisation.
template <typename Value>
struct Codec;

Json parse(std::string_view text);

[[noreturn]] void throwTypeMismatch(std::string_view expected, const Json& found, const std::string& codingPath);
[[noreturn]] void throwDataCorrupted(const std::string& message, const std::string& codingPath);
std::int64_t decodeIntegerKey(const std::string& name, const std::string& codingPath);

template <typename Value>
Json encode(const Value& value) {
    return Codec<Value>::encode(value);
}

template <typename Value>
Value decode(const Json& json, const std::string& codingPath = "") {
    return Codec<Value>::decode(json, codingPath);
}

// Reads the JSON text and decodes it; malformed text is reported as corrupted data.
template <typename Value>
Value decodeText(std::string_view text) {
    return decode<Value>(parse(text));
}

// One JSON object being decoded: required and optional members by key.
class ObjectReader {
public:
    ObjectReader(const Json& json, std::string codingPath);

    bool contains(std::string_view key) const { return object_.contains(key); }
    const std::string& codingPath() const { return codingPath_; }
    std::string memberPath(std::string_view key) const;

    // The one key of `cases` that the object holds, for enumerations with payloads; other keys
    // are ignored. None or several is a type mismatch.
    std::string caseKey(std::initializer_list<std::string_view> cases) const;

    template <typename Value>
    Value required(std::string_view key) const {
        const auto member = object_.find(key);
        if (member == object_.end()) throwKeyNotFound(key);
        if (member->is_null()) throwValueNotFound(key);
        return Codec<Value>::decode(*member, memberPath(key));
    }

    // Absent when the key is missing or holds null.
    template <typename Value>
    std::optional<Value> optional(std::string_view key) const {
        const auto member = object_.find(key);
        if (member == object_.end() || member->is_null()) return std::nullopt;
        return Codec<Value>::decode(*member, memberPath(key));
    }

    // The key must be there; null reads as absent.
    template <typename Value>
    std::optional<Value> requiredNullable(std::string_view key) const {
        if (!contains(key)) throwKeyNotFound(key);
        return optional<Value>(key);
    }

private:
    [[noreturn]] void throwKeyNotFound(std::string_view key) const;
    [[noreturn]] void throwValueNotFound(std::string_view key) const;

    const Json& object_;
    std::string codingPath_;
};

// Writes the member only when the value is present.
template <typename Value>
void encodeIfPresent(Json& object, std::string_view key, const std::optional<Value>& value) {
    if (value) object[std::string(key)] = encode(*value);
}

template <>
struct Codec<bool> {
    static Json encode(bool value) { return value; }
    static bool decode(const Json& json, const std::string& codingPath);
};

template <>
struct Codec<std::int64_t> {
    static Json encode(std::int64_t value) { return value; }
    static std::int64_t decode(const Json& json, const std::string& codingPath);
};

// Floats are written in their shortest decimal form (0.2, not 0.20000000298023224). Non-finite
// numbers have no JSON form: encoding one throws JSONEncodingError.
template <>
struct Codec<float> {
    static Json encode(float value);
    static float decode(const Json& json, const std::string& codingPath);
};

template <>
struct Codec<double> {
    static Json encode(double value);
    static double decode(const Json& json, const std::string& codingPath);
};

template <>
struct Codec<std::string> {
    static Json encode(const std::string& value) { return value; }
    static std::string decode(const Json& json, const std::string& codingPath);
};

template <typename Element>
struct Codec<std::vector<Element>> {
    static Json encode(const std::vector<Element>& values) {
        Json array = Json::array();
        for (const auto& value : values) array.push_back(Codec<Element>::encode(value));
        return array;
    }
    static std::vector<Element> decode(const Json& json, const std::string& codingPath) {
        if (!json.is_array()) throwTypeMismatch("an array", json, codingPath);
        std::vector<Element> values;
        values.reserve(json.size());
        for (std::size_t index = 0; index < json.size(); ++index) {
            values.push_back(Codec<Element>::decode(json[index], codingPath + "[" + std::to_string(index) + "]"));
        }
        return values;
    }
};

// Integer-keyed maps are objects whose member names are the keys in decimal.
template <typename Mapped>
struct Codec<std::map<std::int64_t, Mapped>> {
    static Json encode(const std::map<std::int64_t, Mapped>& values) {
        Json object = Json::object();
        for (const auto& [key, value] : values) object[std::to_string(key)] = Codec<Mapped>::encode(value);
        return object;
    }
    static std::map<std::int64_t, Mapped> decode(const Json& json, const std::string& codingPath) {
        if (!json.is_object()) throwTypeMismatch("an object", json, codingPath);
        std::map<std::int64_t, Mapped> values;
        for (const auto& [name, value] : json.items()) {
            const std::string path = codingPath + "." + name;
            values.emplace(decodeIntegerKey(name, path), Codec<Mapped>::decode(value, path));
        }
        return values;
    }
};

}  // namespace Sablon::Coding
