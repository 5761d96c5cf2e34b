/*
 * Parses JSON text, converts scalars strictly and gives checked access to object members. Scalar
 * decoders test the JSON type before reading and report failures as JSONDecodingError.
 * ObjectReader extends the coding path with each member it descends into, so an error deep inside
 * a record can name its place.
 */
#include "Sablon/Models/Coding/JSONCoding.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "Sablon/Models/Coding/JSONEncodingError.hpp"
#include "Sablon/Models/NumberText.hpp"

namespace Sablon::Coding {

namespace {

// An empty path means the root, where the location is left out.
std::string located(const std::string& message, const std::string& codingPath) {
    return codingPath.empty() ? message : message + " (at " + codingPath + ")";
}

std::string jsonTypeName(const Json& json) {
    if (json.is_number()) return "a number";
    if (json.is_boolean()) return "a boolean";
    if (json.is_null()) return "null";
    if (json.is_string()) return "a string";
    if (json.is_array()) return "an array";
    return "an object";
}

// JSON has no infinities or NaN; writing null instead would not read back.
void requireFinite(double value) {
    if (!std::isfinite(value)) throw JSONEncodingError("Unable to encode " + shortestDecimal(value) + " as JSON.");
}

}  // namespace

Json parse(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {  // parse_error, or out_of_range for a number beyond a double
        // No value has been reached yet, so there is no path to report.
        throwDataCorrupted(std::string("The given data was not valid JSON: ") + error.what(), "");
    }
}

void throwTypeMismatch(std::string_view expected, const Json& found, const std::string& codingPath) {
    throw JSONDecodingError(JSONDecodingError::Case::typeMismatch,
                            located("Expected " + std::string(expected) + " but found " + jsonTypeName(found) +
                                        " instead.",
                                    codingPath));
}

void throwDataCorrupted(const std::string& message, const std::string& codingPath) {
    throw JSONDecodingError(JSONDecodingError::Case::dataCorrupted, located(message, codingPath));
}

// The whole name must be a decimal integer within 64 bits: "12" and "-3" are read, while "12a",
// "+12", " 12" and an empty name are type mismatches.
std::int64_t decodeIntegerKey(const std::string& name, const std::string& codingPath) {
    std::int64_t key = 0;
    const auto result = std::from_chars(name.data(), name.data() + name.size(), key);
    // from_chars stops at the first character it cannot use without reporting an error, so for
    // "12a" only the end pointer shows the leftover.
    if (result.ec != std::errc() || result.ptr != name.data() + name.size()) {
        throw JSONDecodingError(JSONDecodingError::Case::typeMismatch,
                                located("Expected an integer key but found \"" + name + "\".", codingPath));
    }
    return key;
}

// The reader keeps a reference, so the JSON must outlive it. Checking for an object here lets the
// member lookups rely on one.
ObjectReader::ObjectReader(const Json& json, std::string codingPath)
    : object_(json), codingPath_(std::move(codingPath)) {
    if (!json.is_object()) throwTypeMismatch("an object", json, codingPath_);
}

std::string ObjectReader::memberPath(std::string_view key) const {
    // At the root the path is just "models"; below "device_support[0]" it becomes
    // "device_support[0].models".
    return codingPath_.empty() ? std::string(key) : codingPath_ + "." + std::string(key);
}

std::string ObjectReader::caseKey(std::initializer_list<std::string_view> cases) const {
    std::vector<std::string_view> present;
    for (const auto key : cases) {
        // A key holding null still counts as present.
        if (contains(key)) present.push_back(key);
    }
    // With cases a and b, an object with keys a and c gives a, while one with both a and b, or
    // neither, throws.
    if (present.size() != 1) {
        throw JSONDecodingError(JSONDecodingError::Case::typeMismatch, "Invalid number of keys found, expected one.");
    }
    return std::string(present.front());
}

void ObjectReader::throwKeyNotFound(std::string_view key) const {
    throw JSONDecodingError(JSONDecodingError::Case::keyNotFound,
                            located("No value associated with key \"" + std::string(key) + "\".", codingPath_));
}

void ObjectReader::throwValueNotFound(std::string_view key) const {
    throw JSONDecodingError(JSONDecodingError::Case::valueNotFound,
                            located("Expected a value for key \"" + std::string(key) + "\" but found null instead.",
                                    codingPath_));
}

bool Codec<bool>::decode(const Json& json, const std::string& codingPath) {
    if (!json.is_boolean()) throwTypeMismatch("a boolean", json, codingPath);
    return json.get<bool>();
}

std::int64_t Codec<std::int64_t>::decode(const Json& json, const std::string& codingPath) {
    // Must come before the general integer test, which is also true for unsigned values.
    // 9223372036854775807 passes, and 9223372036854775808 is reported instead of wrapping to a
    // negative number.
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throwDataCorrupted("Parsed JSON number <" + json.dump() + "> does not fit in a 64-bit integer.",
                               codingPath);
        }
        return static_cast<std::int64_t>(value);
    }
    if (json.is_number_integer()) return json.get<std::int64_t>();
    // A number stored as floating point is refused even when it is whole, such as 2.0. Integers
    // too large for the library's 64-bit types also arrive here, because its parser turns them
    // into doubles.
    if (json.is_number_float()) {
        throwDataCorrupted("Parsed JSON number <" + json.dump() + "> does not fit in a 64-bit integer.", codingPath);
    }
    throwTypeMismatch("an integer", json, codingPath);
}

Json Codec<float>::encode(float value) {
    requireFinite(value);
    // Via the float's own shortest text so that the JSON shows 0.2 rather than its double widening.
    const std::string text = shortestDecimal(value);
    double widened = 0;
    std::from_chars(text.data(), text.data() + text.size(), widened);
    return widened;
}

Json Codec<double>::encode(double value) {
    requireFinite(value);
    return value;
}

float Codec<float>::decode(const Json& json, const std::string& codingPath) {
    if (!json.is_number()) throwTypeMismatch("a number", json, codingPath);
    const double value = json.get<double>();
    // Checked before the cast, since converting a double outside the float range is undefined.
    // 1e39 is rejected, while 0.1 passes and is rounded to the nearest float.
    if (std::fabs(value) > std::numeric_limits<float>::max()) {
        throwDataCorrupted("Parsed JSON number <" + json.dump() + "> does not fit in a 32-bit float.", codingPath);
    }
    return static_cast<float>(value);
}

double Codec<double>::decode(const Json& json, const std::string& codingPath) {
    // Integers are accepted too, so 3 reads as 3.0; beyond 2^53 they may be rounded.
    if (!json.is_number()) throwTypeMismatch("a number", json, codingPath);
    return json.get<double>();
}

std::string Codec<std::string>::decode(const Json& json, const std::string& codingPath) {
    if (!json.is_string()) throwTypeMismatch("a string", json, codingPath);
    return json.get<std::string>();
}

}  // namespace Sablon::Coding
