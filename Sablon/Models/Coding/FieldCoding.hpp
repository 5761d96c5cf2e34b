#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "Sablon/Models/Coding/JSONCoding.hpp"

namespace Sablon::Coding {

// One member of a record with its JSON key. A record's table of fields, in key order, is the only
// list its encoder and decoder work from, so the two cannot drift apart.
template <typename Record, typename Value>
struct Field {
    std::string_view key;
    Value Record::*member;
};

template <typename Record, typename Value>
constexpr Field<Record, Value> field(std::string_view key, Value Record::*member) {
    return {key, member};
}

template <typename Value>
struct IsOptional : std::false_type {};
template <typename Value>
struct IsOptional<std::optional<Value>> : std::true_type {};

// Every field in table order; an absent optional leaves its key out.
template <typename Record, typename... Values>
Json encodeFields(const Record& record, const std::tuple<Field<Record, Values>...>& fields) {
    Json json = Json::object();
    std::apply(
        [&](const auto&... field) {
            const auto encodeOne = [&](const auto& one) {
                const auto& value = record.*(one.member);
                if constexpr (IsOptional<std::decay_t<decltype(value)>>::value) {
                    encodeIfPresent(json, one.key, value);
                } else {
                    json[std::string(one.key)] = Coding::encode(value);
                }
            };
            (encodeOne(field), ...);
        },
        fields);
    return json;
}

// Every field in table order: plain ones are required, optionals may be missing or null.
template <typename Record, typename... Values>
Record decodeFields(const Json& json, const std::string& codingPath,
                    const std::tuple<Field<Record, Values>...>& fields, Record record = {}) {
    const ObjectReader reader(json, codingPath);
    std::apply(
        [&](const auto&... field) {
            const auto decodeOne = [&](const auto& one) {
                auto& value = record.*(one.member);
                using Value = std::decay_t<decltype(value)>;
                if constexpr (IsOptional<Value>::value) {
                    value = reader.template optional<typename Value::value_type>(one.key);
                } else {
                    value = reader.template required<Value>(one.key);
                }
            };
            (decodeOne(field), ...);
        },
        fields);
    return record;
}

}  // namespace Sablon::Coding
