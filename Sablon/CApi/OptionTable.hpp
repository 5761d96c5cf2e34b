#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Sablon::CApi {

// A C caller's options: a JSON object whose keys each have a reader in a table, so that a new option
// is one more row. NULL or "" is no options; text that is not an object, an unknown key or a value of
// the wrong kind fails with std::invalid_argument naming it.
template <typename Target>
class OptionTable {
public:
    using Reader = std::function<void(const nlohmann::json& value, Target& target)>;

    explicit OptionTable(std::map<std::string, Reader, std::less<>> readers) : readers_(std::move(readers)) {}

    void apply(const char* text, Target& target) const {
        if (!text || std::string_view(text).empty()) return;
        nlohmann::json options;
        try {
            options = nlohmann::json::parse(text);
        } catch (const nlohmann::json::parse_error& error) {
            throw std::invalid_argument("The options are not JSON: " + std::string(error.what()));
        }
        if (!options.is_object()) throw std::invalid_argument("The options must be a JSON object");
        for (const auto& [key, value] : options.items()) {
            const auto reader = readers_.find(key);
            if (reader == readers_.end()) throw std::invalid_argument("Unknown option \"" + key + "\"");
            reader->second(value, target);
        }
    }

private:
    std::map<std::string, Reader, std::less<>> readers_;
};

// The value of `key` as a T, or std::invalid_argument saying what the option needs.
template <typename T>
T optionValue(const nlohmann::json& value, std::string_view key) {
    const bool fits = [&] {
        if constexpr (std::is_same_v<T, bool>) return value.is_boolean();
        else if constexpr (std::is_integral_v<T>) return value.is_number_integer();
        else if constexpr (std::is_floating_point_v<T>) return value.is_number();
        else return value.is_string();
    }();
    if (!fits) {
        const char* kind = std::is_same_v<T, bool>        ? "true or false"
                           : std::is_integral_v<T>        ? "a whole number"
                           : std::is_floating_point_v<T> ? "a number"
                                                          : "a string";
        throw std::invalid_argument("The option \"" + std::string(key) + "\" must be " + kind);
    }
    return value.get<T>();
}

}  // namespace Sablon::CApi
